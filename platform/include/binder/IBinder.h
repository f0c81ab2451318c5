// Host stand-in for libbinder's IBinder: the same class and roles, without the kernel driver.
#pragma once

#include <stdint.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <utils/String16.h>

namespace android {

class BBinder;
class IInterface;
class Parcel;

class IBinder : public virtual RefBase {
public:
    enum {
        FIRST_CALL_TRANSACTION = 0x00000001,
        LAST_CALL_TRANSACTION = 0x00ffffff,
        FLAG_ONEWAY = 0x00000001,
    };

    IBinder();

    // Answers the local interface object when this binder lives in this process and
    // implements |descriptor|, null otherwise.
    virtual sp<IInterface> queryLocalInterface(const String16& descriptor);
    virtual const String16& getInterfaceDescriptor() const = 0;
    // Delivers one transaction; may be called on any thread, several at once.
    virtual status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                              uint32_t flags = 0) = 0;
    virtual BBinder* localBinder();

protected:
    virtual ~IBinder();
};

}  // namespace android
