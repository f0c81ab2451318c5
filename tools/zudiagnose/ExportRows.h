// The rows zudiagnose export makes of one diagnose image, the same for the SQLite database and
// for JSON Lines (the columns of export-schema.sql): the image itself, each record that holds
// data, each stored occurrence. Texts are valid UTF-8 (see toJsonText).
#pragma once

#include <IssueStorageItem.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace zudiagnose {

// Where an image came from, as the command line and the file system tell.
struct ImageOrigin {
    std::string device;                 // the key of the device's rows
    std::string source;                 // absolute path of the image
    std::string readAt;                 // UTC, "YYYY-MM-DDTHH:MM:SSZ"
    std::optional<std::string> mirror;  // absolute path of its mirror, if one was given
    std::optional<bool> mirrorAgrees;
};

struct ImageRow {
    std::string device;
    std::string source;
    std::string currentVersion;
    std::string lastVersion;
    std::string readAt;
    std::optional<std::string> mirror;
    std::optional<int64_t> mirrorAgrees;  // 1 or 0
};

struct RecordRow {
    std::string device;
    int64_t type;
    std::optional<std::string> name;  // known issue types only
    std::string firstTime;
    int64_t issueCount;
    int64_t currentVerCount;
    int64_t lastVerCount;
    int64_t lastTotalCount;
};

struct OccurrenceRow {
    std::string device;
    int64_t type;
    int64_t slot;
    std::string time;
    std::string description;
};

struct ImageRows {
    ImageRow image;
    std::vector<RecordRow> records;          // ascending type
    std::vector<OccurrenceRow> occurrences;  // ascending type, then slot
};

// The rows of |image|: a record that holds data is any record with a byte that is not zero; an
// occurrence is a history slot whose time or description is not empty.
ImageRows rowsOfImage(const android::DiagImage& image, const ImageOrigin& origin);
// The same into |rows|, reusing what they hold from an earlier image (a loop over many images
// allocates almost nothing).
void fillRowsOfImage(const android::DiagImage& image, const ImageOrigin& origin, ImageRows* rows);

}  // namespace zudiagnose
