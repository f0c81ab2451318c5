// A capturing liblog logger for tests: records every line logged in this process.
#pragma once

#include <mutex>
#include <string>
#include <vector>

struct __android_logger_data;

namespace android {

struct CapturedLine {
    int priority;
    std::string tag;
    std::string message;
    bool operator==(const CapturedLine& other) const {
        return priority == other.priority && tag == other.tag && message == other.message;
    }
};

// Installs itself as liblog's logger while it lives, with the minimum priority lowered so debug
// lines are kept. One at a time per process; may be called from any thread.
//
// A forked child cannot use the parent's lock or memory safely, so in a child every line goes
// with one write(2) to R/dev/log/children (R read from ZUDIAGNOSE_ROOT in the child); the
// parent reads those lines with childLines().
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedLine> lines() const;
    // Messages only, in order.
    std::vector<std::string> messages() const;
    bool contains(const std::string& message) const;
    void clear();

    // Lines logged by forked children under the current device root, in the order written.
    static std::vector<CapturedLine> childLines();

private:
    static void logger(const __android_logger_data* data, const char* message);

    mutable std::mutex mMutex;
    std::vector<CapturedLine> mLines;  // guarded by mMutex
};

}  // namespace android
