// The host logcat's reading of a log-store line: parseStoreLine on one line, and an entry it
// takes printed in every format. A taken entry, written again as the store writes it, reads
// back the same.

#include <stdint.h>
#include <stdio.h>
#include <zuhost/LogStoreLine.h>

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "EveryFormat.h"
#include "FuzzRoot.h"

namespace {

auto fields(const android::StoreEntry& e) {
    return std::tie(e.sec, e.nsec, e.pid, e.tid, e.uid, e.priority, e.tag, e.message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    android::StoreEntry entry;
    if (!android::parseStoreLine(line, &entry)) return 0;
    if (entry.tag.find('\0') != std::string::npos ||
        entry.message.find('\0') != std::string::npos) {
        zufuzz::finding("a taken store line holds a NUL byte");
    }
    if (entry.nsec < 0 || entry.nsec > 999999999) {
        zufuzz::finding("a taken store line has nanoseconds " + std::to_string(entry.nsec));
    }
    // Escaping at most doubles the text, so the line written again is never cut.
    std::vector<char> written(2 * size + 128);
    size_t length = android::formatStoreLine(
        written.data(), written.size(), timespec{entry.sec, entry.nsec}, entry.pid, entry.tid,
        static_cast<uint32_t>(entry.uid), entry.priority, entry.tag.c_str(), entry.message.c_str());
    std::string again(written.data(), length - 1);  // without the newline
    android::StoreEntry reread;
    if (!android::parseStoreLine(again, &reread) || fields(reread) != fields(entry)) {
        zufuzz::finding("the entry written again reads back otherwise: " + again);
    }
    zufuzz::printInEveryFormat(LOG_ID_MAIN, entry);
    return 0;
}
