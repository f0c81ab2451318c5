// Prints entries the way Android's logcat does: liblog's own formatter and filters, the
// "--------- beginning of <buffer>" line before the first entry of each buffer when more than
// one buffer is read (or -D is given), and with -D "--------- switch to <buffer>" where the
// buffer of the printed entries changes. With -v monotonic the time is seconds since boot.
#pragma once

#include <log/log_id.h>
#include <log/logprint.h>
#include <zuhost/LogStoreLine.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "LogOutput.h"

namespace android {
namespace logcat {

class LogPrinter {
public:
    // |output| stays owned by the caller. |dividers|: the "beginning of" lines; |everyDivider|:
    // also the "switch to" lines.
    LogPrinter(LogOutput* output, bool dividers, bool everyDivider = false);
    // Prints to |outFd|, which stays the caller's.
    LogPrinter(int outFd, bool dividers);
    ~LogPrinter();
    LogPrinter(const LogPrinter&) = delete;
    LogPrinter& operator=(const LogPrinter&) = delete;

    // Each a format or modifier name; false with |error| naming the first unknown one.
    bool setFormats(const std::vector<std::string>& formats, std::string* error);
    // Each a whitespace-separated list of TAG[:PRIORITY]; false naming the first bad one.
    bool addFilters(const std::vector<std::string>& filters, std::string* error);

    // Only messages that |regex| (ECMAScript, checked by the caller) finds a match in; with
    // |printAnyway| (--print) the others are printed too, as kPrintedUnmatched.
    void setRegex(const std::string& regex, bool printAnyway = false);

    enum class Printed { kPrinted, kPrintedUnmatched, kFiltered, kFailed };
    // Prints |entry| of buffer |id| when the filters let it through; kFailed when the output
    // cannot be written.
    Printed print(log_id_t id, const StoreEntry& entry);

private:
    bool writeAll(const char* data, size_t length);
    bool divide(log_id_t id);

    AndroidLogFormat* mFormat;
    std::unique_ptr<LogOutput> mOwnOutput;  // for the descriptor form
    LogOutput* mOutput;
    bool mHasRegex = false;
    bool mPrintAnyway = false;
    std::regex mRegex;
    bool mDividers;
    bool mEveryDivider;
    bool mMonotonic = false;  // -v monotonic: times since boot
    int64_t mBootNs = 0;      // the wall-clock time of boot, for mMonotonic
    bool mStarted[LOG_ID_MAX] = {};
    log_id_t mLastPrinted = LOG_ID_MAX;
};

}  // namespace logcat
}  // namespace android
