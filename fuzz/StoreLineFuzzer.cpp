// The host logcat's reading of a log-store line: parseStoreLine on one line, and an entry it
// takes printed in every format. A taken entry, written again as the store writes it, reads
// back the same.

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <string_view>
#include <tuple>

#include "EveryFormat.h"
#include "FuzzRoot.h"
#include "LogStoreLine.h"

namespace {

// The store's escapes, as platform/HostLog.cpp writes them.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out;
}

auto fields(const android::logcat::StoreEntry& e) {
    return std::tie(e.sec, e.nsec, e.pid, e.tid, e.uid, e.priority, e.tag, e.message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    android::logcat::StoreEntry entry;
    if (!android::logcat::parseStoreLine(line, &entry)) return 0;
    if (entry.tag.find('\0') != std::string::npos ||
        entry.message.find('\0') != std::string::npos) {
        zufuzz::finding("a taken store line holds a NUL byte");
    }
    if (entry.nsec < 0 || entry.nsec > 999999999) {
        zufuzz::finding("a taken store line has nanoseconds " + std::to_string(entry.nsec));
    }
    char time[48];
    snprintf(time, sizeof(time), "%lld.%09ld", static_cast<long long>(entry.sec), entry.nsec);
    std::string again =
        std::string(time) + " " + std::to_string(entry.pid) + " " + std::to_string(entry.tid) +
        " " + std::to_string(static_cast<uint32_t>(entry.uid)) + " " +
        std::to_string(entry.priority) + " " + escape(entry.tag) + "\t" + escape(entry.message);
    android::logcat::StoreEntry reread;
    if (!android::logcat::parseStoreLine(again, &reread) || fields(reread) != fields(entry)) {
        zufuzz::finding("the entry written again reads back otherwise: " + again);
    }
    zufuzz::printInEveryFormat(LOG_ID_MAIN, entry);
    return 0;
}
