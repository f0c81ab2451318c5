/*
 * Turns the rows of an image into JSON text, appended straight to the caller's string without
 * building a document in memory. appendJsonLines() makes one temporary Line per row and chains a
 * call per column, so the order of the calls is the order of the fields. Line adds the separators,
 * the escapes and the closing brace.
 */
#include "ExportJsonLines.h"

#include <stdio.h>

#include <charconv>

namespace zudiagnose {

namespace {

// Builds one object: key() writes the separator and the key, a value follows.
class Line {
public:
    Line(std::string* out, const char* table) : mOut(out) {
        // Table names and keys are appended without escaping, so they have to be plain literals.
        // As this field is already there, key() can put a comma before each later one.
        mOut->append("{\"table\":\"").append(table).append("\"");
    }
    // Runs at the end of the full expression that made the temporary, so each chained statement in
    // appendJsonLines() leaves one closed line.
    ~Line() { mOut->append("}\n"); }

    Line& text(const char* key, const std::string& value) {
        this->key(key);
        quoted(value);
        return *this;
    }
    Line& text(const char* key, const std::optional<std::string>& value) {
        if (!value) return null(key);
        return text(key, *value);
    }
    Line& number(const char* key, int64_t value) {
        this->key(key);
        char digits[24];
        // The longest value, -9223372036854775808, takes 20 characters, so the buffer cannot run
        // out; to_chars() writes no terminating zero and none is needed.
        mOut->append(digits, std::to_chars(digits, digits + sizeof(digits), value).ptr);
        return *this;
    }
    Line& number(const char* key, const std::optional<int64_t>& value) {
        if (!value) return null(key);
        return number(key, *value);
    }

private:
    void key(const char* name) { mOut->append(",\"").append(name).append("\":"); }
    Line& null(const char* key) {
        this->key(key);
        mOut->append("null");
        return *this;
    }
    void quoted(const std::string& value) {
        mOut->push_back('"');
        const char* s = value.data();
        const size_t size = value.size();
        // Copies each run of plain bytes in one append and escapes the byte that ended it: for a"b
        // it appends a, then the escaped quote, then b. The cast to unsigned char keeps UTF-8
        // bytes from 0x80 up out of the control range where char is signed.
        for (size_t i = 0; i < size;) {
            size_t plain = i;
            while (plain < size && static_cast<unsigned char>(s[plain]) >= 0x20 &&
                   s[plain] != '"' && s[plain] != '\\') {
                ++plain;
            }
            mOut->append(s + i, plain - i);
            if ((i = plain) == size) break;
            escape(static_cast<unsigned char>(s[i++]));
        }
        mOut->push_back('"');
    }
    void escape(unsigned char c) {
        switch (c) {
            case '"':
                mOut->append("\\\"");
                return;
            case '\\':
                mOut->append("\\\\");
                return;
            case '\b':
                mOut->append("\\b");
                return;
            case '\t':
                mOut->append("\\t");
                return;
            case '\n':
                mOut->append("\\n");
                return;
            case '\f':
                mOut->append("\\f");
                return;
            case '\r':
                mOut->append("\\r");
                return;
            default: {
                char code[8];
                snprintf(code, sizeof(code), "\\u%04x", c);
                mOut->append(code);
            }
        }
    }

    std::string* mOut;
};

}  // namespace

void appendJsonLines(const ImageRows& rows, std::string* out) {
    const ImageRow& i = rows.image;
    Line(out, "images")
        .text("device", i.device)
        .text("source", i.source)
        .text("current_version", i.currentVersion)
        .text("last_version", i.lastVersion)
        .text("read_at", i.readAt)
        .text("mirror", i.mirror)
        .number("mirror_agrees", i.mirrorAgrees);
    for (const RecordRow& r : rows.records) {
        Line(out, "records")
            .text("device", r.device)
            .number("type", r.type)
            .text("name", r.name)
            .text("first_time", r.firstTime)
            .number("issue_count", r.issueCount)
            .number("current_ver_count", r.currentVerCount)
            .number("last_ver_count", r.lastVerCount)
            .number("last_total_count", r.lastTotalCount);
    }
    for (const OccurrenceRow& o : rows.occurrences) {
        Line(out, "occurrences")
            .text("device", o.device)
            .number("type", o.type)
            .number("slot", o.slot)
            .text("time", o.time)
            .text("description", o.description);
    }
}

std::string jsonLinesOf(const ImageRows& rows) {
    std::string lines;
    appendJsonLines(rows, &lines);
    return lines;
}

}  // namespace zudiagnose
