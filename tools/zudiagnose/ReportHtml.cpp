/*
 * Builds the whole page by appending to one string. renderReport writes the head and the sections
 * in page order and passes the string to a helper for each chart or table. Text from the data goes
 * through htmlText on the way, directly or inside cell(), while numbers and fixed markup are
 * appended as they are. The map from type to name is built once in renderReport and shared by the
 * time line and the descriptions. A single image gets no section across devices and no device
 * column.
 */
#include "ReportHtml.h"

#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <optional>

#include "ImageText.h"

namespace zudiagnose {

namespace {

// The selectors match the class names that the functions below write into the markup, so a class
// must be renamed in both places. For print the bars turn black and grey, which keeps the two
// versions apart without colour.
constexpr const char kStyle[] = R"css(
:root { color-scheme: light; }
body { font-family: system-ui, sans-serif; color: #111; background: #fff; margin: 0 auto;
       max-width: 64rem; padding: 1rem; line-height: 1.4; }
h1 { font-size: 1.5rem; margin: 0 0 .5rem; overflow-wrap: anywhere; }
h2 { font-size: 1.2rem; margin: 1.5rem 0 .5rem; }
p.note { color: #444; margin: .25rem 0; }
.scroll { overflow-x: auto; }
svg { display: block; width: 100%; max-width: 32rem; height: auto; min-width: 18rem; }
svg text { font-size: 13px; fill: #111; }
.bar.current { fill: #1f5fa8; }
.bar.last { fill: #9bbbe0; }
.occurrence { fill: #b3261e; fill-opacity: .7; }
.axis { stroke: #666; stroke-width: 1; }
.grid { stroke: #ddd; stroke-width: 1; }
table { border-collapse: collapse; width: 100%; }
th, td { border-bottom: 1px solid #ccc; padding: .3rem .5rem; text-align: left;
         vertical-align: top; }
th { background: #f2f2f2; }
td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.time { white-space: nowrap; }
td.text { overflow-wrap: break-word; }
td.name { white-space: nowrap; }
@media (max-width: 40rem) {
  body { padding: .5rem; font-size: .9rem; }
  th, td { padding: .2rem .3rem; }
}
@media print {
  body { max-width: none; padding: 0; font-size: 10pt; }
  .scroll { overflow: visible; }
  svg { min-width: 0; }
  section { break-inside: avoid-page; }
  tr { break-inside: avoid; }
  th { background: none; }
  .bar.current { fill: #000; }
  .bar.last { fill: #aaa; }
}
)css";

// Chart geometry, in the SVG's own units: each type's name stands above its bars, so the bars
// take the whole width and the text stays readable when a narrow screen scales the chart down.
constexpr int kChartWidth = 400;
// Leaves 60 of the 400 units at the right for the counts, which start at x = 346.
constexpr int kBarsWidth = 340;
// Within a row the name's baseline is at 13, the bars cover 18 to 30 and 32 to 44, and 4 units
// stay free before the next row.
constexpr int kRowHeight = 48;
// Room for the legend, whose boxes cover y = 6 to 18.
constexpr int kChartTop = 28;
constexpr int kDotMargin = 5;  // a point at either end of the time line stays whole

std::string number(int64_t value) { return std::to_string(value); }

// Gives "7 NAME", or just "7" for a type without a name. The result is not escaped; callers pass
// it through htmlText.
std::string typeLabel(int64_t type, const std::string& name) {
    return std::to_string(type) + (name.empty() ? "" : " " + name);
}

// Width of a bar in chart units, with |scale| the largest count and at least 1. 50 on a scale of
// 200 gives 50 / 200 * 340 = "85.0". A positive count is drawn at least 1 unit wide, so 1 beside
// 1000000 is still visible, while zero and negative counts get no width. Dividing as doubles first
// keeps large counts from overflowing.
std::string barWidth(int64_t value, int64_t scale) {
    if (value <= 0) return "0";
    double width = static_cast<double>(value) / static_cast<double>(scale) * kBarsWidth;
    char text[32];
    snprintf(text, sizeof(text), "%.1f", std::max(width, 1.0));
    return text;
}

void barChart(std::string& html, const ReportData& data) {
    // Starting at 1 keeps the divisor in barWidth positive when no count is above zero. Both
    // versions share this scale, so their bars can be compared across all the types.
    int64_t scale = 1;
    for (const ReportType& t : data.types) {
        scale = std::max({scale, t.currentVersion, t.lastVersion});
    }
    // Three types give 28 + 3 * 48 + 8 = 180 units.
    int height = kChartTop + static_cast<int>(data.types.size()) * kRowHeight + 8;
    std::string whose = data.database ? "summed over the devices" : "of this image";
    html += "<div class=\"scroll\"><svg id=\"counts-chart\" viewBox=\"0 0 " +
            std::to_string(kChartWidth) + " " + std::to_string(height) +
            "\" role=\"img\" aria-labelledby=\"counts-title\"><title id=\"counts-title\">Count "
            "per issue type in the current and the last version, " +
            whose + "</title>\n";
    html +=
        "<rect class=\"bar current\" x=\"0\" y=\"6\" width=\"14\" height=\"12\"/>"
        "<text x=\"20\" y=\"16\">current version</text>"
        "<rect class=\"bar last\" x=\"150\" y=\"6\" width=\"14\" height=\"12\"/>"
        "<text x=\"170\" y=\"16\">last version</text>\n";
    int y = kChartTop;
    const std::string numbersX = std::to_string(kBarsWidth + 6);
    for (const ReportType& t : data.types) {
        std::string label = htmlText(typeLabel(t.type, t.name));
        std::string type = std::to_string(t.type);
        // data-type carries the bare number, so a row can be found without parsing its label.
        html += "<g class=\"type-row\" data-type=\"" + type + "\">";
        html += "<text class=\"type-name\" x=\"0\" y=\"" + std::to_string(y + 13) + "\">" + label +
                "</text>";
        // One bar of |version| ("current" or "last") at |top|, its count beside it.
        auto bar = [&](const char* version, int top, auto count) {
            html += std::string("<rect class=\"bar ") + version + "\" data-type=\"" + type +
                    "\" x=\"0\" y=\"" + std::to_string(top) + "\" width=\"" +
                    barWidth(count, scale) + "\" height=\"12\"><title>" + label + ": " +
                    number(count) + " in the " + version + " version</title></rect>";
            // The count stands in a fixed column whatever the bar's length, with its baseline 11
            // below the bar's top to sit level with the 12 units of the bar.
            html += "<text x=\"" + numbersX + "\" y=\"" + std::to_string(top + 11) + "\">" +
                    number(count) + "</text>";
        };
        bar("current", y + 18, t.currentVersion);
        bar("last", y + 32, t.lastVersion);
        html += "</g>\n";
        y += kRowHeight;
    }
    html += "</svg></div>\n";
}

// Seconds of a time text "YYYY-MM-DD HH:MM:SS" on a scale of its own (the device's local time
// read as UTC: only the order and the distances matter); nothing for any other text.
std::optional<int64_t> secondsOf(const std::string& text) {
    int year, month, day, hour, minute, second;
    char end;
    // Six conversions mean that nothing followed the seconds: a further character would fill |end|
    // and make seven. "2024-1-02 03:04:05x" has 19 characters too, and is refused that way.
    if (text.size() != 19 ||
        sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
               &second, &end) != 6 ||
        month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 ||
        year < 1900) {
        return std::nullopt;
    }
    struct tm parts = {};
    // struct tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm ignores the time zone of the machine that makes the report. It also carries a day the
    // month lacks into the next one, so 2023-02-31 counts as March 3.
    return static_cast<int64_t>(timegm(&parts));
}

// Works in two passes over the same list: the first finds the types that need a row and the
// earliest and latest time, the second draws the points. Both skip an occurrence whose time
// secondsOf cannot read.
void timeline(std::string& html, const ReportData& data,
              const std::map<int64_t, std::string>& names) {
    std::map<int64_t, int> rows;  // type -> row on the chart
    std::optional<int64_t> first, last;
    std::string firstText, lastText;
    size_t unreadable = 0;
    for (const ReportOccurrence& o : data.timeline) {
        std::optional<int64_t> at = secondsOf(o.time);
        if (!at) {
            ++unreadable;
            continue;
        }
        // The 0 only holds the place; the row numbers can be given out once all the types are
        // known. The map's order then puts the types in ascending order down the chart.
        rows.emplace(o.type, 0);
        if (!first || *at < *first) {
            first = at;
            firstText = o.time;
        }
        if (!last || *at > *last) {
            last = at;
            lastText = o.time;
        }
    }
    // Covers an empty list as well as one without a readable time. Past this point both |first|
    // and |last| hold a value.
    if (!first) {
        html += "<p class=\"note\">No stored occurrence has a time to show.</p>\n";
        return;
    }
    int row = 0;
    for (auto& entry : rows) entry.second = row++;
    // Each row is 36 units high, with the name's baseline at 14 and the line for the points at 26.
    constexpr int kTop = 4, kRow = 36;
    // Two types put the axis at 4 + 2 * 36 + 4 = 80 and make the chart 102 units high, the last 22
    // being for the times under the axis.
    int axis = kTop + row * kRow + 4;
    int height = axis + 22;
    html += "<div class=\"scroll\"><svg id=\"timeline-chart\" viewBox=\"0 0 " +
            std::to_string(kChartWidth) + " " + std::to_string(height) +
            "\" role=\"img\" aria-labelledby=\"timeline-title\"><title id=\"timeline-title\">"
            "Stored occurrences over time, one row per issue type</title>\n";
    for (const auto& [type, index] : rows) {
        // An occurrence's type may have no entry in |names|, which is built from the records; its
        // label is then the number alone.
        auto name = names.find(type);
        int y = kTop + index * kRow + 26;
        html += "<text class=\"type-name\" x=\"0\" y=\"" + std::to_string(y - 12) + "\">" +
                htmlText(typeLabel(type, name != names.end() ? name->second : "")) + "</text>";
        html += "<line class=\"grid\" x1=\"" + std::to_string(kDotMargin) + "\" x2=\"" +
                std::to_string(kChartWidth - kDotMargin) + "\" y1=\"" + std::to_string(y) +
                "\" y2=\"" + std::to_string(y) + "\"/>\n";
    }
    double span = static_cast<double>(*last - *first);
    int plotWidth = kChartWidth - 2 * kDotMargin;
    for (const ReportOccurrence& o : data.timeline) {
        std::optional<int64_t> at = secondsOf(o.time);
        if (!at) continue;
        // Maps the time onto x = 5 to 395. With 100 seconds between first and last, a point 25
        // seconds in lands at 5 + 0.25 * 390 = 102.5. When all the times are equal the span is 0,
        // and the points go to the middle, x = 200, instead of dividing by zero.
        double x = kDotMargin + (span > 0 ? (*at - *first) / span * plotWidth : plotWidth / 2.0);
        // The lookup adds no new row: the first pass entered the type of each occurrence that gets
        // this far.
        int y = kTop + rows[o.type] * kRow + 26;
        char position[64];
        snprintf(position, sizeof(position), "cx=\"%.1f\" cy=\"%d\"", x, y);
        // The tooltip names the device only for a database, since an image has just one. It is put
        // together raw and escaped as a whole below.
        std::string what = o.time + (data.database ? " " + o.device : "") + " type " +
                           std::to_string(o.type) +
                           (o.description.empty() ? "" : ": " + o.description);
        html += std::string("<circle class=\"occurrence\" r=\"4\" ") + position + "><title>" +
                htmlText(what) + "</title></circle>\n";
    }
    html += "<line class=\"axis\" x1=\"" + std::to_string(kDotMargin) + "\" x2=\"" +
            std::to_string(kDotMargin + plotWidth) + "\" y1=\"" + std::to_string(axis) +
            "\" y2=\"" + std::to_string(axis) + "\"/>";
    html +=
        "<text x=\"0\" y=\"" + std::to_string(axis + 16) + "\">" + htmlText(firstText) + "</text>";
    // Anchored at its end, so the latest time finishes at the chart's right edge instead of
    // running past it.
    html += "<text x=\"" + std::to_string(kChartWidth) + "\" y=\"" + std::to_string(axis + 16) +
            "\" text-anchor=\"end\">" + htmlText(lastText) + "</text>";
    html += "</svg></div>\n";
    if (unreadable > 0) {
        html += "<p class=\"note\">" + std::to_string(unreadable) +
                " occurrences without a readable time are not on the time line.</p>\n";
    }
}

// Appends one escaped table cell. |kind| goes into the class attribute as it is, so it must be a
// fixed word from kStyle ("num", "time", "name" or "text") and not a text from the data.
void cell(std::string& html, const std::string& text, const char* kind = "text") {
    html += std::string("<td class=\"") + kind + "\">" + htmlText(text) + "</td>";
}

void devicesTable(std::string& html, const ReportData& data) {
    html +=
        "<div class=\"scroll\"><table id=\"devices\"><thead><tr><th>device</th><th>current "
        "version</th><th>last version</th><th>mirror</th><th>image</th></tr></thead>"
        "<tbody>\n";
    for (const ReportDevice& d : data.devices) {
        html += "<tr>";
        cell(html, d.device);
        cell(html, d.currentVersion);
        cell(html, d.lastVersion);
        // Tests first whether there is a value, then the value: an absent one reads "not given",
        // which is not the same as a mirror that differs.
        cell(html, !d.mirrorAgrees ? "not given" : *d.mirrorAgrees ? "agrees" : "differs");
        cell(html, d.source);
        html += "</tr>\n";
    }
    html += "</tbody></table></div>\n";
    // Says so when the list was cut: with 600 devices in the database the table holds 500 and the
    // note reads "The first 500 of 600 devices by name."
    if (data.deviceCount > static_cast<int64_t>(data.devices.size())) {
        html += "<p class=\"note\">The first " + std::to_string(data.devices.size()) + " of " +
                std::to_string(data.deviceCount) + " devices by name.</p>\n";
    }
}

// One line per type with the sums over the devices, followed by the device with the highest total
// and that device's own total.
void fleetTable(std::string& html, const ReportData& data) {
    html +=
        "<div class=\"scroll\"><table id=\"across-devices\"><thead><tr><th>type</th>"
        "<th>name</th><th>devices</th><th>total</th><th>current version</th>"
        "<th>last version</th><th>device with most</th><th>its total</th></tr></thead>"
        "<tbody>\n";
    for (const ReportType& t : data.types) {
        html += "<tr>";
        cell(html, number(t.type), "num");
        cell(html, t.name, "name");
        cell(html, number(t.devices), "num");
        cell(html, number(t.total), "num");
        cell(html, number(t.currentVersion), "num");
        cell(html, number(t.lastVersion), "num");
        cell(html, t.topDevice);
        cell(html, number(t.topTotal), "num");
        html += "</tr>\n";
    }
    html += "</tbody></table></div>\n";
}

void descriptionsTable(std::string& html, const ReportData& data,
                       const std::map<int64_t, std::string>& names) {
    if (data.latest.empty()) {
        html += "<p class=\"note\">No stored occurrence has a description.</p>\n";
        return;
    }
    html += "<div class=\"scroll\"><table id=\"latest-descriptions\"><thead><tr><th>time</th>";
    // The heading and the device cell in the loop below depend on the same flag; changing one
    // alone would shift the columns.
    if (data.database) html += "<th>device</th>";
    html += "<th>type</th><th>name</th><th>description</th></tr></thead><tbody>\n";
    for (const ReportOccurrence& o : data.latest) {
        auto name = names.find(o.type);
        html += "<tr>";
        cell(html, o.time, "time");
        if (data.database) cell(html, o.device);
        cell(html, number(o.type), "num");
        cell(html, name != names.end() ? name->second : "", "name");
        cell(html, o.description);
        html += "</tr>\n";
    }
    html += "</tbody></table></div>\n";
}

}  // namespace

// The text is made valid UTF-8 before the loop, so bytes from 0x80 up are parts of whole
// characters and can be copied one at a time. The loop itself replaces only ASCII bytes.
std::string htmlText(const std::string& text) {
    std::string out;
    for (char c : toValidUtf8(text)) {
        // char may be signed, and a byte such as 0xC3 would then be negative and pass for a
        // control character in the test below.
        unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                // Tabs and line breaks count as control characters too: a newline comes out as the
                // four visible characters \x0a. With the closing NUL that takes 5 of the 8 bytes
                // of |hex|.
                if (byte < 0x20 || byte == 0x7F) {
                    char hex[8];
                    snprintf(hex, sizeof(hex), "\\x%02x", byte);
                    out += hex;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// Does no reading of its own and has no way to fail: an empty list turns into a note or an empty
// table. The caller gets the finished page as one string.
std::string renderReport(const ReportData& data) {
    std::map<int64_t, std::string> names;
    for (const ReportType& t : data.types) names[t.type] = t.name;
    std::string title = "zudiagnose report: " + data.title;
    // The policy blocks everything by default, so the inline style sheet needs its own permission.
    // A script, image or font added to the page later would not load under it.
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\">\n<title>" +
        htmlText(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    html += "<h1>" + htmlText(title) + "</h1>\n";
    if (data.database) {
        html += "<p class=\"note\">" + std::to_string(data.deviceCount) + " devices, " +
                std::to_string(data.types.size()) + " issue types with data, " +
                std::to_string(data.occurrenceCount) + " stored occurrences.</p>\n";
    } else if (!data.devices.empty()) {
        // An image's versions come from its one device entry; without an entry the summary line is
        // left out.
        const ReportDevice& d = data.devices.front();
        html += "<p class=\"note\">Current version \"" + htmlText(d.currentVersion) +
                "\", last version \"" + htmlText(d.lastVersion) + "\"; " +
                std::to_string(data.types.size()) + " issue types with data, " +
                std::to_string(data.occurrenceCount) + " stored occurrences.</p>\n";
    }

    html += "<section id=\"counts\">\n<h2>Count per issue type</h2>\n";
    if (data.types.empty()) {
        html += "<p class=\"note\">No record holds data.</p>\n";
    } else {
        barChart(html, data);
    }
    html += "</section>\n";

    if (data.database) {
        html += "<section id=\"fleet\">\n<h2>Across the devices</h2>\n";
        fleetTable(html, data);
        html += "<h3>Devices</h3>\n";
        devicesTable(html, data);
        html += "</section>\n";
    }

    html += "<section id=\"timeline\">\n<h2>Stored occurrences over time</h2>\n";
    // The list is bounded but the count is not, so 2500 occurrences give "The newest 2000 of
    // 2500". Occurrences without a readable time are part of both numbers; timeline() counts those
    // separately.
    if (data.occurrenceCount > static_cast<int64_t>(data.timeline.size())) {
        html += "<p class=\"note\">The newest " + std::to_string(data.timeline.size()) + " of " +
                std::to_string(data.occurrenceCount) + " occurrences.</p>\n";
    }
    timeline(html, data, names);
    html += "</section>\n";

    html += "<section id=\"descriptions\">\n<h2>Latest descriptions</h2>\n";
    descriptionsTable(html, data, names);
    html += "</section>\n</body>\n</html>\n";
    return html;
}

}  // namespace zudiagnose
