/*
 * Tallies log entries per buffer and renders the tallies as one text. Each added entry is counted
 * three times, in the buffer's total, under its pid and under its tag, so either map's bytes sum
 * to the total. Formatting only reads these counts: first a table with a column per buffer, then
 * the pid and tag tables of each buffer that holds entries.
 */
#include "LogStatistics.h"

#include <stdio.h>

#include <algorithm>

namespace android {
namespace logcat {

namespace {

constexpr size_t kTagWidth = 32;

void add(Usage* usage, size_t bytes) {
    usage->bytes += bytes;
    ++usage->lines;
}

// Text that fills the width is not cut but gets one space, so neighbours never run together,
// though the rest of that row shifts right.
std::string column(const std::string& text, size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string sizeAndCount(const Usage& usage) {
    return std::to_string(usage.bytes) + "/" + std::to_string(usage.lines);
}

// The busiest of |usages|, at most kChattiestLimit, each key written by |name| in the column
// |head| heads.
template <typename Key, typename Name>
std::string chattiest(const std::string& head, const std::map<Key, Usage>& usages, Name name) {
    std::vector<std::pair<Key, Usage>> rows(usages.begin(), usages.end());
    // The rows arrive in the map's ascending key order, and the stable sort keeps that order for
    // equal usage, which puts the smaller key first.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        if (a.second.bytes != b.second.bytes) return a.second.bytes > b.second.bytes;
        return a.second.lines > b.second.lines;
    });
    if (rows.size() > kChattiestLimit) rows.resize(kChattiestLimit);
    char heads[32];
    snprintf(heads, sizeof(heads), "%9s %6s\n", "BYTES", "LINES");
    std::string text = head + heads;
    for (const auto& [key, usage] : rows) {
        char numbers[64];
        snprintf(numbers, sizeof(numbers), "%9zu %6zu\n", usage.bytes, usage.lines);
        text += name(key) + numbers;
    }
    return text;
}

}  // namespace

void BufferStatistics::add(const StoreEntry& entry) {
    // Tag "Zu" with message "hello" counts 1 + 2 + 1 + 5 + 1 = 10 bytes.
    size_t bytes = 1 + entry.tag.size() + 1 + entry.message.size() + 1;
    // Qualified because the member add hides the free function of that name here.
    logcat::add(&mKept, bytes);
    logcat::add(&mPids[entry.pid], bytes);
    logcat::add(&mTags[entry.tag], bytes);
}

std::string formatStatistics(const std::vector<BufferStatistics>& buffers) {
    constexpr size_t kFirst = 9, kWidth = 19;
    std::string names = column("size/num", kFirst), now = column("Now", kFirst),
                rings = column("Ring", kFirst);
    Usage total;
    for (const BufferStatistics& buffer : buffers) {
        names += column(buffer.name(), kWidth);
        now += column(sizeAndCount(buffer.kept()), kWidth);
        rings += column(std::to_string(buffer.ringBytes()), kWidth);
        total.bytes += buffer.kept().bytes;
        total.lines += buffer.kept().lines;
    }
    // The ring row has no total, so its last column's padding is stripped below.
    std::string text = names + "Total\n" + now + sizeAndCount(total) + "\n";
    while (!rings.empty() && rings.back() == ' ') rings.pop_back();
    text += rings + "\n";
    for (const BufferStatistics& buffer : buffers) {
        if (buffer.kept().lines == 0) continue;
        text += "\nChattiest PIDs in " + buffer.name() + " log buffer:\n";
        text += chattiest("  PID", buffer.pids(), [](int32_t pid) {
            // The longest value, -2147483648, takes 11 characters and the NUL.
            char text[16];
            snprintf(text, sizeof(text), "%5d", pid);
            return std::string(text);
        });
        text += "\nChattiest TAGs in " + buffer.name() + " log buffer:\n";
        text += chattiest(column("TAG", kTagWidth), buffer.tags(),
                          [](const std::string& tag) { return column(tag, kTagWidth); });
    }
    return text;
}

}  // namespace logcat
}  // namespace android
