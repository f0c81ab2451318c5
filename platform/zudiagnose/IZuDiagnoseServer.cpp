// Placeholder until the stub lands.
#include <zudiagnose/IZuDiagnoseServer.h>

namespace android {

const String16 IZuDiagnoseServer::descriptor("android.os.IZuDiagnoseServer");
const String16& IZuDiagnoseServer::getInterfaceDescriptor() const { return descriptor; }
IZuDiagnoseServer::IZuDiagnoseServer() {}
IZuDiagnoseServer::~IZuDiagnoseServer() {}

status_t BnZuDiagnoseServer::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                        uint32_t flags) {
    return BBinder::onTransact(code, data, reply, flags);
}

}  // namespace android
