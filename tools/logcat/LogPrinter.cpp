#include "LogPrinter.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KernelLog.h"
#include "LogcatOptions.h"

namespace android {
namespace logcat {

LogPrinter::LogPrinter(LogOutput* output, bool dividers, bool everyDivider)
    : mFormat(android_log_format_new()),
      mOutput(output),
      mDividers(dividers),
      mEveryDivider(everyDivider) {
    android_log_setPrintFormat(mFormat, FORMAT_THREADTIME);
}

// Delegates without an output and fills it in afterwards; mOutput then points at the object
// mOwnOutput keeps alive.
LogPrinter::LogPrinter(int outFd, bool dividers) : LogPrinter(nullptr, dividers) {
    mOwnOutput = std::make_unique<LogOutput>(outFd);
    mOutput = mOwnOutput.get();
}

LogPrinter::~LogPrinter() { android_log_format_free(mFormat); }

namespace {

constexpr const char* kFormatNames[] = {
    "brief", "process", "tag",       "thread", "raw",         "time",      "threadtime",
    "long",  "color",   "colour",    "usec",   "nsec",        "printable", "year",
    "zone",  "epoch",   "monotonic", "uid",    "descriptive",
};

// liblog takes any other word for a time zone name; glibc accepts every word as one, so only a
// zone the system knows is let through, as on a device.
bool isKnownFormat(const std::string& name) {
    for (const char* known : kFormatNames) {
        if (name == known) return true;
    }
    // The name is appended to a directory, so an absolute path or one containing ".." is refused;
    // "Europe/Berlin" passes where that zone file exists.
    struct stat st;
    return !name.empty() && name.find("..") == std::string::npos && name[0] != '/' &&
           stat(("/usr/share/zoneinfo/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool LogPrinter::setFormats(const std::vector<std::string>& formats, std::string* error) {
    for (const std::string& name : formats) {
        AndroidLogPrintFormat format =
            isKnownFormat(name) ? android_log_formatFromString(name.c_str()) : FORMAT_OFF;
        if (format == FORMAT_OFF) {
            *error = "unknown format '" + name + "'";
            return false;
        }
        android_log_setPrintFormat(mFormat, format);
        if (format == FORMAT_MODIFIER_MONOTONIC) {
            mMonotonic = true;
            mBootNs = bootRealtimeNs();
        }
    }
    return true;
}

bool LogPrinter::addFilters(const std::vector<std::string>& filters, std::string* error) {
    for (const std::string& filter : filters) {
        if (android_log_addFilterString(mFormat, filter.c_str()) < 0) {
            *error = "invalid filter expression '" + filter + "'";
            return false;
        }
    }
    return true;
}

bool LogPrinter::writeAll(const char* data, size_t length) { return mOutput->write(data, length); }

void LogPrinter::setRegex(const std::string& regex, bool printAnyway) {
    mHasRegex = !regex.empty();
    mPrintAnyway = printAnyway;
    if (mHasRegex) mRegex = std::regex(regex, std::regex::ECMAScript);
}

bool LogPrinter::divide(log_id_t id) {
    char divider[64];
    int length = snprintf(divider, sizeof(divider), "--------- %s %s\n",
                          mStarted[id] ? "switch to" : "beginning of", bufferName(id));
    mStarted[id] = true;
    mLastPrinted = id;
    return writeAll(divider, static_cast<size_t>(length));
}

LogPrinter::Printed LogPrinter::print(log_id_t id, const StoreEntry& entry) {
    if (id < 0 || id >= LOG_ID_MAX) return Printed::kFiltered;
    // logcat announces a buffer when it first reads from it, whether or not the entry passes.
    if (!mStarted[id]) {
        if (mDividers && !divide(id)) return Printed::kFailed;
        mStarted[id] = true;
    }
    auto priority = static_cast<android_LogPriority>(entry.priority);
    if (!android_log_shouldPrintLine(mFormat, entry.tag.c_str(), priority)) {
        return Printed::kFiltered;
    }
    bool matched = !mHasRegex || std::regex_search(entry.message, mRegex);
    if (!matched && !mPrintAnyway) return Printed::kFiltered;
    if (mEveryDivider && mLastPrinted != LOG_ID_MAX && mLastPrinted != id && !divide(id)) {
        return Printed::kFailed;
    }
    mLastPrinted = id;
    AndroidLogEntry line = {};
    line.tv_sec = entry.sec;
    line.tv_nsec = entry.nsec;
    if (mMonotonic) {
        // liblog's host build leaves the wall-clock time as it is; logcat prints the time since
        // boot, and so does this (an entry from before this boot shows as 0).
        // In seconds and nanoseconds apart: a time far in the future has more nanoseconds
        // than 64 bits hold.
        int64_t seconds = static_cast<int64_t>(entry.sec) - mBootNs / 1000000000;
        int64_t nanoseconds = static_cast<int64_t>(entry.nsec) - mBootNs % 1000000000;
        if (nanoseconds < 0) {
            nanoseconds += 1000000000;
            --seconds;
        }
        if (seconds < 0) seconds = nanoseconds = 0;
        line.tv_sec = static_cast<time_t>(seconds);
        line.tv_nsec = static_cast<long>(nanoseconds);
    }
    line.priority = priority;
    line.uid = entry.uid;
    line.pid = entry.pid;
    line.tid = entry.tid;
    line.tag = entry.tag.c_str();
    line.tagLen = entry.tag.size();
    line.message = entry.message.c_str();
    line.messageLen = entry.message.size();
    char buffer[1024];
    size_t length = 0;
    char* text = android_log_formatLogLine(mFormat, buffer, sizeof(buffer), &line, &length);
    if (text == nullptr) return Printed::kFiltered;  // out of memory for this line: leave it out
    bool written = writeAll(text, length);
    if (text != buffer) free(text);
    if (!written) return Printed::kFailed;
    return matched ? Printed::kPrinted : Printed::kPrintedUnmatched;
}

}  // namespace logcat
}  // namespace android
