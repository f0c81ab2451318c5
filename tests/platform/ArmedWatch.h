// Whether a property waiter of this process has begun to wait: WaitForProperty and
// takeControlRequest hold an inotify descriptor only while they wait, and arm it before they
// look at the store, so a write made once it is open is one the waiter must see.
#pragma once

#include <android-base/file.h>

#include <filesystem>
#include <string>

namespace android {
namespace testing {

inline bool holdsInotifyWatch() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::string target;
        if (base::Readlink(entry.path().string(), &target) && target == "anon_inode:inotify") {
            return true;
        }
    }
    return false;
}

}  // namespace testing
}  // namespace android
