// Host stand-in for libbinder's BBinder: a local object that receives transactions.
#pragma once

#include <binder/IBinder.h>

namespace android {

class BBinder : public IBinder {
public:
    BBinder();

    const String16& getInterfaceDescriptor() const override;
    // Writes nothing: an object with a state to show overrides it. NO_ERROR.
    status_t dump(int fd, const Vector<String16>& args) override;
    // Dispatches to onTransact on the calling thread, as the binder driver's thread pool does.
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) final;
    BBinder* localBinder() override;

protected:
    ~BBinder() override;
    // Answers DUMP_TRANSACTION by calling dump with the descriptor and arguments it carries
    // (BAD_VALUE when they are malformed); UNKNOWN_TRANSACTION for every other code.
    virtual status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                uint32_t flags = 0);
};

}  // namespace android
