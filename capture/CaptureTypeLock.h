// Keeps two capture children of one issue type from working on the same files at once.
//
// The lock is an exclusive flock(2) on the type's log directory, held by the child from before
// its first rotation until it ends (the kernel drops it when the child exits, however it ends).
// A directory that does not exist yet cannot be locked, so its creation runs under a second
// flock on the directory above the log root, which always exists: the child that creates the
// type's directory takes the directory's lock before it lets the others look.
#pragma once

#include <functional>
#include <string>

namespace android {

class CaptureTypeLock {
public:
    // |guardDir| and |typeDir| are device paths (joined with the device root here).
    CaptureTypeLock(const std::string& guardDir, const std::string& typeDir);
    ~CaptureTypeLock();
    CaptureTypeLock(const CaptureTypeLock&) = delete;
    CaptureTypeLock& operator=(const CaptureTypeLock&) = delete;

    // Waits until no other holder of this type's lock is left. When the type's directory does
    // not exist yet, runs |createDirs| (which is to create it) under the guard, then locks the
    // new directory. Returns true when |createDirs| was run. A lock that cannot be taken is
    // logged and the capture goes on without it.
    bool acquire(const std::function<void()>& createDirs);

private:
    int openDirectory(const std::string& hostPath);
    void lockOrWarn(int fd, const std::string& hostPath);

    const std::string mGuardDir;  // host path
    const std::string mTypeDir;   // host path
    int mTypeFd = -1;
};

}  // namespace android
