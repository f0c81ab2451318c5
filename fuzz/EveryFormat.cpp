/*
 * Prints the one entry once for each list in a fixed table of formats, through a new LogPrinter
 * each time so that no modifier carries over, and ends the process through finding() when a
 * format, a filter or the print fails.
 */
#include "EveryFormat.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FuzzRoot.h"
#include "LogPrinter.h"

namespace zufuzz {

namespace {

// Each format alone, then each modifier on the default threadtime.
const std::vector<std::vector<std::string>> kFormats = {
    {"brief"},
    {"process"},
    {"tag"},
    {"thread"},
    {"raw"},
    {"time"},
    {"threadtime"},
    {"long"},
    {"color"},
    {"usec"},
    {"nsec"},
    {"printable"},
    {"year"},
    {"zone"},
    {"epoch"},
    {"monotonic"},
    {"uid"},
    {"descriptive"},
    {"long", "printable", "usec", "uid"},
};

// Opened on the first call and shared by the later ones; nothing here closes it.
int nullFd() {
    static int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) finding("cannot open /dev/null");
    return fd;
}

}  // namespace

void printInEveryFormat(log_id_t buffer, const android::StoreEntry& entry) {
    for (const auto& formats : kFormats) {
        android::logcat::LogPrinter printer(nullFd(), true);
        std::string error;
        if (!printer.setFormats(formats, &error)) finding("format refused: " + error);
        if (!printer.addFilters({"*:V"}, &error)) finding("filter refused: " + error);
        // Only kFailed is a finding; other results are accepted.
        if (printer.print(buffer, entry) == android::logcat::LogPrinter::Printed::kFailed)
            finding("printing to /dev/null failed");
    }
}

}  // namespace zufuzz
