// An inotify watch on one directory, for waiting until a file in it is created, replaced or
// removed. Not shared between threads; every waiter makes its own.
#pragma once

#include <string>

#include "Deadline.h"

namespace android {
namespace hostprops {

class DirectoryWatch {
public:
    enum class Event { Changed, TimedOut, Gone, Error };

    DirectoryWatch() = default;
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    // Starts watching |dir| (dropping any earlier watch). False, with errno set, when inotify
    // cannot be set up or |dir| cannot be watched; the caller decides how to go on.
    bool arm(const std::string& dir);

    // Waits until the file |name| (any file but a dot-file when empty) in the directory appears, is
    // replaced or is removed (Changed), the deadline passes (TimedOut), the directory itself goes
    // away (Gone: arm again), or inotify fails (Error). Events missed by an overflow count as
    // Changed.
    Event wait(const std::string& name, const Deadline& deadline);

private:
    void close();

    int mFd = -1;
    std::string mDir;
};

}  // namespace hostprops
}  // namespace android
