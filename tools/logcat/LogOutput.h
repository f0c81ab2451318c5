// Where the host logcat writes: standard output, or -f FILE, rotated as logcat rotates it
// (-r KB, -n COUNT): when FILE reaches KB kilobytes, FILE.COUNT-1 becomes FILE.COUNT, ...,
// FILE becomes FILE.1, and a new FILE is begun.
#pragma once

#include <stddef.h>

#include <string>

namespace android {
namespace logcat {

class LogOutput {
public:
    // Writes to |fd|, which stays the caller's.
    explicit LogOutput(int fd) : mFd(fd) {}
    ~LogOutput();
    LogOutput(const LogOutput&) = delete;
    LogOutput& operator=(const LogOutput&) = delete;

    // Writes to |path| instead (appending, mode 0640, never through a link), rotating it at
    // |rotateKb| kilobytes (0: never) into |rotateCount| older files. False with |error|.
    bool openFile(const std::string& path, size_t rotateKb, size_t rotateCount, std::string* error);

    // Writes all of |data|; false when it cannot. Rotates first when the file is full.
    bool write(const char* data, size_t length);

private:
    bool rotate();

    int mFd;
    bool mOwned = false;
    std::string mPath;
    size_t mLimit = 0;  // bytes; 0 never rotates
    size_t mCount = 0;
    size_t mSize = 0;  // of the current file
};

}  // namespace logcat
}  // namespace android
