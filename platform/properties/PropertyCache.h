// A process-wide cache of property values that is never stale: every write that completed
// before a read started, in any thread or process, is seen by that read.
//
// A value is kept per (device root, key) and stays valid while inotify reports no change on
// the way to it. The store's directory is watched for every change of its files, and each
// directory from "/" down to it for a change of the next step's name, so a renamed, removed or
// recreated directory counts as well; a mount or unmount anywhere (seen on /proc/self/mountinfo)
// drops everything. The kernel queues an inotify event before rename(2), write(2) or unlink(2)
// returns, so one poll(2) at the start of a read tells whether anything changed.
//
// Read as before, without the cache: a root that is relative or holds "." or "..", a path
// through a symbolic link, a directory that cannot be watched, and keys whose file is not a
// regular file of one link (the file is then read, and any error logged, at every call).
// Not seen: a file changed in place through a hard link made later in another directory or
// through a shared mapping, and a new mode of a directory on the way (it changes only who may
// read); the store itself never does either.
#pragma once

#include <optional>
#include <string>

namespace android {
namespace hostprops {

// What readSmallFile(root + deviceDir + "/" + key, kValueMax) answers now. |key| must be a
// valid key. May be called from any thread; a child forked while another thread reads starts
// with an empty cache of its own.
std::optional<std::string> readCachedProperty(const std::string& root, const char* deviceDir,
                                              const std::string& key);

// As readCachedProperty, but read from the file past any value kept, which it then replaces.
// For a caller whose own watch has reported a change to |key|: the kernel tells each watch of a
// change in turn, after the change is made, so the cache's watch may not have it yet.
std::optional<std::string> rereadCachedProperty(const std::string& root, const char* deviceDir,
                                                const std::string& key);

}  // namespace hostprops
}  // namespace android
