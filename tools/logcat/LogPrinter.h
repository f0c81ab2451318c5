// Prints entries the way Android's logcat does: liblog's own formatter and filters, and the
// "--------- beginning of <buffer>" line before the first entry of each buffer when more than
// one buffer is read.
#pragma once

#include <log/log_id.h>
#include <log/logprint.h>

#include <string>
#include <vector>

#include <zuhost/LogStoreLine.h>

namespace android {
namespace logcat {

class LogPrinter {
public:
    // |outFd| stays owned by the caller.
    LogPrinter(int outFd, bool dividers);
    ~LogPrinter();
    LogPrinter(const LogPrinter&) = delete;
    LogPrinter& operator=(const LogPrinter&) = delete;

    // Each a format or modifier name; false with |error| naming the first unknown one.
    bool setFormats(const std::vector<std::string>& formats, std::string* error);
    // Each a whitespace-separated list of TAG[:PRIORITY]; false naming the first bad one.
    bool addFilters(const std::vector<std::string>& filters, std::string* error);

    // Prints |entry| of buffer |id| when the filters let it through; false when the output
    // cannot be written.
    bool print(log_id_t id, const StoreEntry& entry);

private:
    bool writeAll(const char* data, size_t length);

    AndroidLogFormat* mFormat;
    int mOutFd;
    bool mDividers;
    bool mStarted[LOG_ID_MAX] = {};
};

}  // namespace logcat
}  // namespace android
