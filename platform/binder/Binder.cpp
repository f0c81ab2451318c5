// The in-process binder classes: IBinder, BBinder and IInterface.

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
    // The stub reads from the start, whoever filled the parcel and wherever they left it.
    data.setDataPosition(0);
    status_t status = onTransact(code, data, reply, flags);
    if (reply != nullptr) reply->setDataPosition(0);
    return status;
}

BBinder* BBinder::localBinder() { return this; }

status_t BBinder::onTransact(uint32_t, const Parcel&, Parcel*, uint32_t) {
    return UNKNOWN_TRANSACTION;
}

IInterface::IInterface() {}
IInterface::~IInterface() {}

sp<IBinder> IInterface::asBinder(const IInterface* iface) {
    if (iface == nullptr) return nullptr;
    return const_cast<IInterface*>(iface)->onAsBinder();
}

sp<IBinder> IInterface::asBinder(const sp<IInterface>& iface) { return asBinder(iface.get()); }

BpRefBase::BpRefBase(const sp<IBinder>& remote) : mRemote(remote) {}
BpRefBase::~BpRefBase() {}

}  // namespace android
