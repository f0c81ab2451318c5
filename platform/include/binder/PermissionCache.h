// Host stand-in for libbinder's PermissionCache: whether the caller of the current transaction
// holds an Android permission. A host has no permission controller, so the host grants what a
// device grants its privileged users: a permission is held by root, by the user that plays the
// system user (<zuhost/SystemUser.h>) and by the shell user (AID_SHELL, 2000), and by no one
// else.
#pragma once

#include <sys/types.h>
#include <utils/String16.h>

namespace android {

class PermissionCache {
public:
    // The caller of the transaction this thread serves (IPCThreadState's calling identity).
    static bool checkCallingPermission(const String16& permission);
    // The same, also telling the caller's pid and uid.
    static bool checkCallingPermission(const String16& permission, int32_t* outPid,
                                       int32_t* outUid);
    static bool checkPermission(const String16& permission, pid_t pid, uid_t uid);
};

}  // namespace android
