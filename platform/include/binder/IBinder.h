// Host stand-in for libbinder's IBinder: the same class and roles, without the kernel driver.
#pragma once

#include <stdint.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <utils/String16.h>
#include <utils/Vector.h>

// libbinder's four-character transaction codes.
#ifndef B_PACK_CHARS
#define B_PACK_CHARS(c1, c2, c3, c4) (((c1) << 24) | ((c2) << 16) | ((c3) << 8) | (c4))
#endif

namespace android {

class BBinder;
class IInterface;
class Parcel;

class IBinder : public virtual RefBase {
public:
    enum {
        FIRST_CALL_TRANSACTION = 0x00000001,
        LAST_CALL_TRANSACTION = 0x00ffffff,
        // dumpsys: a descriptor to write to, then int32 argc and argc String16 arguments.
        DUMP_TRANSACTION = B_PACK_CHARS('_', 'D', 'M', 'P'),
        FLAG_ONEWAY = 0x00000001,
    };

    IBinder();

    // Answers the local interface object when this binder lives in this process and
    // implements |descriptor|, null otherwise.
    virtual sp<IInterface> queryLocalInterface(const String16& descriptor);
    virtual const String16& getInterfaceDescriptor() const = 0;
    // Writes the object's state as text to |fd| (dumpsys NAME ARGS...); the caller keeps |fd|.
    // Pure, as in libbinder: every binder says what its dump is.
    virtual status_t dump(int fd, const Vector<String16>& args) = 0;
    // Delivers one transaction; may be called on any thread, several at once.
    virtual status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                              uint32_t flags = 0) = 0;
    virtual BBinder* localBinder();

protected:
    virtual ~IBinder();
};

}  // namespace android
