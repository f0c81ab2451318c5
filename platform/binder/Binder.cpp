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

status_t BBinder::dump(int, const Vector<String16>&) { return NO_ERROR; }

status_t BBinder::onTransact(uint32_t code, const Parcel& data, Parcel*, uint32_t) {
    if (code != DUMP_TRANSACTION) return UNKNOWN_TRANSACTION;
    int fd = data.readFileDescriptor();
    int32_t argc = 0;
    if (fd < 0 || data.readInt32(&argc) != NO_ERROR || argc < 0) return BAD_VALUE;
    // Every argument takes at least 8 bytes of the message, so argc is bounded by its size.
    if (static_cast<size_t>(argc) > data.dataAvail() / 8) return BAD_VALUE;
    Vector<String16> args;
    for (int32_t i = 0; i < argc; ++i) {
        String16 arg;
        if (data.readString16(&arg) != NO_ERROR) return BAD_VALUE;
        args.add(arg);
    }
    if (data.dataAvail() != 0) return BAD_VALUE;
    return dump(fd, args);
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
