// The host logcat's reading of a kernel record (/dev/kmsg), checked against two oracles:
//  - the input as a boot time and a record: parseKmsgRecord must take exactly what a plain
//    reference decoder of the record's form takes, with every field the same;
//  - the input as the fields of a record (FuzzInput): written in the kernel's form, then parsed,
//    it must give the entry those fields make.
// A taken record is also printed in every format.

#include <android/log.h>
#include <stdint.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "EveryFormat.h"
#include "FuzzInput.h"
#include "FuzzRoot.h"
#include "KernelLog.h"

namespace {

using android::StoreEntry;

auto fields(const StoreEntry& e) {
    return std::tie(e.sec, e.nsec, e.pid, e.tid, e.uid, e.priority, e.tag, e.message);
}

std::string describe(const StoreEntry& e) {
    return std::to_string(e.sec) + "." + std::to_string(e.nsec) + " prio " +
           std::to_string(e.priority) + " [" + e.tag + "] [" + e.message + "]";
}

// Parses |record| from a heap copy of exactly its size, so that reading one byte past its end
// is seen by AddressSanitizer.
bool parseExactly(std::string_view record, int64_t bootNs, StoreEntry* entry) {
    std::unique_ptr<char[]> exact(new char[record.size() + (record.empty() ? 1 : 0)]);
    std::copy(record.begin(), record.end(), exact.get());
    return android::logcat::parseKmsgRecord(std::string_view(exact.get(), record.size()), bootNs,
                                            entry);
}

// The priority logd gives each syslog level, 0 (emergency) to 7 (debug).
constexpr int kPriorityOfLevel[8] = {ANDROID_LOG_FATAL, ANDROID_LOG_FATAL, ANDROID_LOG_FATAL,
                                     ANDROID_LOG_ERROR, ANDROID_LOG_WARN,  ANDROID_LOG_INFO,
                                     ANDROID_LOG_INFO,  ANDROID_LOG_DEBUG};

// The entry a record of these fields makes; nullopt when its time does not fit.
std::optional<StoreEntry> entryOf(int64_t prio, int64_t usec, int64_t bootNs,
                                  std::string_view text) {
    int64_t ns;
    if (__builtin_mul_overflow(usec, 1000, &ns) || __builtin_add_overflow(ns, bootNs, &ns)) {
        return std::nullopt;
    }
    StoreEntry entry;
    entry.sec = static_cast<time_t>(ns / 1000000000);
    entry.nsec = static_cast<long>(ns % 1000000000);
    entry.priority = kPriorityOfLevel[prio % 8];
    entry.tag = "kernel";
    entry.message = std::string(text);
    return entry;
}

// ---- the reference decoder: "<prio>,<seq>,<usec>,<flags...>;<text>[\n<continuation>...]".

// A decimal of 64 bits with an optional minus sign, as the record's fields are read.
std::optional<int64_t> signedDecimal(std::string_view text) {
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // The magnitude may reach 2^63 only with the sign.
    const uint64_t limit = negative ? uint64_t{1} << 63 : INT64_MAX;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

std::optional<StoreEntry> referenceDecode(std::string_view record, int64_t bootNs) {
    size_t semicolon = record.find(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    std::string_view header = record.substr(0, semicolon);
    std::optional<int64_t> numbers[3];
    for (auto& number : numbers) {
        size_t comma = header.find(',');
        if (comma == std::string_view::npos) return std::nullopt;
        number = signedDecimal(header.substr(0, comma));
        if (!number) return std::nullopt;
        header.remove_prefix(comma + 1);
    }
    const int64_t prio = *numbers[0];
    const int64_t usec = *numbers[2];
    if (prio < 0 || usec < 0) return std::nullopt;
    std::string_view text = record.substr(semicolon + 1);
    text = text.substr(0, text.find('\n'));
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    return entryOf(prio, usec, bootNs, text);
}

// ---- the structured side: a record made from the input's fields.
void roundTrip(const uint8_t* data, size_t size) {
    zufuzz::FuzzInput input(data, size);
    const int64_t bootNs = static_cast<int64_t>(input.number<uint64_t>() % (INT64_MAX / 2));
    const int64_t prio = input.number<uint16_t>() % 2048;  // facility and level
    // The record's fields are read as signed 64-bit decimals: a sequence of 63 bits.
    const uint64_t seq = input.number<uint64_t>() >> 1;
    // Up to the largest time that fits with the boot time added.
    const int64_t usec =
        static_cast<int64_t>(input.number<uint64_t>() % ((INT64_MAX - bootNs) / 1000 + 1));
    const bool continued = input.byte() & 1;
    std::string text = input.rest();
    for (char& c : text) {
        if (c == '\0' || c == '\n') c = ' ';
    }
    const std::string record = std::to_string(prio) + "," + std::to_string(seq) + "," +
                               std::to_string(usec) + (continued ? ",c,caller=T1;" : ",-;") + text +
                               "\n" + (continued ? " SUBSYSTEM=usb\n" : "");
    std::optional<StoreEntry> expected = entryOf(prio, usec, bootNs, text);
    StoreEntry read;
    if (!expected || !parseExactly(record, bootNs, &read) || fields(read) != fields(*expected)) {
        zufuzz::finding("a record made of its fields reads otherwise: " + record);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    roundTrip(data, size);
    zufuzz::FuzzInput input(data, size);
    // The wall-clock time of boot, from the host's clocks: never before 1970.
    int64_t bootNs = static_cast<int64_t>(input.number<uint64_t>() % (INT64_MAX / 2));
    std::string record = input.rest();
    android::StoreEntry entry;
    const bool taken = parseExactly(record, bootNs, &entry);
    const std::optional<StoreEntry> expected = referenceDecode(record, bootNs);
    if (taken != expected.has_value()) {
        zufuzz::finding(std::string(taken ? "a malformed record was taken: "
                                          : "a well-formed record was refused: ") +
                        record);
    }
    if (!taken) return 0;
    if (fields(entry) != fields(*expected)) {
        zufuzz::finding("a record read otherwise than its form says: " + describe(entry) +
                        " instead of " + describe(*expected));
    }
    zufuzz::printInEveryFormat(LOG_ID_KERNEL, entry);
    return 0;
}
