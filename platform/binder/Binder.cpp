// Placeholder until the in-process binder lands.
#include <binder/Binder.h>
#include <binder/IInterface.h>
#include <binder/Parcel.h>

namespace android {

IBinder::IBinder() {}
IBinder::~IBinder() {}
sp<IInterface> IBinder::queryLocalInterface(const String16&) { return nullptr; }
BBinder* IBinder::localBinder() { return nullptr; }

BBinder::BBinder() {}
BBinder::~BBinder() {}
const String16& BBinder::getInterfaceDescriptor() const {
    static const String16 empty;
    return empty;
}
status_t BBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    return onTransact(code, data, reply, flags);
}
BBinder* BBinder::localBinder() { return this; }
status_t BBinder::onTransact(uint32_t, const Parcel&, Parcel*, uint32_t) {
    return UNKNOWN_TRANSACTION;
}

IInterface::IInterface() {}
IInterface::~IInterface() {}

}  // namespace android
