/*
 * Turns the rows of one image into JSON objects and then into text with one object per line.
 * jsonRowsOf builds the objects and jsonLinesOf serializes exactly those, so both give the same
 * content in the same order.
 */
#include "ExportJsonLines.h"

namespace zudiagnose {

namespace {

using Row = nlohmann::ordered_json;

// Keeps an absent value visible as null, so each object of a table has the same fields.
template <typename T>
Row orNull(const std::optional<T>& value) {
    return value ? Row(*value) : Row(nullptr);
}

}  // namespace

std::vector<Row> jsonRowsOf(const ImageRows& rows) {
    std::vector<Row> out;
    const ImageRow& i = rows.image;
    // An ordered_json keeps fields in the order they are listed, so this order is the output's. A
    // braced list of pairs that start with a string becomes an object, not an array.
    out.push_back({{"table", "images"},
                   {"device", i.device},
                   {"source", i.source},
                   {"current_version", i.currentVersion},
                   {"last_version", i.lastVersion},
                   {"read_at", i.readAt},
                   {"mirror", orNull(i.mirror)},
                   {"mirror_agrees", orNull(i.mirrorAgrees)}});
    for (const RecordRow& r : rows.records) {
        out.push_back({{"table", "records"},
                       {"device", r.device},
                       {"type", r.type},
                       {"name", orNull(r.name)},
                       {"first_time", r.firstTime},
                       {"issue_count", r.issueCount},
                       {"current_ver_count", r.currentVerCount},
                       {"last_ver_count", r.lastVerCount},
                       {"last_total_count", r.lastTotalCount}});
    }
    for (const OccurrenceRow& o : rows.occurrences) {
        out.push_back({{"table", "occurrences"},
                       {"device", o.device},
                       {"type", o.type},
                       {"slot", o.slot},
                       {"time", o.time},
                       {"description", o.description}});
    }
    return out;
}

std::string jsonLinesOf(const ImageRows& rows) {
    std::string lines;
    // Indent -1 puts an object on one line, and line breaks inside texts are escaped, so each "\n"
    // added here ends a row. Invalid UTF-8 is replaced instead of raising an exception.
    for (const Row& row : jsonRowsOf(rows))
        lines += row.dump(-1, ' ', false, Row::error_handler_t::replace) + "\n";
    return lines;
}

}  // namespace zudiagnose
