// The wire side of IZuDiagnoseServer: its descriptor, the stub that unpacks each call and the
// proxy that packs it. Layout of a request: the interface token, then the arguments in the
// declared order; of a reply: the operation's int32 status.

#define LOG_TAG "ZuDiagnoseService"

#include <binder/IPCThreadState.h>
#include <log/log.h>
#include <zudiagnose/IZuDiagnoseServer.h>

namespace android {

namespace {

// The arguments of each call in declared order, by code - FIRST_CALL_TRANSACTION:
// 'i' an int32 (type, count), 's' a C string (desc, mask).
constexpr const char* kCallShapes[] = {
    "ii",   // addIssueCount(type, count)
    "ii",   // setIssueNumber(type, count)
    "is",   // writeDiagData(type, desc)
    "isi",  // setDiagData(type, desc, count)
    "i",    // saveDiagLog(type)
    "is",   // saveQxdmLog(type, mask)
    "i",    // readDiagData(type)
};
constexpr uint32_t kCallCount = sizeof(kCallShapes) / sizeof(kCallShapes[0]);

struct CallArgs {
    int32_t ints[2] = {0, 0};  // in order of appearance
    const char* text = nullptr;
};

const char* statusName(status_t status) {
    switch (status) {
        case BAD_TYPE:
            return "BAD_TYPE";
        case BAD_VALUE:
            return "BAD_VALUE";
        case NOT_ENOUGH_DATA:
            return "NOT_ENOUGH_DATA";
        case UNEXPECTED_NULL:
            return "UNEXPECTED_NULL";
        case UNKNOWN_TRANSACTION:
            return "UNKNOWN_TRANSACTION";
        default:
            return "error";
    }
}

// Reads exactly the arguments of |shape| and then expects the end of the data.
status_t unpackArgs(const Parcel& data, const char* shape, CallArgs* args) {
    size_t ints = 0;
    for (const char* kind = shape; *kind != '\0'; ++kind) {
        status_t status;
        if (*kind == 'i') {
            status = data.readInt32(&args->ints[ints++]);
        } else {
            status = data.readCString(&args->text);
            // The operations take a valid text, never a null pointer.
            if (status == NO_ERROR && args->text == nullptr) status = UNEXPECTED_NULL;
        }
        if (status != NO_ERROR) return status;
    }
    return data.dataAvail() == 0 ? NO_ERROR : BAD_VALUE;
}

status_t refuse(uint32_t code, status_t error) {
    ALOGW("%s: transaction %u from pid %d refused: %s", "onTransact", code,
          IPCThreadState::self()->getCallingPid(), statusName(error));
    return error;
}

}  // namespace

const String16 IZuDiagnoseServer::descriptor("android.os.IZuDiagnoseServer");
const String16& IZuDiagnoseServer::getInterfaceDescriptor() const { return descriptor; }
IZuDiagnoseServer::IZuDiagnoseServer() {}
IZuDiagnoseServer::~IZuDiagnoseServer() {}

sp<IZuDiagnoseServer> IZuDiagnoseServer::asInterface(const sp<IBinder>& binder) {
    if (binder == nullptr) return nullptr;
    sp<IInterface> local = binder->queryLocalInterface(descriptor);
    if (local != nullptr) return static_cast<IZuDiagnoseServer*>(local.get());
    return new BpZuDiagnoseServer(binder);
}

status_t BnZuDiagnoseServer::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                        uint32_t flags) {
    if (code < FIRST_CALL_TRANSACTION || code - FIRST_CALL_TRANSACTION >= kCallCount) {
        // The binder's own codes (the dump transaction) are BBinder's; anything else is refused.
        status_t status = BBinder::onTransact(code, data, reply, flags);
        return status == NO_ERROR ? status : refuse(code, status);
    }
    // Every call carries its status back; a one-way call would lose it.
    if ((flags & FLAG_ONEWAY) != 0 || reply == nullptr) return refuse(code, BAD_VALUE);
    if (data.dataAvail() == 0) return refuse(code, NOT_ENOUGH_DATA);
    if (!data.enforceInterface(descriptor)) return refuse(code, BAD_TYPE);
    CallArgs args;
    status_t unpacked = unpackArgs(data, kCallShapes[code - FIRST_CALL_TRANSACTION], &args);
    if (unpacked != NO_ERROR) return refuse(code, unpacked);

    int32_t status = 0;
    switch (code) {
        case ADD_ISSUE_COUNT:
            status = addIssueCount(args.ints[0], args.ints[1]);
            break;
        case SET_ISSUE_NUMBER:
            status = setIssueNumber(args.ints[0], args.ints[1]);
            break;
        case WRITE_DIAG_DATA:
            status = writeDiagData(args.ints[0], args.text);
            break;
        case SET_DIAG_DATA:
            status = setDiagData(args.ints[0], args.text, args.ints[1]);
            break;
        case SAVE_DIAG_LOG:
            status = saveDiagLog(args.ints[0]);
            break;
        case SAVE_QXDM_LOG:
            status = saveQxdmLog(args.ints[0], args.text);
            break;
        case READ_DIAG_DATA:
            status = readDiagData(args.ints[0]);
            break;
    }
    return reply->writeInt32(status);
}

BpZuDiagnoseServer::BpZuDiagnoseServer(const sp<IBinder>& remote)
    : BpInterface<IZuDiagnoseServer>(remote) {}

int32_t BpZuDiagnoseServer::call(uint32_t code, const Parcel& data) {
    Parcel reply;
    status_t status = remote()->transact(code, data, &reply);
    if (status != NO_ERROR) return status;
    int32_t result = 0;
    status = reply.readInt32(&result);
    if (status != NO_ERROR) return status;
    return reply.dataAvail() == 0 ? result : BAD_VALUE;
}

int32_t BpZuDiagnoseServer::addIssueCount(int32_t type, int32_t count) {
    Parcel data;
    data.writeInterfaceToken(descriptor);
    data.writeInt32(type);
    data.writeInt32(count);
    return call(ADD_ISSUE_COUNT, data);
}

int32_t BpZuDiagnoseServer::setIssueNumber(int32_t type, int32_t count) {
    Parcel data;
    data.writeInterfaceToken(descriptor);
    data.writeInt32(type);
    data.writeInt32(count);
    return call(SET_ISSUE_NUMBER, data);
}

int32_t BpZuDiagnoseServer::writeDiagData(int32_t type, const char* desc) {
    Parcel data;
    data.writeInterfaceToken(descriptor);
    data.writeInt32(type);
    data.writeCString(desc);
    return call(WRITE_DIAG_DATA, data);
}

int32_t BpZuDiagnoseServer::setDiagData(int32_t type, const char* desc, int32_t count) {
    Parcel data;
    data.writeInterfaceToken(descriptor);
    data.writeInt32(type);
    data.writeCString(desc);
    data.writeInt32(count);
    return call(SET_DIAG_DATA, data);
}

int32_t BpZuDiagnoseServer::saveDiagLog(int32_t type) {
    Parcel data;
    data.writeInterfaceToken(descriptor);
    data.writeInt32(type);
    return call(SAVE_DIAG_LOG, data);
}

int32_t BpZuDiagnoseServer::saveQxdmLog(int32_t type, const char* mask) {
    Parcel data;
    data.writeInterfaceToken(descriptor);
    data.writeInt32(type);
    data.writeCString(mask);
    return call(SAVE_QXDM_LOG, data);
}

int32_t BpZuDiagnoseServer::readDiagData(int32_t type) {
    Parcel data;
    data.writeInterfaceToken(descriptor);
    data.writeInt32(type);
    return call(READ_DIAG_DATA, data);
}

}  // namespace android
