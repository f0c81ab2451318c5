/*
 * Grants or refuses by uid alone: the calling-permission overloads take the caller's identity from
 * the current thread's IPCThreadState and pass it to checkPermission, which decides.
 */
#include <binder/IPCThreadState.h>
#include <binder/PermissionCache.h>
#include <private/android_filesystem_config.h>
#include <zuhost/SystemUser.h>

namespace android {

bool PermissionCache::checkCallingPermission(const String16& permission) {
    int32_t pid = 0, uid = 0;
    return checkCallingPermission(permission, &pid, &uid);
}

bool PermissionCache::checkCallingPermission(const String16& permission, int32_t* outPid,
                                             int32_t* outUid) {
    // Both outputs are written before the check, so they are set on refusal too.
    IPCThreadState* self = IPCThreadState::self();
    *outPid = self->getCallingPid();
    *outUid = static_cast<int32_t>(self->getCallingUid());
    return checkPermission(permission, self->getCallingPid(), self->getCallingUid());
}

bool PermissionCache::checkPermission(const String16&, pid_t, uid_t uid) {
    // The same uid gets the same answer for every permission name.
    return uid == AID_ROOT || uid == systemUid() || uid == AID_SHELL;
}

}  // namespace android
