// The host logcat's reading of a kernel record (/dev/kmsg): parseKmsgRecord on one record, with
// a boot time from the input, and a record it takes printed in every format.

#include <stdint.h>

#include <string>

#include "EveryFormat.h"
#include "FuzzInput.h"
#include "FuzzRoot.h"
#include "KernelLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zufuzz::FuzzInput input(data, size);
    // The wall-clock time of boot, from the host's clocks: never before 1970.
    int64_t bootNs = static_cast<int64_t>(input.number<uint64_t>() % (INT64_MAX / 2));
    std::string record = input.rest();
    android::StoreEntry entry;
    if (!android::logcat::parseKmsgRecord(record, bootNs, &entry)) return 0;
    if (entry.tag != "kernel" || entry.pid != 0 || entry.tid != 0) {
        zufuzz::finding("a kernel record became an entry of tag \"" + entry.tag + "\"");
    }
    if (entry.nsec < 0 || entry.nsec > 999999999) {
        zufuzz::finding("a kernel record has nanoseconds " + std::to_string(entry.nsec));
    }
    zufuzz::printInEveryFormat(LOG_ID_KERNEL, entry);
    return 0;
}
