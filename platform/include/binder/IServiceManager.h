// Host stand-in for libbinder's service manager. On the host a service published as NAME
// listens on R/dev/socket/NAME (SOCK_SEQPACKET, mode 0660); looking a name up connects there.
#pragma once

#include <binder/IBinder.h>

namespace android {

class IServiceManager : public virtual RefBase {
public:
    // Publishes |service| under |name|, a plain word (letters, digits, '.', '_', '-'). The
    // binder threads of ProcessState serve it once started. NO_ERROR, BAD_VALUE for a bad
    // name, ALREADY_EXISTS when another live process serves the name, or UNKNOWN_ERROR when
    // the socket could not be made (logged with the path and the system's error).
    virtual status_t addService(const String16& name, const sp<IBinder>& service,
                                bool allowIsolated = false) = 0;
    // A proxy for the service published as |name|, or null at once when nobody serves it;
    // errno then tells why (ENOENT: no socket, ECONNREFUSED: nobody listening). Never waits
    // for a service to appear.
    virtual sp<IBinder> checkService(const String16& name) const = 0;
    // As checkService; kept for code written against libbinder.
    virtual sp<IBinder> getService(const String16& name) const = 0;

protected:
    ~IServiceManager() override {}
};

sp<IServiceManager> defaultServiceManager();

}  // namespace android
