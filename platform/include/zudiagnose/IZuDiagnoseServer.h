// The remote interface of the diagnosis service (libzudiagnose).
//
// The seven operations are transaction codes FIRST_CALL_TRANSACTION + 0 ... + 6 in their
// declared order; every call is two-way and carries the operation's status back.
#pragma once

#include <binder/IInterface.h>
#include <binder/Parcel.h>

namespace android {

class IZuDiagnoseServer : public IInterface {
public:
    static const String16 descriptor;
    static sp<IZuDiagnoseServer> asInterface(const sp<IBinder>& binder);
    virtual const String16& getInterfaceDescriptor() const;
    IZuDiagnoseServer();
    virtual ~IZuDiagnoseServer();

    virtual int32_t addIssueCount(int32_t type, int32_t count) = 0;
    virtual int32_t setIssueNumber(int32_t type, int32_t count) = 0;
    virtual int32_t writeDiagData(int32_t type, const char* desc) = 0;
    virtual int32_t setDiagData(int32_t type, const char* desc, int32_t count) = 0;
    virtual int32_t saveDiagLog(int32_t type) = 0;
    virtual int32_t saveQxdmLog(int32_t type, const char* mask) = 0;
    virtual int32_t readDiagData(int32_t type) = 0;

    enum {
        ADD_ISSUE_COUNT = IBinder::FIRST_CALL_TRANSACTION,
        SET_ISSUE_NUMBER,
        WRITE_DIAG_DATA,
        SET_DIAG_DATA,
        SAVE_DIAG_LOG,
        SAVE_QXDM_LOG,
        READ_DIAG_DATA,
    };
};

// The native stub: unpacks each transaction and calls the operation of the same position.
class BnZuDiagnoseServer : public BnInterface<IZuDiagnoseServer> {
public:
    virtual status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                uint32_t flags = 0);
};

}  // namespace android
