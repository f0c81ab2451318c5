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
//
// Each request holds the interface token, then the arguments in their declared order (int32
// for type, count; C string for desc, mask) and nothing more; the reply holds the operation's
// int32 status. A request that is two-way only in name (FLAG_ONEWAY, no reply parcel), has an
// unknown code, a wrong or missing token, a wrong, missing, null or malformed argument, or
// bytes after the last argument is refused with an error (UNKNOWN_TRANSACTION, BAD_TYPE,
// NOT_ENOUGH_DATA, UNEXPECTED_NULL, BAD_VALUE) and never reaches an operation. The binder's
// own DUMP_TRANSACTION goes to BBinder, which calls dump. May run on several threads at once.
class BnZuDiagnoseServer : public BnInterface<IZuDiagnoseServer> {
public:
    virtual status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                uint32_t flags = 0);
};

// The proxy: each operation is one two-way transaction on the remote binder. It returns the
// operation's status (0 or -1), or, when the call could not be made or its reply was
// malformed, the transport's error (a status_t below -1, e.g. DEAD_OBJECT), so a caller can
// tell the two apart.
class BpZuDiagnoseServer : public BpInterface<IZuDiagnoseServer> {
public:
    explicit BpZuDiagnoseServer(const sp<IBinder>& remote);

    int32_t addIssueCount(int32_t type, int32_t count) override;
    int32_t setIssueNumber(int32_t type, int32_t count) override;
    int32_t writeDiagData(int32_t type, const char* desc) override;
    int32_t setDiagData(int32_t type, const char* desc, int32_t count) override;
    int32_t saveDiagLog(int32_t type) override;
    int32_t saveQxdmLog(int32_t type, const char* mask) override;
    int32_t readDiagData(int32_t type) override;

private:
    // Sends |data| (token and arguments already written) as |code|; the status from the reply.
    int32_t call(uint32_t code, const Parcel& data);
};

}  // namespace android
