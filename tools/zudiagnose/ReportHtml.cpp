/*
 * Renders a ReportData as one HTML page with its style and SVG charts inline, needing no script
 * and no other file. renderReport writes the page from top to bottom, and the helpers append to
 * the same string, so the order of the calls is the order on the page. Builds are referred to by
 * their position in ReportData::builds, which picks the name, the colour and the table column
 * alike. Text from the data passes through htmlText exactly once on its way into the page.
 */
#include "ReportHtml.h"

#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "ImageText.h"

namespace zudiagnose {

namespace {

// The class names are those the functions below write. Each .b class sets both fill and
// background, because the same class colours an SVG bar and an HTML swatch. On a narrow screen the
// table heads are hidden and each cell shows its data-label instead, so cells without one would
// lose their column name.
constexpr const char kStyle[] = R"css(
:root { color-scheme: light; }
body { font-family: system-ui, sans-serif; color: #111; background: #fff; margin: 0 auto;
       max-width: 64rem; padding: 1rem; line-height: 1.4; }
h1 { font-size: 1.5rem; margin: 0 0 .5rem; overflow-wrap: anywhere; }
h2 { font-size: 1.2rem; margin: 1.5rem 0 .5rem; }
p.note { color: #444; margin: .25rem 0; }
.chart { padding: 0 .5rem; }
svg { display: block; width: 100%; overflow: visible; }
svg text { font-size: 13px; fill: #111; }
svg text.tick { font-size: 12px; fill: #444; }
.occurrence { fill: #b3261e; fill-opacity: .7; }
.axis { stroke: #666; stroke-width: 1; }
.grid { stroke: #ddd; stroke-width: 1; }
ul.builds { list-style: none; padding: 0; margin: .5rem 0; display: flex; flex-wrap: wrap;
            gap: .25rem 1.25rem; }
.swatch { display: inline-block; width: .9rem; height: .9rem; margin-right: .35rem;
          vertical-align: -.1rem; }
.b0 { fill: #1f5fa8; background: #1f5fa8; } .b1 { fill: #d9822b; background: #d9822b; }
.b2 { fill: #2e8b57; background: #2e8b57; } .b3 { fill: #8e44ad; background: #8e44ad; }
.b4 { fill: #c0392b; background: #c0392b; } .b5 { fill: #16a2b8; background: #16a2b8; }
.b6 { fill: #7f6a00; background: #7f6a00; } .b7 { fill: #555; background: #555; }
table { border-collapse: collapse; width: 100%; }
th, td { border-bottom: 1px solid #ccc; padding: .3rem .5rem; text-align: left;
         vertical-align: top; overflow-wrap: break-word; }
td.long { overflow-wrap: anywhere; }
th { background: #f2f2f2; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
td.time, td.name { white-space: nowrap; }
@media (max-width: 40rem) {
  body { padding: .5rem; font-size: .9rem; }
  .minor { display: none; }
  /* A wide table turns into one block per row, each cell under its column's name. */
  table, tbody, tr, td { display: block; }
  thead { display: none; }
  tr { border-bottom: 1px solid #999; padding: .25rem 0; }
  td, td.num { border: 0; padding: .05rem .3rem; text-align: left; white-space: normal;
               overflow-wrap: anywhere; }
  td::before { content: attr(data-label) ": "; color: #555; }
}
@media print {
  body { max-width: none; padding: 0; font-size: 10pt; }
  section { break-inside: avoid-page; }
  tr { break-inside: avoid; }
  th { background: none; }
}
)css";

// Must match the number of .b rules in kStyle: a class without a rule would leave its bars in
// SVG's default black.
constexpr int kPalette = 8;          // colours .b0 to .b7; more builds reuse them, named in text
constexpr double kBarsPercent = 82;  // of the chart's width; the count stands beside the bar
constexpr int kBarHeight = 12;
// Measured from the top of one bar to the top of the next, so it must exceed kBarHeight; the
// difference of 3 is the gap.
constexpr int kBarStep = 15;
constexpr int kNameHeight = 18;
constexpr size_t kGroupTitleLimit = 10;  // occurrences listed in one point's title

std::string number(int64_t value) { return std::to_string(value); }

std::string buildName(const std::string& build) { return build.empty() ? "(no version)" : build; }

// Build 9 gets b1, the same colour as build 1. The legend and the bars both come here with the
// position in the build list, so their colours agree.
std::string buildClass(size_t build) { return "b" + std::to_string(build % kPalette); }

std::string percent(double value) {
    char text[32];
    snprintf(text, sizeof(text), "%.2f%%", value);
    return text;
}

// Bars on a logarithmic scale, log(1 + count) against log(1 + the highest count), so that a
// type of thousands leaves a type of three a bar of its own; the counts stand beside them.
std::string barPercent(int64_t value, int64_t highest) {
    // Without a positive highest count the division below would be by log1p(0), which is 0.
    if (value <= 0 || highest <= 0) return "0%";
    // With a highest count of 999, a count of 9 gives log 10 / log 1000, a third, and so a bar of
    // 27.33%. The highest itself gets the full 82%.
    double share =
        std::log1p(static_cast<double>(value)) / std::log1p(static_cast<double>(highest));
    return percent(std::max(share * kBarsPercent, 0.5));
}

void buildLegend(std::string& html, const ReportData& data) {
    html += "<ul class=\"builds\" id=\"builds\">";
    for (size_t i = 0; i < data.builds.size(); ++i) {
        const ReportBuild& b = data.builds[i];
        // data-build holds the name as it is, empty for an image without version text, while the
        // visible text says "(no version)". The bars carry the same data-build value.
        html += "<li data-build=\"" + htmlText(b.name) + "\"><span class=\"swatch " +
                buildClass(i) + "\"></span>" + htmlText(buildName(b.name)) + " (" +
                number(b.devices) + " device" + (b.devices == 1 ? "" : "s") + ")</li>";
    }
    html += "</ul>\n";
}

// Goes over the types twice: the first pass finds the highest count and the total height, which
// must be known before the svg element is opened, and the second draws.
void barChart(std::string& html, const ReportData& data) {
    int64_t highest = 0;
    int height = 0;
    for (const ReportType& t : data.types) {
        for (const ReportBuildCount& c : t.builds) highest = std::max(highest, c.count);
        // Has to add up to what the drawing loop uses. A type with two builds takes 18 + 2 * 15 +
        // 8 = 56 pixels; a change in one place only would cut off rows or leave a gap.
        height += kNameHeight + static_cast<int>(t.builds.size()) * kBarStep + 8;
    }
    html +=
        "<p class=\"note\">Bar lengths are on a logarithmic scale (log of 1 + count), so "
        "small counts stay readable beside large ones; the numbers are the counts. A "
        "current-version count belongs to the image's current build, a last-version count "
        "to its last build; counts of different builds are never added.</p>\n";
    html += "<div class=\"chart\"><svg id=\"counts-chart\" height=\"" + std::to_string(height) +
            "\" role=\"img\" aria-labelledby=\"counts-title\"><title id=\"counts-title\">Count "
            "per issue type and build</title>\n";
    int y = 0;
    for (const ReportType& t : data.types) {
        // Already escaped here, so it goes into the row's text and into the bar titles without
        // another htmlText.
        std::string label = htmlText(typeLabel(t.type, t.name));
        std::string type = std::to_string(t.type);
        html += "<g class=\"type-row\" data-type=\"" + type + "\">";
        html += "<text class=\"type-name\" x=\"0\" y=\"" + std::to_string(y + 13) + "\">" + label +
                "</text>";
        int top = y + kNameHeight;
        for (const ReportBuildCount& c : t.builds) {
            const std::string& build = data.builds[c.build].name;
            std::string width = barPercent(c.count, highest);
            std::string shown = number(c.count);
            // With more than eight builds the colours repeat, so the build's name is written
            // beside the count to tell the bars apart.
            if (data.builds.size() > kPalette) shown += " " + buildName(build);
            html += "<rect class=\"bar " + buildClass(c.build) + "\" data-type=\"" + type +
                    "\" data-build=\"" + htmlText(build) + "\" x=\"0\" y=\"" + std::to_string(top) +
                    "\" width=\"" + width + "\" height=\"" + std::to_string(kBarHeight) +
                    "\"><title>" + label + ", " + htmlText(buildName(build)) + ": " +
                    number(c.count) + " on " + number(c.devices) + " device" +
                    (c.devices == 1 ? "" : "s") + "</title></rect>";
            // The text starts where the bar ends: x is the bar's width in percent, and dx moves it
            // 4 pixels on. SVG places text by its baseline, so 11 pixels below the top lines it up
            // with the 12 pixel bar.
            html += "<text x=\"" + width + "\" dx=\"4\" y=\"" + std::to_string(top + 11) + "\">" +
                    htmlText(shown) + "</text>";
            top += kBarStep;
        }
        html += "</g>\n";
        // The 8 pixels between types are the same 8 that the height sum adds per type.
        y = top + 8;
    }
    html += "</svg></div>\n";
}

// Each type's count in each build, a column per build in version order: how a count moved.
void buildsTable(std::string& html, const ReportData& data) {
    html += "<table id=\"per-build\"><thead><tr><th>type</th>";
    for (const ReportBuild& b : data.builds) html += "<th>" + htmlText(buildName(b.name)) + "</th>";
    html += "</tr></thead><tbody>\n";
    for (const ReportType& t : data.types) {
        html += "<tr><td data-label=\"type\" class=\"name\">" +
                htmlText(typeLabel(t.type, t.name)) + "</td>";
        // Walks the type's counts in step with the builds, which works only because both are in
        // ascending build order. An entry out of order would never be reached, nor would those
        // after it.
        auto c = t.builds.begin();
        for (size_t i = 0; i < data.builds.size(); ++i) {
            int64_t count = 0;
            // A build without an entry shows 0. A type with entries for builds 0 and 2 of three
            // prints its count, 0, its count.
            if (c != t.builds.end() && c->build == i) count = (c++)->count;
            html += "<td class=\"num\" data-label=\"" + htmlText(buildName(data.builds[i].name)) +
                    "\">" + number(count) + "</td>";
        }
        html += "</tr>\n";
    }
    html += "</tbody></table>\n";
}

// Seconds of a time text "YYYY-MM-DD HH:MM:SS" on a scale of its own (the device's local time
// read as UTC: only the order and the distances matter); nothing for any other text.
std::optional<int64_t> secondsOf(const std::string& text) {
    int year, month, day, hour, minute, second;
    char end;
    // The trailing %c catches anything left after the seconds: "2024-1-02 03:04:05x" is 19
    // characters long, but sscanf then reads seven items rather than six, and the text is refused.
    if (text.size() != 19 ||
        sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
               &second, &end) != 6 ||
        month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 ||
        year < 1900) {
        return std::nullopt;
    }
    struct tm parts = {};
    // struct tm counts years from 1900 and months from 0.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm ignores the time zone of the machine that makes the report. mktime would apply its
    // daylight saving rules and shift some distances by an hour.
    return static_cast<int64_t>(timegm(&parts));
}

// The time line's labels: five along the axis (the inner ones hidden on a narrow screen), each
// the date above the time of day.
void timeTicks(std::string& html, int64_t first, int64_t last, int axis) {
    constexpr int kTicks = 5;
    for (int i = 0; i < kTicks; ++i) {
        // Multiplies before dividing, so the last tick lands exactly on the newest time. A span of
        // 10 seconds gives offsets 0, 2, 5, 7 and 10; dividing first would give 0, 2, 4, 6 and 8.
        time_t at = static_cast<time_t>(first + (last - first) * i / (kTicks - 1));
        // When all occurrences share one second, a single label is enough. It stands at 50%, where
        // timeline puts the points in that case.
        if (i > 0 && last == first) break;
        struct tm parts;
        // Undoes timegm in secondsOf, so the labels show the device's own clock time again.
        gmtime_r(&at, &parts);
        char date[32], clock[16];
        strftime(date, sizeof(date), "%Y-%m-%d", &parts);
        strftime(clock, sizeof(clock), "%H:%M:%S", &parts);
        double x = last == first ? 50 : 100.0 * i / (kTicks - 1);
        // The outer labels are anchored at their outer edge, so they grow inward and stay within
        // the chart's width.
        const char* anchor = last == first     ? "middle"
                             : i == 0          ? "start"
                             : i == kTicks - 1 ? "end"
                                               : "middle";
        std::string where = "x=\"" + percent(x) + "\" text-anchor=\"" + anchor + "\"";
        // Ticks 1 and 3 are the ones hidden on a narrow screen, which keeps the first, the middle
        // and the last.
        std::string cls = std::string("tick") + (i % 2 == 1 ? " minor" : "");
        html += "<text class=\"" + cls + "\" " + where + " y=\"" + std::to_string(axis + 15) +
                "\">" + date + "</text><text class=\"" + cls + "\" " + where + " y=\"" +
                std::to_string(axis + 29) + "\">" + clock + "</text>\n";
    }
}

// Groups the occurrences by type and second, then draws a row per type in ascending order, with
// the oldest time at the left edge and the newest at the right.
void timeline(std::string& html, const ReportData& data,
              const std::map<int64_t, std::string>& names) {
    // Occurrences of one type in one second share a point, which says how many it holds.
    std::map<int64_t, std::map<int64_t, std::vector<const ReportOccurrence*>>> points;
    size_t unreadable = 0;
    std::optional<int64_t> first, last;
    for (const ReportOccurrence& o : data.timeline) {
        std::optional<int64_t> at = secondsOf(o.time);
        if (!at) {
            ++unreadable;
            continue;
        }
        points[o.type][*at].push_back(&o);
        // value_or lets the first readable time stand for both ends of the range; later ones only
        // widen it.
        first = std::min(first.value_or(*at), *at);
        last = std::max(last.value_or(*at), *at);
    }
    // Empty when there are no occurrences or none has a readable time. The code below dereferences
    // first and last, so it must not be reached then.
    if (!first) {
        html += "<p class=\"note\">No stored occurrence has a time to show.</p>\n";
        return;
    }
    constexpr int kRow = 36;
    // Two types give an axis at 2 * 36 + 8 = 80. The svg is 34 pixels taller than that, which
    // holds the two lines of tick labels under the axis.
    int axis = static_cast<int>(points.size()) * kRow + 8;
    html += "<div class=\"chart\"><svg id=\"timeline-chart\" height=\"" +
            std::to_string(axis + 34) +
            "\" role=\"img\" aria-labelledby=\"timeline-title\"><title id=\"timeline-title\">"
            "Stored occurrences over time, one row per issue type</title>\n";
    // Kept as a double so that the division for x does not drop the fraction.
    double span = static_cast<double>(*last - *first);
    int row = 0;
    for (const auto& [type, seconds] : points) {
        // The line on which the row's points sit: 30 for the first row, 66 for the second. The
        // label stands 12 pixels above it.
        int y = row++ * kRow + 30;
        auto name = names.find(type);
        // names covers only the types that hold counts, so an occurrence of another type is
        // labelled by its number alone.
        html += "<text class=\"type-name\" x=\"0\" y=\"" + std::to_string(y - 12) + "\">" +
                htmlText(typeLabel(type, name != names.end() ? name->second : "")) + "</text>";
        html += "<line class=\"grid\" x1=\"0\" x2=\"100%\" y1=\"" + std::to_string(y) + "\" y2=\"" +
                std::to_string(y) + "\"/>\n";
        for (const auto& [at, group] : seconds) {
            // A span of 0 would divide by zero, so a single point in time goes to the middle.
            std::string x = percent(span > 0 ? (at - *first) / span * 100 : 50);
            std::string what;
            for (size_t i = 0; i < group.size() && i < kGroupTitleLimit; ++i) {
                // The device is named only for a database; a single image has just one.
                const ReportOccurrence& o = *group[i];
                what += (i > 0 ? "\n" : "") + o.time + (data.database ? " " + o.device : "") +
                        " type " + std::to_string(o.type) +
                        (o.description.empty() ? "" : ": " + o.description);
            }
            // A point of 13 occurrences lists ten and ends with "and 3 more".
            if (group.size() > kGroupTitleLimit) {
                what += "\nand " + std::to_string(group.size() - kGroupTitleLimit) + " more";
            }
            html += "<circle class=\"occurrence\" data-count=\"" + std::to_string(group.size()) +
                    "\" r=\"" + (group.size() > 1 ? "6" : "4") + "\" cx=\"" + x + "\" cy=\"" +
                    std::to_string(y) + "\"><title>" + htmlText(what) + "</title></circle>";
            if (group.size() > 1) {
                // The two bytes are the multiplication sign in UTF-8, the charset the page
                // declares, so a point of three reads ×3.
                html += "<text class=\"tick\" x=\"" + x + "\" dx=\"7\" y=\"" +
                        std::to_string(y - 5) + "\">\xc3\x97" + std::to_string(group.size()) +
                        "</text>";
            }
            html += "\n";
        }
    }
    html += "<line class=\"axis\" x1=\"0\" x2=\"100%\" y1=\"" + std::to_string(axis) + "\" y2=\"" +
            std::to_string(axis) + "\"/>\n";
    timeTicks(html, *first, *last, axis);
    html += "</svg></div>\n";
    if (unreadable > 0) {
        html += "<p class=\"note\">" + std::to_string(unreadable) +
                " occurrences without a readable time are not on the time line.</p>\n";
    }
}

// One cell; |column| labels it when a narrow screen lays the rows out as blocks.
void cell(std::string& html, const char* column, const std::string& text,
          const char* kind = "text") {
    // Only |text| is escaped. |column| and |kind| go in as they are and must be plain literals,
    // and |column| should repeat the table head's word, since it replaces the head on a narrow
    // screen.
    html += std::string("<td class=\"") + kind + "\" data-label=\"" + column + "\">" +
            htmlText(text) + "</td>";
}

// Leaves the table and its body open; the caller adds the rows and then the closing tags.
void tableHead(std::string& html, const char* id, std::initializer_list<const char*> columns) {
    html += std::string("<table id=\"") + id + "\"><thead><tr>";
    for (const char* column : columns) html += std::string("<th>") + column + "</th>";
    html += "</tr></thead><tbody>\n";
}

void devicesTable(std::string& html, const ReportData& data) {
    tableHead(html, "devices", {"device", "current version", "last version", "mirror", "image"});
    for (const ReportDevice& d : data.devices) {
        html += "<tr>";
        cell(html, "device", d.device);
        cell(html, "current version", d.currentVersion);
        cell(html, "last version", d.lastVersion);
        cell(html, "mirror",
             !d.mirrorAgrees   ? "not given"
             : *d.mirrorAgrees ? "agrees"
                               : "differs");
        cell(html, "image", d.source, "text long");
        html += "</tr>\n";
    }
    html += "</tbody></table>\n";
    // With 1200 pulls and a list cut at 500, the note reads "The first 500 of 1200 pulls by device
    // name."
    if (data.pullCount > static_cast<int64_t>(data.devices.size())) {
        html += "<p class=\"note\">The first " + std::to_string(data.devices.size()) + " of " +
                std::to_string(data.pullCount) + " pulls by device name.</p>\n";
    }
}

// Per type and build, the devices that hold its count, highest first.
void holdersTable(std::string& html, const ReportData& data) {
    tableHead(html, "across-devices", {"type", "build", "devices", "count", "held by"});
    for (const ReportType& t : data.types) {
        for (const ReportBuildCount& c : t.builds) {
            std::string holders;
            for (const ReportHolder& h : c.holders) {
                holders += (holders.empty() ? "" : ", ") + h.device + " " + number(h.count);
            }
            // c.devices counts all devices, c.holders only the top ones: 25 devices with ten
            // holders end in "and 15 more".
            if (c.devices > static_cast<int64_t>(c.holders.size())) {
                holders +=
                    " and " + number(c.devices - static_cast<int64_t>(c.holders.size())) + " more";
            }
            html += "<tr data-type=\"" + number(t.type) + "\">";
            cell(html, "type", typeLabel(t.type, t.name), "name");
            cell(html, "build", buildName(data.builds[c.build].name));
            cell(html, "devices", number(c.devices), "num");
            cell(html, "count", number(c.count), "num");
            cell(html, "held by", holders);
            html += "</tr>\n";
        }
    }
    html += "</tbody></table>\n";
}

void descriptionsTable(std::string& html, const ReportData& data,
                       const std::map<int64_t, std::string>& names) {
    // Stands before the check for an empty list, so a page whose occurrences are all placeholders
    // still says why no description is shown.
    if (data.placeholderCount > 0) {
        html += "<p class=\"note\">Left out: " + number(data.placeholderCount) +
                " occurrences whose description is only the issue's name (the counters read "
                "at start-up).</p>\n";
    }
    if (data.latest.empty()) {
        html += "<p class=\"note\">No stored occurrence has a description.</p>\n";
        return;
    }
    if (data.latest.size() == kReportDescriptionLimit) {
        html += "<p class=\"note\">The newest " + std::to_string(kReportDescriptionLimit) +
                " descriptions; older ones are left out.</p>\n";
    }
    // The head and the rows below make the same test of data.database. Changing one alone would
    // put the cells under the wrong columns.
    if (data.database) {
        tableHead(html, "latest-descriptions", {"time", "device", "type", "description"});
    } else {
        tableHead(html, "latest-descriptions", {"time", "type", "description"});
    }
    for (const ReportOccurrence& o : data.latest) {
        auto name = names.find(o.type);
        html += "<tr>";
        cell(html, "time", o.time, "time");
        if (data.database) cell(html, "device", o.device);
        cell(html, "type", typeLabel(o.type, name != names.end() ? name->second : ""), "name");
        cell(html, "description", o.description, "text long");
        html += "</tr>\n";
    }
    html += "</tbody></table>\n";
}

}  // namespace

// Makes text fit for element content and for quoted attributes alike. Each input character is
// replaced once, so the result must not be passed in again: "a&b" becomes "a&amp;b", and a second
// call would make it "a&amp;amp;b". Invalid UTF-8 is dealt with first, by toValidUtf8.
std::string htmlText(const std::string& text) {
    std::string out;
    for (char c : toValidUtf8(text)) {
        // Where char is signed, the bytes of a multi-byte character are negative and would pass
        // the test for less than 0x20, which would break up every non-ASCII letter.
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
                // Control bytes have no place in HTML text, so they are spelled out: the byte 0x1b
                // appears as the four characters \x1b.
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

// Each section opens and closes its own tags here, and the helpers fill in the content. A section
// without data gets a note in place of its chart or table.
std::string renderReport(const ReportData& data) {
    std::map<int64_t, std::string> names;
    // Lets the time line and the descriptions label an occurrence by type, since occurrences carry
    // only the number.
    for (const ReportType& t : data.types) names[t.type] = t.name;
    std::string title = "zudiagnose report: " + data.title;
    // The policy forbids the page to load or run anything and allows just inline style, which the
    // style element needs. A script or an image added to the page would be blocked until the
    // policy names it.
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\">\n<title>" +
        htmlText(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    html += "<h1>" + htmlText(title) + "</h1>\n";
    // Written only when some device was pulled more than once: three pulls of two devices read "3
    // pulls of 2 devices", otherwise just the devices are given.
    std::string pulls = data.pullCount > data.deviceCount
                            ? std::to_string(data.pullCount) + " pulls of "
                            : std::string();
    html += "<p class=\"note\">" + pulls + std::to_string(data.deviceCount) + " device" +
            (data.deviceCount == 1 ? "" : "s") + " on " + std::to_string(data.builds.size()) +
            " build" + (data.builds.size() == 1 ? "" : "s") + ", " +
            std::to_string(data.types.size()) + " issue types with data, " +
            std::to_string(data.occurrenceCount) + " stored occurrences.</p>\n";
    if (!data.builds.empty()) buildLegend(html, data);

    html += "<section id=\"counts\">\n<h2>Count per issue type and build</h2>\n";
    if (data.types.empty()) {
        html += "<p class=\"note\">No record holds data.</p>\n";
    } else {
        barChart(html, data);
        // With a single build the table would only repeat the numbers beside the bars.
        if (data.builds.size() > 1) {
            html += "<h3>Each type's count across the builds</h3>\n";
            buildsTable(html, data);
        }
    }
    html += "</section>\n";

    // A single image has no other devices to compare with, so this section is for databases.
    if (data.database) {
        html += "<section id=\"fleet\">\n<h2>Across the devices</h2>\n";
        holdersTable(html, data);
        html += "<h3>Devices</h3>\n";
        devicesTable(html, data);
        html += "</section>\n";
    }

    html += "<section id=\"timeline\">\n<h2>Stored occurrences over time</h2>\n";
    // occurrenceCount covers all stored occurrences while the time line's list is cut at its
    // limit, so the note appears exactly when some were left out.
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
