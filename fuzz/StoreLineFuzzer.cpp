// The host logcat's reading of a log-store line, checked against two oracles:
//  - the input as a line: parseStoreLine must take exactly what a plain reference decoder of the
//    line's form takes, with every field the same;
//  - the input as an entry (FuzzInput): formatted as the store writes it, then parsed, it must
//    come back field for field.
// A taken entry is also printed in every format.

#include <android/log.h>
#include <stdint.h>
#include <stdio.h>
#include <zuhost/LogStoreLine.h>

#include <charconv>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "EveryFormat.h"
#include "FuzzInput.h"
#include "FuzzRoot.h"

namespace {

using android::StoreEntry;

auto fields(const StoreEntry& e) {
    return std::tie(e.sec, e.nsec, e.pid, e.tid, e.uid, e.priority, e.tag, e.message);
}

std::string describe(const StoreEntry& e) {
    return std::to_string(e.sec) + "." + std::to_string(e.nsec) + " " + std::to_string(e.pid) +
           " " + std::to_string(e.tid) + " " + std::to_string(e.uid) + " " +
           std::to_string(e.priority) + " [" + e.tag + "] [" + e.message + "]";
}

// Parses |line| from a heap copy of exactly its size, so that reading one byte past its end is
// seen by AddressSanitizer.
bool parseExactly(std::string_view line, StoreEntry* entry) {
    std::unique_ptr<char[]> exact(new char[line.size() + (line.empty() ? 1 : 0)]);
    std::copy(line.begin(), line.end(), exact.get());
    return android::parseStoreLine(std::string_view(exact.get(), line.size()), entry);
}

// ---- the reference decoder: the form of the line, field by field, without the library.

// A field of decimal digits only, at most |max|.
std::optional<uint64_t> decimal(std::string_view text, uint64_t max) {
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

// Cuts the front of |rest| up to the next |stop| (which must come), dropping the stop.
std::optional<std::string_view> cut(std::string_view* rest, char stop) {
    size_t at = rest->find(stop);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view front = rest->substr(0, at);
    rest->remove_prefix(at + 1);
    return front;
}

std::string unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 'n' || next == 't' || next == '\\') {
                out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::optional<StoreEntry> referenceDecode(std::string_view line) {
    if (line.find('\0') != std::string_view::npos) return std::nullopt;
    std::string_view rest = line;
    auto sec = cut(&rest, '.');
    auto nsec = cut(&rest, ' ');
    auto pid = cut(&rest, ' ');
    auto tid = cut(&rest, ' ');
    auto uid = cut(&rest, ' ');
    auto priority = cut(&rest, ' ');
    auto tag = cut(&rest, '\t');
    if (!sec || !nsec || !pid || !tid || !uid || !priority || !tag) return std::nullopt;
    if (nsec->size() != 9) return std::nullopt;
    auto s = decimal(*sec, std::numeric_limits<int64_t>::max());
    auto ns = decimal(*nsec, 999999999);
    auto p = decimal(*pid, 2147483647);
    auto t = decimal(*tid, 2147483647);
    auto u = decimal(*uid, 4294967295u);
    auto prio = decimal(*priority, 8);  // ANDROID_LOG_SILENT
    if (!s || !ns || !p || !t || !u || !prio) return std::nullopt;
    if (*s > static_cast<uint64_t>(std::numeric_limits<time_t>::max())) return std::nullopt;
    const time_t seconds = static_cast<time_t>(*s);
    struct tm local;
    if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
    StoreEntry entry;
    entry.sec = seconds;
    entry.nsec = static_cast<long>(*ns);
    entry.pid = static_cast<int32_t>(*p);
    entry.tid = static_cast<int32_t>(*t);
    entry.uid = static_cast<int32_t>(static_cast<uint32_t>(*u));
    entry.priority = static_cast<int>(*prio);
    entry.tag = unescape(*tag);
    entry.message = unescape(rest);
    return entry;
}

// ---- the structured side: an entry made from the input, written and read back.

std::string withoutNul(std::string text) {
    for (char& c : text) {
        if (c == '\0') c = '0';
    }
    return text;
}

void roundTrip(const uint8_t* data, size_t size) {
    zufuzz::FuzzInput input(data, size);
    StoreEntry made;
    // Every second from 1970 to the end of the year 9999, which local time holds.
    made.sec = static_cast<time_t>(input.number<uint64_t>() % 253402300800ULL);
    if (sizeof(time_t) < 8) made.sec = static_cast<time_t>(made.sec & 0x7fffffff);
    made.nsec = static_cast<long>(input.number<uint32_t>() % 1000000000);
    made.pid = static_cast<int32_t>(input.number<uint32_t>() & 0x7fffffff);
    made.tid = static_cast<int32_t>(input.number<uint32_t>() & 0x7fffffff);
    made.uid = static_cast<int32_t>(input.number<uint32_t>());
    made.priority = input.byte() % 9;
    made.tag = withoutNul(input.text(64));
    made.message = withoutNul(input.rest());
    // Escaping at most doubles the text, so the line is never cut.
    std::vector<char> line(128 + 2 * (made.tag.size() + made.message.size()));
    size_t length = android::formatStoreLine(
        line.data(), line.size(), timespec{made.sec, made.nsec}, made.pid, made.tid,
        static_cast<uint32_t>(made.uid), made.priority, made.tag.c_str(), made.message.c_str());
    std::string_view written(line.data(), length - 1);  // without the newline
    StoreEntry read;
    if (!parseExactly(written, &read) || fields(read) != fields(made)) {
        zufuzz::finding("an entry written and read back differs: " + describe(made) + " -> " +
                        std::string(written));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    roundTrip(data, size);
    std::string_view line(reinterpret_cast<const char*>(data), size);
    StoreEntry entry;
    const bool taken = android::parseStoreLine(line, &entry);
    const std::optional<StoreEntry> expected = referenceDecode(line);
    if (taken != expected.has_value()) {
        zufuzz::finding(std::string(taken ? "a line of no entry was taken: "
                                          : "an entry's line was refused: ") +
                        std::string(line));
    }
    if (!taken) return 0;
    if (fields(entry) != fields(*expected)) {
        zufuzz::finding("a line read otherwise than its form says: " + describe(entry) +
                        " instead of " + describe(*expected));
    }
    // A taken entry, written again, reads back the same.
    std::vector<char> written(2 * size + 128);
    size_t length = android::formatStoreLine(
        written.data(), written.size(), timespec{entry.sec, entry.nsec}, entry.pid, entry.tid,
        static_cast<uint32_t>(entry.uid), entry.priority, entry.tag.c_str(), entry.message.c_str());
    std::string again(written.data(), length - 1);
    android::StoreEntry reread;
    if (!parseExactly(again, &reread) || fields(reread) != fields(entry)) {
        zufuzz::finding("the entry written again reads back otherwise: " + again);
    }
    zufuzz::printInEveryFormat(LOG_ID_MAIN, entry);
    return 0;
}
