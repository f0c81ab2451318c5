/*
 * Loads a diagnose image or its mirror, then turns it into JSON, a table, a list of broken rules
 * or a list of differences. Both loaders go through readHead, which checks the file type and fills
 * a zeroed image; loadImage then also enforces the length. The output functions keep no state
 * between calls and walk the record types in order, taking type N from index N - 1. Field texts
 * are cut at their first NUL and then made printable, by toJsonText for JSON and by toDisplayText
 * for terminal lines.
 */
#include "DiagImageDecoder.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>

#include <iomanip>
#include <sstream>

namespace zudiagnose {

using android::DiagFileHeader;
using android::DiagImage;
using android::IssueStorageItem;
using android::kDescTextSize;
using android::kHistorySlots;
using android::kImageSize;
using android::kMaxIssueType;
using android::kMinIssueType;
using android::kRawDevicePath;
using android::kRecordSize;
using android::kTimeTextSize;
using android::kVersionTextSize;

namespace {

// Reads up to |size| bytes of |fd| into |buffer|, looping over short reads; the count read,
// -1 on a failure.
ssize_t readUpTo(int fd, void* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t got = read(fd, static_cast<char*>(buffer) + done, size - done);
        // A signal can interrupt a read before a byte arrives; that is no failure, so the same
        // read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        // Zero means end of file: the loop ends with a short count, from which callers see that
        // the input is shorter than asked.
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// realpath resolves links on both sides, so a link and its target count as the same file. A path
// that does not resolve makes this false, so a missing raw partition simply matches nothing.
bool samePath(const std::string& a, const std::string& b) {
    char ra[PATH_MAX], rb[PATH_MAX];
    return realpath(a.c_str(), ra) != nullptr && realpath(b.c_str(), rb) != nullptr &&
           strcmp(ra, rb) == 0;
}

// Reads the first 232928 bytes of |path| into |image|; |size| gets how many there were and
// |length| the whole length (of a regular file; otherwise what could be read, one byte past
// the image at most).
bool readHead(const std::string& path, Links links, DiagImage* image, size_t* size,
              long long* length, bool* raw, std::string* error) {
    // Non-blocking, so a FIFO cannot hold the open; the type is checked before any read.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // O_NOFOLLOW acts on the last path component only: a link there makes open fail, while links
    // among the parent directories are still followed.
    int fd = open(path.c_str(), links == Links::kFollow ? flags : flags | O_NOFOLLOW);
    if (fd < 0) {
        *error = "cannot open '" + path + "': " + strerror(errno);
        return false;
    }
    // The type is taken from the open descriptor, so it describes the very file that is read
    // below.
    struct stat status;
    if (fstat(fd, &status) != 0) {
        *error = "cannot read '" + path + "': " + strerror(errno);
        close(fd);
        return false;
    }
    if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
        *error = "'" + path + "' is not a regular file or a block device";
        close(fd);
        return false;
    }
    *raw = S_ISBLK(status.st_mode) || samePath(path, android::devicePath(kRawDevicePath));
    // Zeroed first, so after a short read the rest of the image is zeros and not leftovers;
    // loadMirror relies on this.
    memset(image, 0, sizeof(*image));
    ssize_t got = readUpTo(fd, image, kImageSize);
    char extra;
    // One byte past the image tells a longer input from one that fits exactly. It is tried only
    // after a full image, so a failed first read leaves |more| at 0 and its errno untouched.
    ssize_t more = got == static_cast<ssize_t>(kImageSize) ? readUpTo(fd, &extra, 1) : 0;
    // Kept before close, which may overwrite errno. The value has a meaning only when one of the
    // reads returned -1.
    int readError = errno;
    close(fd);
    if (got < 0 || more < 0) {
        *error = "cannot read '" + path + "': " + strerror(readError);
        return false;
    }
    *size = static_cast<size_t>(got);
    *length = S_ISREG(status.st_mode) ? static_cast<long long>(status.st_size)
                                      : static_cast<long long>(got + more);
    return true;
}

// Length of the well-formed UTF-8 sequence at |s| (of |left| bytes), 0 when there is none.
size_t utf8Sequence(const unsigned char* s, size_t left) {
    unsigned char c = s[0];
    size_t length;
    uint32_t low;  // smallest code point of that length: longer forms are overlong
    if (c < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII. Lone
    // continuation bytes, 80 to BF, end in the last branch too.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        low = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is not well formed; this also keeps the loop below
    // within |left| bytes.
    if (left < length) return 0;
    // Drops the length bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
    // C3 A9 starts with 3 and becomes 3 << 6 | 0x29 = 0xE9.
    uint32_t point = c & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        point = (point << 6) | (s[i] & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 gives the surrogate 0xD800;
    // F4 90 80 80 gives 0x110000, past the last code point.
    if (point < low || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

// A template so that |field| keeps its array type and sizeof gives the field's full width; a
// pointer passed here would give the size of the pointer instead.
template <typename Field>
std::string textOf(const Field& field) {
    return fieldBytes(field, sizeof(field));
}

bool allZero(const void* bytes, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

bool hasNul(const char* field, size_t width) { return memchr(field, '\0', width) != nullptr; }

// Falls back to the number alone when the type has no name, as in "record 7".
std::string recordName(int32_t type) {
    const char* name = issueTypeName(type);
    return "record " + std::to_string(type) +
           (name != nullptr ? std::string(" (") + name + ")" : "");
}

std::string quotedText(const std::string& bytes) { return "\"" + toDisplayText(bytes) + "\""; }

// Subtracts as unsigned, since signed overflow is undefined and the counts come straight from the
// file, where they may hold extreme values. INT64_MIN less 1 wraps to INT64_MAX.
int64_t wrappingSub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// "type" is the record's place in the image and "mType" the number stored in it, so a mismatch
// stays visible. Texts pass through toJsonText because the JSON library by default throws on
// invalid UTF-8 when it writes a string.
nlohmann::json recordToJson(int32_t type, const IssueStorageItem& record) {
    nlohmann::json times = nlohmann::json::array();
    nlohmann::json descs = nlohmann::json::array();
    for (int slot = 0; slot < kHistorySlots; ++slot) {
        times.push_back(toJsonText(textOf(record.mTimeArray[slot])));
        descs.push_back(toJsonText(textOf(record.mIssueDesc[slot])));
    }
    return {{"type", type},
            {"mType", record.mType},
            {"mFirsttime", toJsonText(textOf(record.mFirsttime))},
            {"mTimeArray", times},
            {"mIssueDesc", descs},
            {"mIssueCount", record.mIssueCount},
            {"mCurrentVerCount", record.mCurrentVerCount},
            {"mLastVerCount", record.mLastVerCount},
            {"mLastTotalCount", record.mLastTotalCount},
            {"mPadding", record.mPadding}};
}

// An all-zero field passes, as its first byte is already a NUL.
void checkText(std::vector<std::string>* out, const std::string& where, const char* field,
               size_t width) {
    if (!hasNul(field, width))
        out->push_back(where + " has no NUL within its " + std::to_string(width) + " bytes");
}

// Appends one line per broken rule and goes on, so one record can give several lines. An all-zero
// record gives none: mType 0 is allowed and the counts satisfy 0 = 0 - 0.
void checkRecord(std::vector<std::string>* out, int32_t type, const IssueStorageItem& r) {
    std::string name = recordName(type);
    if (r.mType != 0 && r.mType != type) {
        out->push_back(name + ": mType is " + std::to_string(r.mType) + ", not 0 or " +
                       std::to_string(type));
    }
    // With 12 issues in total and 9 at the last version change, the current version must count 3.
    if (r.mCurrentVerCount != wrappingSub(r.mIssueCount, r.mLastTotalCount)) {
        out->push_back(name + ": mCurrentVerCount " + std::to_string(r.mCurrentVerCount) +
                       " is not mIssueCount " + std::to_string(r.mIssueCount) +
                       " less mLastTotalCount " + std::to_string(r.mLastTotalCount));
    }
    checkText(out, name + ": mFirsttime", r.mFirsttime, kTimeTextSize);
    int firstEmpty = -1;
    for (int slot = 0; slot < kHistorySlots; ++slot) {
        std::string where = std::to_string(slot) + "]";
        checkText(out, name + ": mTimeArray[" + where, r.mTimeArray[slot], kTimeTextSize);
        checkText(out, name + ": mIssueDesc[" + where, r.mIssueDesc[slot], kDescTextSize);
        // Every byte counts, not just the text: a slot with a stray byte behind its NUL is not
        // empty, though it prints as blank.
        bool empty = allZero(r.mTimeArray[slot], kTimeTextSize) &&
                     allZero(r.mIssueDesc[slot], kDescTextSize);
        // Only the first empty slot is remembered. With slots 0, 2 and 3 filled, slots 2 and 3 are
        // each reported as coming after empty slot 1.
        if (empty && firstEmpty < 0) firstEmpty = slot;
        if (!empty && firstEmpty >= 0) {
            out->push_back(name + ": history slot " + std::to_string(slot) +
                           " holds data after the empty slot " + std::to_string(firstEmpty));
        }
    }
    if (!allZero(r.mReserved, sizeof(r.mReserved)))
        out->push_back(name + ": mReserved is not zero");
    if (r.mPadding != 0)
        out->push_back(name + ": mPadding is " + std::to_string(r.mPadding) + ", not 0");
}

template <typename Field>
void compareText(std::vector<std::string>* out, const std::string& where, const Field& image,
                 const Field& mirror) {
    // Compares the whole array, including what follows the NUL; sizeof works here because |image|
    // is a reference to an array.
    if (memcmp(image, mirror, sizeof(image)) == 0) return;
    std::string a = textOf(image), b = textOf(mirror);
    std::string line = where + ": image " + quotedText(a) + ", mirror " + quotedText(b);
    // Both texts print alike in this case, so the line says where the difference lies.
    if (a == b) line += " (the bytes after the text differ)";
    out->push_back(line);
}

template <typename Number>
void compareNumber(std::vector<std::string>* out, const std::string& where, Number image,
                   Number mirror) {
    if (image == mirror) return;
    out->push_back(where + ": image " + std::to_string(image) + ", mirror " +
                   std::to_string(mirror));
}

void compareRecord(std::vector<std::string>* out, int32_t type, const IssueStorageItem& a,
                   const IssueStorageItem& b) {
    // Equal records, the usual case for an image and its mirror, end here; the field comparisons
    // below only serve to name what differs.
    if (memcmp(&a, &b, kRecordSize) == 0) return;
    std::string name = recordName(type) + " ";
    compareNumber(out, name + "mType", a.mType, b.mType);
    compareText(out, name + "mFirsttime", a.mFirsttime, b.mFirsttime);
    for (int slot = 0; slot < kHistorySlots; ++slot) {
        std::string where = "[" + std::to_string(slot) + "]";
        compareText(out, name + "mTimeArray" + where, a.mTimeArray[slot], b.mTimeArray[slot]);
        compareText(out, name + "mIssueDesc" + where, a.mIssueDesc[slot], b.mIssueDesc[slot]);
    }
    compareNumber(out, name + "mIssueCount", a.mIssueCount, b.mIssueCount);
    compareNumber(out, name + "mCurrentVerCount", a.mCurrentVerCount, b.mCurrentVerCount);
    compareNumber(out, name + "mLastVerCount", a.mLastVerCount, b.mLastVerCount);
    compareNumber(out, name + "mLastTotalCount", a.mLastTotalCount, b.mLastTotalCount);
    // These bytes have no text or number form, so the line only says that they differ.
    if (memcmp(a.mReserved, b.mReserved, sizeof(a.mReserved)) != 0) {
        out->push_back(name + "mReserved differs");
    }
    compareNumber(out, name + "mPadding", a.mPadding, b.mPadding);
}

void printRecord(std::ostream& out, int32_t type, const IssueStorageItem& r, bool history) {
    const char* name = issueTypeName(type);
    // The widths match the heading in printTable, so both must change together; for example 13 is
    // two spaces plus the 11 letters of mIssueCount. setw holds for one value only, while left and
    // right stay set until changed, hence the switches back.
    out << std::setw(4) << type << "  " << std::left << std::setw(30)
        << (name != nullptr ? name : "-") << std::right << std::setw(6) << r.mType << "  "
        << std::left << std::setw(19) << toDisplayText(textOf(r.mFirsttime)) << std::right
        << std::setw(13) << r.mIssueCount << std::setw(18) << r.mCurrentVerCount << std::setw(15)
        << r.mLastVerCount << std::setw(17) << r.mLastTotalCount << std::setw(10) << r.mPadding
        << "\n";
    if (!history) return;
    for (int slot = 0; slot < kHistorySlots; ++slot) {
        std::string time = toDisplayText(textOf(r.mTimeArray[slot]));
        std::string desc = toDisplayText(textOf(r.mIssueDesc[slot]));
        out << "      slot " << slot << ":";
        // The time column is padded even when only the description is present, so descriptions
        // stay aligned.
        if (!time.empty() || !desc.empty())
            out << " " << std::left << std::setw(19) << time << std::right;
        if (!desc.empty()) out << "  " << desc;
        out << "\n";
    }
}

}  // namespace

bool loadImage(const std::string& path, Links links, DiagImage* image, std::string* error) {
    size_t size = 0;
    long long length = 0;
    bool raw = false;
    if (!readHead(path, links, image, &size, &length, &raw, error)) return false;
    // Only a file that is not the raw partition can be too long. A 232929-byte image file is
    // refused, while a raw partition of any greater length passes.
    bool tooLong = length > static_cast<long long>(kImageSize) && !raw;
    if (size < kImageSize || tooLong) {
        *error = "'" + path + "' is " + std::to_string(length) +
                 " bytes long, not the 232928 bytes of a diagnose image";
        return false;
    }
    return true;
}

// Drops the length and the raw flag, so a mirror of any length loads; the caller judges a short
// one by |size|.
bool loadMirror(const std::string& path, Links links, DiagImage* image, size_t* size,
                std::string* error) {
    long long length = 0;
    bool raw = false;
    return readHead(path, links, image, size, &length, &raw, error);
}

// strnlen stops at |width|, so a field without a NUL yields all its bytes and nothing beyond it.
std::string fieldBytes(const char* field, size_t width) {
    return std::string(field, strnlen(field, width));
}

std::string toJsonText(const std::string& bytes) {
    std::string out;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        size_t length = utf8Sequence(s + i, bytes.size() - i);
        // A length of 0 marks a byte that starts no valid sequence. Only that byte is converted,
        // and decoding resumes at the next one, so |i| advances on every pass.
        if (length > 0) {
            out.append(bytes, i, length);
            i += length;
        } else {
            // The byte's own value as a code point: two bytes of UTF-8.
            out += static_cast<char>(0xC0 | (s[i] >> 6));
            // E9 becomes C3 A9: the top two bits go into the first byte and the low six into the
            // second.
            out += static_cast<char>(0x80 | (s[i] & 0x3F));
            ++i;
        }
    }
    return out;
}

std::string toDisplayText(const std::string& bytes) {
    std::string out;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        size_t length = utf8Sequence(s + i, bytes.size() - i);
        // Control characters and DEL are valid one-byte sequences but fail this test, so a newline
        // or an escape from the file shows as \x0a or \x1b and cannot act on the terminal.
        if (length > 1 || (length == 1 && s[i] >= 0x20 && s[i] < 0x7F && s[i] != '\\')) {
            out.append(bytes, i, length);
            i += length;
        } else if (s[i] == '\\') {
            // Doubled so that a literal \x41 in the text cannot be mistaken for an escaped byte.
            out += "\\\\";
            ++i;
        } else {
            // Room for the backslash, the x, two hex digits and the closing NUL.
            char hex[5];
            snprintf(hex, sizeof(hex), "\\x%02x", s[i]);
            out += hex;
            ++i;
        }
    }
    return out;
}

// Looks at the reserved and padding bytes too, so a record with nothing else set still appears in
// the table.
bool recordHoldsData(const IssueStorageItem& record) { return !allZero(&record, kRecordSize); }

nlohmann::json imageToJson(const DiagImage& image, std::optional<int32_t> onlyType) {
    // Starts as an array, so an |onlyType| outside the range gives [] and not null.
    nlohmann::json records = nlohmann::json::array();
    for (int32_t type = kMinIssueType; type <= kMaxIssueType; ++type) {
        if (onlyType && *onlyType != type) continue;
        records.push_back(recordToJson(type, image.records[type - 1]));
    }
    return {{"CurrentVersion", toJsonText(textOf(image.header.CurrentVersion))},
            {"LastVersion", toJsonText(textOf(image.header.LastVersion))},
            {"records", records}};
}

void printTable(std::ostream& out, const DiagImage& image, bool history,
                std::optional<int32_t> onlyType) {
    out << "CurrentVersion: " << quotedText(textOf(image.header.CurrentVersion)) << "\n"
        << "LastVersion:    " << quotedText(textOf(image.header.LastVersion)) << "\n";
    out << "type  name                           mType  mFirsttime           mIssueCount"
           "  mCurrentVerCount  mLastVerCount  mLastTotalCount  mPadding\n";
    bool any = false;
    for (int32_t type = kMinIssueType; type <= kMaxIssueType; ++type) {
        const IssueStorageItem& record = image.records[type - 1];
        // A type asked for by number is printed even when its record is all zero; without one,
        // empty records are skipped.
        if (onlyType ? *onlyType != type : !recordHoldsData(record)) continue;
        printRecord(out, type, record, history);
        any = true;
    }
    if (!any) out << "(no record holds data)\n";
}

// Lines come in image order, header first and then the records by type; an empty result means that
// no rule checked here is broken.
std::vector<std::string> checkInvariants(const DiagImage& image) {
    std::vector<std::string> out;
    checkText(&out, "header: CurrentVersion", image.header.CurrentVersion, kVersionTextSize);
    checkText(&out, "header: LastVersion", image.header.LastVersion, kVersionTextSize);
    for (int32_t type = kMinIssueType; type <= kMaxIssueType; ++type) {
        checkRecord(&out, type, image.records[type - 1]);
    }
    return out;
}

// Works on the loaded structures alone, so a mirror that was too short is compared as if zeros
// followed its last byte.
std::vector<std::string> compareImages(const DiagImage& image, const DiagImage& mirror) {
    std::vector<std::string> out;
    compareText(&out, "header CurrentVersion", image.header.CurrentVersion,
                mirror.header.CurrentVersion);
    compareText(&out, "header LastVersion", image.header.LastVersion, mirror.header.LastVersion);
    for (int32_t type = kMinIssueType; type <= kMaxIssueType; ++type) {
        compareRecord(&out, type, image.records[type - 1], mirror.records[type - 1]);
    }
    return out;
}

}  // namespace zudiagnose
