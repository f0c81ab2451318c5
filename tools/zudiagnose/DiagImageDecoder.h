// Decoding of diagnose images for zudiagnose dump and verify: loading an image from a file or
// the raw partition, the texts of its fields, JSON and table output, the format's invariants
// and the comparison of an image with its mirror.
#pragma once

#include <IssueStorageItem.h>
#include <IssueTypes.h>
#include <stdint.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zudiagnose {

// Whether a link at the path is followed: yes for a path the user names and for the raw
// partition (on a device its by-name entry is a link to the block device); no for the device
// root's diagnose file, which is never a link.
enum class Links { kFollow, kRefuse };

// Reads the image at |path| into |image|. An image file must be exactly 232928 bytes long; a
// raw partition (a block device, or the file at the device root's raw-partition path) only at
// least that long, and its first 232928 bytes are taken. Anything but a regular file or a block
// device (a FIFO, a terminal, /dev/zero) is refused before it is read; opening never blocks.
// False with |error| set otherwise.
bool loadImage(const std::string& path, Links links, android::DiagImage* image, std::string* error);

// Reads the first 232928 bytes of the mirror at |path|, a regular file or a block device;
// |size| gets how many there were (a shorter mirror leaves zeros behind them). False with
// |error| when it cannot be read.
bool loadMirror(const std::string& path, Links links, android::DiagImage* image, size_t* size,
                std::string* error);

// The bytes of a text field up to its first NUL, never past its |width|.
std::string fieldBytes(const char* field, size_t width);
// |bytes| as valid UTF-8 for JSON: well-formed UTF-8 sequences stay as they are; each byte that
// is not part of one becomes the character U+0080 to U+00FF of the same value (so 0xE9 alone
// shows as "é", "\u00e9" in escaped JSON). Never fails.
std::string toJsonText(const std::string& bytes);
// |bytes| for a terminal: printable ASCII and well-formed UTF-8 as they are, a backslash as
// "\\", every other byte as "\xNN".
std::string toDisplayText(const std::string& bytes);

using android::issueTypeName;
// True when any byte of |record| is not zero.
bool recordHoldsData(const android::IssueStorageItem& record);

// The JSON document of dump --json: both version texts and the records (all 150, or only
// |onlyType|).
nlohmann::json imageToJson(const android::DiagImage& image, std::optional<int32_t> onlyType);
// The table of dump: the versions and the records that hold data (or only |onlyType|), with
// the ten history slots when |history|.
void printTable(std::ostream& out, const android::DiagImage& image, bool history,
                std::optional<int32_t> onlyType);

// One line per broken invariant of the format: mType 0 or the record's own type, the
// per-version count equal to the total less the total at the last version change, every text
// field NUL-terminated, the history held in slots 0 onwards without gaps, reserved and
// padding zero.
std::vector<std::string> checkInvariants(const android::DiagImage& image);
// One line per field whose bytes differ between |image| and |mirror|.
std::vector<std::string> compareImages(const android::DiagImage& image,
                                       const android::DiagImage& mirror);

}  // namespace zudiagnose
