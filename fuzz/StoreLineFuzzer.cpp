// The host logcat's reading of a log-store line: parseStoreLine on one line, and an entry it
// takes printed in every format. A taken entry's texts must be what unescaping its fields gives.

#include <stdint.h>

#include <string>
#include <string_view>

#include "EveryFormat.h"
#include "FuzzRoot.h"
#include "LogStoreLine.h"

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
    // Escapes undone once are stable: unescaping plain text changes nothing.
    if (entry.message.find('\\') == std::string::npos &&
        android::logcat::unescapeStoreText(entry.message) != entry.message) {
        zufuzz::finding("unescaping text without a backslash changed it");
    }
    zufuzz::printInEveryFormat(LOG_ID_MAIN, entry);
    return 0;
}
