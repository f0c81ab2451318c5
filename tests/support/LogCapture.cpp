/*
 * Routes the process's log lines into the current LogCapture, or into a file when they come from a
 * forked child. The constructor registers the object and installs logger(), which appends to the
 * object's list under two locks; lines() hands out a copy, and messages() and contains() work on
 * such a copy. A child can't reach the parent's list, so it appends to dev/log/children under the
 * device root, and childLines() parses that file.
 */
#include "support/LogCapture.h"

#include <android/log.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/LogStoreLine.h>

#include <atomic>
#include <fstream>

namespace android {

namespace {

// The capture in force; changed and used under gCaptureMutex so a line logged by another thread
// while the capture goes away never reaches freed memory.
std::mutex gCaptureMutex;
LogCapture* gCapture = nullptr;  // guarded by gCaptureMutex
std::atomic<bool> gInForkedChild{false};

void markForkedChild() { gInForkedChild.store(true); }

// Only fixed buffers and plain system calls: safe in a child forked from a threaded process.
// A child line is "<priority>\t<tag>\t<message>", tag and message escaped as in the log store.
void writeChildLine(int priority, const char* tag, const char* message) {
    const char* root = getenv("ZUDIAGNOSE_ROOT");
    if (root == nullptr) return;
    char path[4096];
    // A root too long for the buffer drops the line, so a truncated path is never opened.
    if (snprintf(path, sizeof(path), "%s/dev/log/children", root) >= (int)sizeof(path)) return;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[8192];
    char* end = line + sizeof(line) - 1;
    char* out = line + snprintf(line, sizeof(line), "%d\t", priority);
    out = appendEscapedStoreText(out, end, tag);
    *out++ = '\t';
    out = appendEscapedStoreText(out, end, message);
    *out++ = '\n';
    // One write on an O_APPEND descriptor puts the line at the current end of the file, after what
    // other children wrote.
    ssize_t ignored = write(fd, line, static_cast<size_t>(out - line));
    (void)ignored;
    close(fd);
}

}  // namespace

LogCapture::LogCapture() {
    // The static initialiser runs once per process. Fork handlers can't be unregistered, so
    // otherwise each further capture would add another.
    static const int registered = pthread_atfork(nullptr, nullptr, markForkedChild);
    (void)registered;
    {
        std::lock_guard<std::mutex> lock(gCaptureMutex);
        gCapture = this;
    }
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    __android_log_set_logger(&LogCapture::logger);
}

LogCapture::~LogCapture() {
    std::lock_guard<std::mutex> lock(gCaptureMutex);
    // A newer capture may have taken over; it then stays in force.
    if (gCapture == this) gCapture = nullptr;
}

void LogCapture::logger(const __android_logger_data* data, const char* message) {
    const char* tag = data->tag != nullptr ? data->tag : "";
    // Must come before the locks: a thread that held one at the fork does not exist in the child,
    // which would wait forever.
    if (gInForkedChild.load()) {
        writeChildLine(data->priority, tag, message);
        return;
    }
    std::lock_guard<std::mutex> lock(gCaptureMutex);
    if (gCapture == nullptr) return;
    std::lock_guard<std::mutex> lines(gCapture->mMutex);
    gCapture->mLines.push_back({data->priority, tag, message});
}

std::vector<CapturedLine> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLines;
}

std::vector<std::string> LogCapture::messages() const {
    std::vector<std::string> out;
    for (const CapturedLine& line : lines()) out.push_back(line.message);
    return out;
}

bool LogCapture::contains(const std::string& message) const {
    for (const CapturedLine& line : lines()) {
        if (line.message == message) return true;
    }
    return false;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mLines.clear();
}

std::vector<CapturedLine> LogCapture::childLines() {
    std::vector<CapturedLine> out;
    std::ifstream in(devicePath("/dev/log/children"));
    std::string line;
    while (std::getline(in, line)) {
        // For priority 4, tag a and message b the tabs stand at 1 and 3, and the parts are
        // substr(0, 1), substr(2, 1) and substr(4).
        size_t first = line.find('\t');
        size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos) continue;
        out.push_back({atoi(line.substr(0, first).c_str()),
                       unescapeStoreText(line.substr(first + 1, second - first - 1)),
                       unescapeStoreText(line.substr(second + 1))});
    }
    return out;
}

}  // namespace android
