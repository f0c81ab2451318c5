// Writes the seed corpus of every harness into OUTDIR/<harness>/, a few inputs each, in the
// layouts the harnesses read (see each harness's header). Run by scripts/make-fuzz-corpus.sh.

#include <IssueStorageItem.h>
#include <binder/Parcel.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <zudiagnose/IZuDiagnoseServer.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Wire.h"

namespace {

using android::IZuDiagnoseServer;
using android::Parcel;

// Set once in main before the builders run, since seed() joins it to every path it writes.
std::string gOut;

// The directory is made again on each call, which does nothing when it exists. A name must be
// unique within its harness, because a second seed of the same name replaces the first.
void seed(const std::string& harness, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(gOut + "/" + harness);
    // Binary mode keeps newlines and NULs as they are; the harnesses read these bytes by position.
    std::ofstream(gOut + "/" + harness + "/" + name, std::ios::binary) << bytes;
}

// Copies the object's bytes in the host's own order, which is what FuzzInput::number copies back
// with memcpy. On a little-endian host raw<uint16_t>(5) is 05 00. Give the type explicitly where
// the argument's own type has another width, or the fields after it shift.
template <typename T>
std::string raw(T value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

// A text as FuzzInput::text reads it: a 16-bit length, then the bytes.
std::string sized(const std::string& text) { return raw<uint16_t>(text.size()) + text; }

std::string words(const std::vector<std::string>& list) {
    std::string out;
    // The NUL is added as a one-character string because a "\0" literal would append nothing. The
    // last word gets its NUL too, and FuzzInput::words makes no empty word of it: {"a", "b"}
    // becomes a, NUL, b, NUL and reads back as two words.
    for (const std::string& word : list) out += word + std::string(1, '\0');
    return out;
}

// ---- transaction: a request header, then the parcel.
std::string message(uint32_t code, const Parcel& data) {
    android::wire::RequestHeader header = {code, 0};
    // Only the parcel's flat bytes are kept. That suffices because these parcels hold integers and
    // strings, no binder objects.
    return raw(header) + std::string(reinterpret_cast<const char*>(data.data()), data.dataSize());
}

Parcel call() {
    Parcel data;
    // The token has to come first, as a Binder interface checks it before it reads its arguments;
    // callers append those afterwards.
    data.writeInterfaceToken(IZuDiagnoseServer::descriptor);
    return data;
}

void transactions() {
    const char* h = "transaction";
    // One variable serves all the calls, so each seed starts again from call(); otherwise it would
    // carry the arguments of the one before.
    Parcel p = call();
    p.writeInt32(3);
    p.writeInt32(2);
    seed(h, "addIssueCount", message(IZuDiagnoseServer::ADD_ISSUE_COUNT, p));
    p = call();
    p.writeInt32(151);
    p.writeInt32(-5);
    seed(h, "setIssueNumber", message(IZuDiagnoseServer::SET_ISSUE_NUMBER, p));
    p = call();
    p.writeInt32(1);
    // The conversions matter only to code that uses the description as a printf format instead of
    // as data.
    p.writeCString("modem down %s %n");
    seed(h, "writeDiagData", message(IZuDiagnoseServer::WRITE_DIAG_DATA, p));
    p = call();
    p.writeInt32(89);
    p.writeCString(std::string(200, 'd').c_str());
    p.writeInt32(2147483647);
    seed(h, "setDiagData", message(IZuDiagnoseServer::SET_DIAG_DATA, p));
    p = call();
    p.writeInt32(12);
    seed(h, "saveDiagLog", message(IZuDiagnoseServer::SAVE_DIAG_LOG, p));
    p = call();
    p.writeInt32(12);
    // Quotes and a command substitution: text that a shell would interpret if it were put unquoted
    // into a command.
    p.writeCString("0x1 'quoted' $(true)");
    seed(h, "saveQxdmLog", message(IZuDiagnoseServer::SAVE_QXDM_LOG, p));
    p = call();
    p.writeInt32(1);
    seed(h, "readDiagData", message(IZuDiagnoseServer::READ_DIAG_DATA, p));
    p = call();
    p.writeInt32(1);
    p.writeCString(nullptr);
    seed(h, "nullDesc", message(IZuDiagnoseServer::WRITE_DIAG_DATA, p));
    // Same code and argument as the readDiagData seed, so the two differ only in the token.
    Parcel wrongToken;
    wrongToken.writeInterfaceToken(android::String16("android.os.IServiceManager"));
    wrongToken.writeInt32(1);
    seed(h, "wrongToken", message(IZuDiagnoseServer::READ_DIAG_DATA, wrongToken));
    p = call();
    seed(h, "unknownCode", message(0x5f444d50, p));  // the dump transaction
    // The explicit length is needed, since the literal would otherwise end at its NUL after one
    // byte. Two bytes stop inside the header's 32-bit code.
    seed(h, "truncatedHeader", std::string("\x01\x00", 2));
}

// ---- image_decoder: choices, image offset, mirror offset, bytes.
std::string record(int32_t type, int64_t count, int slots, bool broken) {
    // Zeroing leaves the slots that are not filled below as empty strings.
    android::IssueStorageItem r = {};
    r.mType = broken ? type + 1 : type;
    snprintf(r.mFirsttime, sizeof(r.mFirsttime), "2024-01-02 03:04:05");
    for (int i = 0; i < slots; ++i) {
        // Slot 0 gets the latest time: seconds 59, then 58, down to 50 when ten slots are filled.
        snprintf(r.mTimeArray[i], sizeof(r.mTimeArray[i]), "2024-01-02 03:04:%02d", 59 - i);
        // The text ends with a valid two-byte UTF-8 character and then 0xff, which is never valid
        // UTF-8, so the output code meets both.
        snprintf(r.mIssueDesc[i], sizeof(r.mIssueDesc[i]), "occurrence %d \xc3\xa9 \xff", i);
    }
    r.mIssueCount = count;
    r.mLastTotalCount = 2;
    // A count of 12 gives 10 here, which with the earlier 2 adds up to 12. The broken record has 5
    // in all but 0 here, so its sum does not match.
    r.mCurrentVerCount = broken ? 0 : count - 2;
    r.mLastVerCount = 2;
    if (broken) {
        // Fills a description to its last byte, without a NUL, and leaves an empty slot before it:
        // with three slots used, index 3 stays empty and index 4 is filled. slots + 1 must stay
        // within the array.
        memset(r.mIssueDesc[slots + 1], 'x', sizeof(r.mIssueDesc[0]));
        r.mPadding = 7;
    }
    return std::string(reinterpret_cast<const char*>(&r), sizeof(r));
}

void images() {
    const char* h = "image_decoder";
    // The harness lays the bytes at this offset, so the record lands exactly in its type's place
    // in the image.
    auto at = [](int32_t type) { return raw<uint32_t>(android::recordOffset(type)); };
    seed(h, "record3", std::string(1, '\0') + at(3) + raw<uint32_t>(0) + record(3, 12, 10, false));
    // With both offsets equal, the record's last bytes (64 at most) overwrite its own start in the
    // mirror. record3 uses mirror offset 0 and puts them at the start of the file instead.
    seed(h, "broken150", std::string(1, '\0') + at(150) + at(150) + record(150, 5, 3, true));
    android::DiagFileHeader header = {};
    snprintf(header.CurrentVersion, sizeof(header.CurrentVersion), "V2.0");
    // Filled to the last byte, so this version has no terminating NUL, unlike CurrentVersion.
    memset(header.LastVersion, 'L', sizeof(header.LastVersion));
    seed(h, "header",
         std::string(1, '\0') + raw<uint32_t>(0) + raw<uint32_t>(64) +
             std::string(reinterpret_cast<const char*>(&header), sizeof(header)));
    // Choice bits 0x06 without 0x08 make the image file one byte short; the mirror keeps its full
    // length.
    seed(h, "shortImage",
         std::string(1, '\x06') + at(1) + raw<uint32_t>(9) + record(1, 1, 1, false));
    // Choice bit 0x01 cuts the mirror to the mirror offset, here 1000 bytes.
    seed(h, "shortMirror",
         std::string(1, '\x01') + at(2) + raw<uint32_t>(1000) + record(2, 3, 2, false));
}

// ---- store_line and kmsg_record.
void logLines() {
    seed("store_line", "threadtime",
         "1700000000.123456789 1234 1235 1000 4 ZuDiagnoseService\tthreadLoop: get issue item...1");
    // In the seed itself the escapes are still backslash pairs; the one real tab is the separator
    // before "line".
    seed("store_line", "escapes", "5.000000001 1 2 0 6 tag\\twith\\\\tab\tline\\nbreak \\q");
    seed("store_line", "outOfRange", "99999999999999999999.0 1 2 3 4 t\tm");
    seed("store_line", "noTab", "1.2 3 4 5 6 tag message");
    // One lone backslash stands right before the separating tab and another at the very end, where
    // no character follows to complete an escape.
    seed("store_line", "trailingBackslash", "7.000000000 1 1 1000 3 tag\\\tends in a backslash \\");
    // A line that ends inside each number: a reader must stop at the line's end.
    seed("store_line", "endsInSeconds", "17");
    seed("store_line", "endsInNanoseconds", "1.000000000");
    seed("store_line", "endsInPid", "1.000000000 12");
    seed("store_line", "endsInTid", "1.000000000 1 2");
    seed("store_line", "endsInUid", "1.000000000 1 2 3");
    seed("store_line", "endsInPriority", "1.000000000 1 2 3 4");
    seed("store_line", "emptyPid", "1.000000000  2 3 4 t\tm");
    seed("store_line", "negativeTime", "-1.000000000 1 2 3 4 t\tm");
    seed("store_line", "emptyTagAndMessage", "0.000000000 0 0 0 0 \t");
    // The widest fields, and each one a step beyond.
    seed("store_line", "widest",
         "253402300799.999999999 2147483647 2147483647 4294967295 8 tag\tmessage 9");
    // Each of these four takes a single field one past its value in the widest seed and keeps the
    // others small, so a refusal can only come from that field.
    seed("store_line", "pidBeyond", "1.000000000 2147483648 1 1 4 t\tm");
    seed("store_line", "tidBeyond", "1.000000000 1 2147483648 1 4 t\tm");
    seed("store_line", "uidBeyond", "1.000000000 1 1 4294967296 4 t\tm");
    seed("store_line", "priorityBeyond", "1.000000000 1 1 1 9 t\tm");
    seed("store_line", "eightDigitNanoseconds", "1.00000000 1 1 1 4 t\tm");
    seed("store_line", "tenDigitNanoseconds", "1.0000000000 1 1 1 4 t\tm");
    // The first eight bytes are the boot time in nanoseconds. Adding 5678901 microseconds gives
    // second 1700000005 and nanosecond 678901000; priority 6 maps to ANDROID_LOG_INFO.
    seed("kmsg_record", "plain",
         raw<uint64_t>(1700000000000000000ULL) + "6,1234,5678901,-;usb 1-1: new device");
    seed("kmsg_record", "continuation",
         raw<uint64_t>(1ULL) + "3,1,0,c,caller=T1;error text\n SUBSYSTEM=usb\n DEVICE=c189:1");
    // Multiplying this time by 1000 overflows 64 bits, so the reference decoder refuses the
    // record.
    seed("kmsg_record", "hugeTime", raw<uint64_t>(0) + "0,1,9223372036854775807,-;late");
    // A record that ends inside each number of its header, and the widest fields.
    seed("kmsg_record", "endsInPriority", raw<uint64_t>(0) + "6");
    seed("kmsg_record", "endsInSequence", raw<uint64_t>(0) + "6,1");
    seed("kmsg_record", "endsInTime", raw<uint64_t>(0) + "6,1,5");
    seed("kmsg_record", "emptyText", raw<uint64_t>(0) + "6,1,5,-;");
    // Boot time alone gives second 1 and nanosecond 999999999, the last before the carry.
    seed("kmsg_record", "lastNanosecond", raw<uint64_t>(1999999999) + "6,1,0,-;text");
    seed("kmsg_record", "emptySequence", raw<uint64_t>(0) + "6,,5,-;text");
    // The reference decoder takes this one, as only priority and time must not be negative. An
    // empty sequence is refused, although its value is never used.
    seed("kmsg_record", "negativeSequence", raw<uint64_t>(0) + "6,-1,5,-;text");
    seed("kmsg_record", "negativeTime", raw<uint64_t>(0) + "6,1,-5,-;text");
    seed("kmsg_record", "negativePriority", raw<uint64_t>(0) + "-9223372036854775808,1,5,-;text");
    // The time is the largest that fits: times 1000 it is 9223372036854775000, and one microsecond
    // more would overflow. Priority 2047 is level 7, debug.
    seed("kmsg_record", "widest",
         raw<uint64_t>(0) + "2047,9223372036854775807,9223372036854775,-;text 9");
    seed("kmsg_record", "sequenceBeyond", raw<uint64_t>(0) + "6,9223372036854775808,5,-;text");
    // Printed in the printable format, a NUL in the text once never ended.
    seed("kmsg_record", "nulInText",
         raw<uint64_t>(1ULL) + "6,1234,5678901,-;usb 1-1:" + std::string(4, '\0') + "3");
}

// ---- property: choices, sized key, value.
void properties() {
    const char* h = "property";
    seed(h, "persist", std::string(1, '\0') + sized("persist.sys.qxdm") + "yes");
    seed(h, "readOnly", std::string(1, '\0') + sized("ro.build.version.ota") + "V1.0");
    seed(h, "control", std::string(1, '\0') + sized("ctl.start") + "diag_mdlog_system_start");
    seed(h, "badKey", std::string(1, '\0') + sized("a..b/../c") + "x");
    seed(h, "cutils", std::string(1, '\1') + sized("vendor.copy.qxdm.log") + "12");
    // One byte over the 91 that checkProfile allows a property value.
    seed(h, "longValue", std::string(1, '\1') + sized("persist.v") + std::string(92, 'v'));
}

// ---- boot_profile: mode byte, then a file or NUL-separated words.
void bootProfiles() {
    const char* h = "boot_profile";
    // Mode 1 selects the file form. The doubled backslashes leave escapes for the loader to read,
    // while the single \r and \n are real line ends.
    seed(h, "file",
         std::string(1, '\1') +
             "# a troubled boot\n"
             "ro.remount.runtime=1\n"
             "ro.bootup.record=5\r\n"
             "  persist.sys.record.boot=7\n"
             "/sys/module/param_read_write/parameters/restart_08_count=12\\n\n"
             "/sys/class/power_supply/bms/battery_health=Good\\tok\\\\\n");
    // Every word holds an '=', because the harness drops those without one.
    seed(h, "words",
         std::string(1, '\0') + words({"ro.remount.time=1", "persist.sys.record.shutdown=3",
                                       "/sys/class/power_supply/battery/ng_count=4"}));
    seed(h, "badEntries", std::string(1, '\1') + "=1\nvendor.x=1\n/sys/other=1\nro.x=\\q\n");
}

// ---- count_text: two int32, one int64, the text.
void countTexts() {
    const char* h = "count_text";
    auto numbers = [](int32_t a, int32_t b, int64_t c) { return raw(a) + raw(b) + raw(c); };
    // The harness computes 5 - 3 - 1 = 1, which needs no clamping, and the text reads as 12 in
    // spite of its newline.
    seed(h, "newline", numbers(5, 3, 0) + "12\n");
    seed(h, "spacesAndSign", numbers(INT32_MIN, INT32_MAX, INT64_MIN) + " \t-42abc");
    // The difference is 4294967294 and clamps to INT32_MAX. The eleven digits saturate as well,
    // but their first eight, tried separately, stay 99999999.
    seed(h, "saturating", numbers(INT32_MAX, INT32_MIN, INT64_MAX) + "99999999999");
    // Leading zeros do not count as significant digits, so the whole text is 7, while its first
    // eight bytes read as 0.
    seed(h, "zeros", numbers(0, 0, 1) + "+000000000000000000000007");
}

// ---- record_merge: steps of kind, type, count, sized time, sized description.
std::string report(uint8_t kind, uint8_t type, int32_t count, const std::string& time,
                   const std::string& desc) {
    // The type is stored less one, so 1 becomes 0 and 150 becomes 149, and each fits a byte.
    return std::string(1, static_cast<char>(kind)) + std::string(1, static_cast<char>(type - 1)) +
           raw(count) + sized(time) + sized(desc);
}

void merges() {
    const char* h = "record_merge";
    std::string eleven;
    for (int i = 0; i < 11; ++i) {
        // Starting at 10 keeps the seconds two digits wide without padding, from 10 to 20.
        eleven += report(1, 7, 1, "2024-01-02 03:04:" + std::to_string(10 + i),
                         "report " + std::to_string(i));
    }
    seed(h, "elevenReports", eleven);
    // The middle step is laid out differently: the byte 0x0f and one sized text, with no type or
    // count.
    seed(h, "settingAfterRollover",
         report(1, 3, 4, "2024-01-02 03:04:05", "first") + std::string(1, '\x0f') + sized("V2") +
             report(0, 3, 1, "2024-01-02 03:04:06", std::string(130, 'c')));
    seed(h, "extremes",
         report(1, 150, INT32_MAX, std::string(25, 't'), "") + report(1, 150, INT32_MIN, "2", "") +
             report(0, 1, -1, "x", "d"));
}

// ---- command_line: parser byte, then NUL-separated words.
void commandLines() {
    const char* h = "command_line";
    auto line = [](char parser, const std::vector<std::string>& list) {
        // The parser byte is the number itself, not its digit character; the harness takes it
        // modulo 8 to choose the case.
        return std::string(1, parser) + words(list);
    };
    // Mixes plain decimals with " 1" and "0x10", which parseInt32 must not accept, and 2147483648,
    // one beyond int32. 256 is the largest thread count the harness allows.
    seed(h, "decimals", line(0, {"1", "-2147483648", "+7", " 1", "0x10", "2147483648", "256"}));
    seed(h, "logcat", line(1, {"-d", "-b", "main,system", "-v", "threadtime", "-s", "*:V"}));
    seed(h, "runOptions", line(2, {"--oem-copy-delay", "500", "--qxdm-copy-silent", "--bogus"}));
    seed(h, "dump", line(3, {"--json", "--history", "--type", "3"}));
    seed(h, "verify", line(4, {"image", "mirror", "third"}));
    // The first word must name a remote operation, or the harness stops there; the rest become its
    // arguments.
    seed(h, "remote", line(5, {"setDiagData", "1", "desc", "-2"}));
    seed(h, "getprop", line(6, {"persist.sys.qxdm", "no"}));
    seed(h, "setprop", line(7, {"persist.a", "b"}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: zufuzz_make_corpus OUTDIR\n");
        return 2;
    }
    // Has to precede the builders, which may run in any order because no two write to the same
    // harness directory.
    gOut = argv[1];
    transactions();
    images();
    logLines();
    properties();
    bootProfiles();
    countTexts();
    merges();
    commandLines();
    return 0;
}
