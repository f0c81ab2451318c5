/*
 * Collects log messages in memory by taking the place of the process's logger. The static callback
 * finds its object through one global pointer, so the capture constructed last gets the lines.
 * Appending and reading share the object's mutex.
 */
#include <android/log.h>
#include <zuhost/LogCapture.h>

#include <atomic>

namespace android {

namespace {
std::atomic<LogCapture*> gCapture{nullptr};
}

LogCapture::LogCapture() {
    // Published before the logger is installed, so the first callback already finds it.
    gCapture.store(this);
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    __android_log_set_logger(&LogCapture::logger);
}

LogCapture::~LogCapture() {
    __android_log_set_logger(__android_log_stderr_logger);
    gCapture.store(nullptr);
}

void LogCapture::logger(const struct __android_logger_data* data, const char* message) {
    if (LogCapture* capture = gCapture.load()) {
        capture->append(data->priority, data->tag != nullptr ? data->tag : "", message);
    }
}

void LogCapture::append(int priority, const char* tag, const char* message) {
    std::lock_guard<std::mutex> lock(mMutex);
    mLines.push_back({priority, tag, message});
}

std::vector<CapturedLine> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLines;
}

std::vector<std::string> LogCapture::messages() const {
    std::vector<std::string> out;
    // lines() locks the mutex itself and returns a copy, so this method must not hold the lock.
    for (const CapturedLine& line : lines()) out.push_back(line.message);
    return out;
}

bool LogCapture::contains(const std::string& message) const {
    for (const CapturedLine& line : lines()) {
        // The whole message must match; a substring does not count.
        if (line.message == message) return true;
    }
    return false;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mLines.clear();
}

}  // namespace android
