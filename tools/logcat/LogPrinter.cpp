/*
 * Turns store entries into logcat text with liblog's formatter and hands the text to a LogOutput.
 * Formats, filters and the regex are set beforehand and become the state that print() consults: it
 * writes the buffer's divider when one is due, tests tag and priority, then the message, and
 * formats only what passed. Its result tells a printed entry from one held back and from a failed
 * write, so a caller can count printed entries alone.
 */
#include "LogPrinter.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LogcatOptions.h"

namespace android {
namespace logcat {

LogPrinter::LogPrinter(LogOutput* output, bool dividers)
    : mFormat(android_log_format_new()), mOutput(output), mDividers(dividers) {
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
        // Applied one by one to the same format object, so a modifier such as usec adds to the
        // format chosen before it. Names ahead of an unknown one have already taken effect when
        // this returns false.
        android_log_setPrintFormat(mFormat, format);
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

void LogPrinter::setRegex(const std::string& regex) {
    // An empty expression switches the message test off.
    mHasRegex = !regex.empty();
    if (mHasRegex) mRegex = std::regex(regex, std::regex::ECMAScript);
}

LogPrinter::Printed LogPrinter::print(log_id_t id, const StoreEntry& entry) {
    // logcat announces a buffer when it first reads from it, whether or not the entry passes.
    if (id >= 0 && id < LOG_ID_MAX && !mStarted[id]) {
        // Set before the filters are asked, so the divider appears once per buffer even if its
        // first entry is held back.
        mStarted[id] = true;
        if (mDividers) {
            char divider[64];
            // The longest name bufferName() returns has 7 characters, which makes 31 with the text
            // and newline, so the divider is never cut.
            int length =
                snprintf(divider, sizeof(divider), "--------- beginning of %s\n", bufferName(id));
            if (!writeAll(divider, static_cast<size_t>(length))) return Printed::kFailed;
        }
    }
    auto priority = static_cast<android_LogPriority>(entry.priority);
    if (!android_log_shouldPrintLine(mFormat, entry.tag.c_str(), priority)) {
        return Printed::kFiltered;
    }
    if (mHasRegex && !std::regex_search(entry.message, mRegex)) return Printed::kFiltered;
    AndroidLogEntry line = {};
    line.tv_sec = entry.sec;
    line.tv_nsec = entry.nsec;
    line.priority = priority;
    line.uid = entry.uid;
    line.pid = entry.pid;
    line.tid = entry.tid;
    // The line only borrows the entry's strings, which outlive the formatting call below.
    line.tag = entry.tag.c_str();
    line.tagLen = entry.tag.size();
    line.message = entry.message.c_str();
    line.messageLen = entry.message.size();
    char buffer[1024];
    size_t length = 0;
    char* text = android_log_formatLogLine(mFormat, buffer, sizeof(buffer), &line, &length);
    if (text == nullptr) return Printed::kFiltered;  // out of memory for this line: leave it out
    bool written = writeAll(text, length);
    // liblog returns the given buffer when the line fits and memory from malloc when it does not;
    // only the latter is freed.
    if (text != buffer) free(text);
    return written ? Printed::kPrinted : Printed::kFailed;
}

}  // namespace logcat
}  // namespace android
