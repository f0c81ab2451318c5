// A capturing liblog logger for tests: records every line logged in this process.
#pragma once

#include <mutex>
#include <string>
#include <vector>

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
// lines are kept. One at a time per process. Lines logged by forked children are not seen.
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

private:
    static void logger(const struct __android_logger_data* data, const char* message);
    void append(int priority, const char* tag, const char* message);

    mutable std::mutex mMutex;
    std::vector<CapturedLine> mLines;  // guarded by mMutex
};

}  // namespace android
