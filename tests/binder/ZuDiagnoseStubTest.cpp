/*
 * Checks both ends of the binder interface inside one process, with a mock behind the stub and a
 * forwarding binder under the proxy. A call runs from the proxy through the forwarding binder,
 * which keeps a copy of the request, into the stub and on to the mock; the status comes back in
 * the reply. Malformed requests go straight to the stub, since the proxy has no way to build them.
 * The mock is strict, so a call that reaches an operation without an expectation fails the test,
 * and expectations have to be set before the call that meets them.
 */
#include <string.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "binder/ZuDiagnoseMock.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace {

using testing::MockZuDiagnoseServer;
using ::testing::Return;
using ::testing::StrEq;
using ::testing::StrictMock;
using Bytes = std::vector<uint8_t>;

// Codes follow the declared order of the operations: kFirst is addIssueCount, kFirst + 4
// saveDiagLog and kFirst + 6 readDiagData, so kFirst + 7 is the first code without an operation.
constexpr uint32_t kFirst = IBinder::FIRST_CALL_TRANSACTION;

// Stands for a binder in another process: only transact, so asInterface has to make a proxy.
class ForwardingBinder : public IBinder {
public:
    explicit ForwardingBinder(const sp<IBinder>& target) : mTarget(target) {}
    const String16& getInterfaceDescriptor() const override {
        return mTarget->getInterfaceDescriptor();
    }
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override {
        // Copied before the failure check, so a request is on record even when mFailWith stops it.
        // A copy is needed because the proxy's parcel may be gone when a test looks.
        mLastRequest.assign(data.data(), data.data() + data.dataSize());
        if (mFailWith != NO_ERROR) return mFailWith;
        status_t status = mTarget->transact(code, data, reply, flags);
        // The extra int goes behind the status the stub wrote. The position then returns to 0
        // because the proxy reads the reply from its start.
        if (mReplyTrailer && reply != nullptr) {
            reply->setDataPosition(reply->dataSize());
            reply->writeInt32(0);
            reply->setDataPosition(0);
        }
        return status;
    }
    status_t dump(int fd, const Vector<String16>& args) override { return mTarget->dump(fd, args); }

    Bytes mLastRequest;
    status_t mFailWith = NO_ERROR;
    bool mReplyTrailer = false;

private:
    sp<IBinder> mTarget;
};

Bytes replyBytes(int32_t status) {
    Parcel reply;
    reply.writeInt32(status);
    return Bytes(reply.data(), reply.data() + reply.dataSize());
}

class ZuDiagnoseStubTest : public testing::DeviceRootTest {
protected:
    // Initialised in declaration order: mRemote wraps the binder of mServer and mProxy is made
    // from mRemote, so these three cannot be reordered.
    sp<StrictMock<MockZuDiagnoseServer>> mServer = new StrictMock<MockZuDiagnoseServer>();
    sp<ForwardingBinder> mRemote = new ForwardingBinder(IInterface::asBinder(mServer));
    sp<IZuDiagnoseServer> mProxy = IZuDiagnoseServer::asInterface(mRemote);
};

// Each operation, called through the proxy, reaches the operation of the same position with
// its arguments, and its status comes back to the caller.
TEST_F(ZuDiagnoseStubTest, EachCodeReachesTheOperationOfItsPosition) {
    ASSERT_NE(mProxy, nullptr);
    // Were the proxy the server object itself, calls would go straight to the mock and pass
    // without a parcel being written.
    ASSERT_NE(mProxy.get(), static_cast<IZuDiagnoseServer*>(mServer.get()));
    struct Case {
        const char* name;
        std::function<void()> expect;
        std::function<int32_t()> call;
        int32_t status;
    } cases[] = {
        {"addIssueCount", [&] { EXPECT_CALL(*mServer, addIssueCount(7, -3)).WillOnce(Return(0)); },
         [&] { return mProxy->addIssueCount(7, -3); }, 0},
        {"setIssueNumber",
         [&] { EXPECT_CALL(*mServer, setIssueNumber(INT32_MIN, INT32_MAX)).WillOnce(Return(0)); },
         [&] { return mProxy->setIssueNumber(INT32_MIN, INT32_MAX); }, 0},
        {"writeDiagData",
         [&] { EXPECT_CALL(*mServer, writeDiagData(12, StrEq("modem down"))).WillOnce(Return(0)); },
         [&] { return mProxy->writeDiagData(12, "modem down"); }, 0},
        {"setDiagData",
         [&] { EXPECT_CALL(*mServer, setDiagData(150, StrEq(""), 9)).WillOnce(Return(0)); },
         [&] { return mProxy->setDiagData(150, "", 9); }, 0},
        {"saveDiagLog", [&] { EXPECT_CALL(*mServer, saveDiagLog(4)).WillOnce(Return(-1)); },
         [&] { return mProxy->saveDiagLog(4); }, -1},
        {"saveQxdmLog",
         [&] { EXPECT_CALL(*mServer, saveQxdmLog(5, StrEq("0x1f"))).WillOnce(Return(-1)); },
         [&] { return mProxy->saveQxdmLog(5, "0x1f"); }, -1},
        {"readDiagData", [&] { EXPECT_CALL(*mServer, readDiagData(-1)).WillOnce(Return(0)); },
         [&] { return mProxy->readDiagData(-1); }, 0},
    };
    // Verifying and clearing after each case ties a missing call to the name in the trace and
    // keeps one case's expectation out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.expect();
        EXPECT_EQ(c.call(), c.status);
        ::testing::Mock::VerifyAndClearExpectations(mServer.get());
    }
}

// The request layout, byte for byte: token, then the arguments in declared order.
TEST_F(ZuDiagnoseStubTest, RequestLayoutIsTokenThenArguments) {
    EXPECT_CALL(*mServer, setDiagData(3, StrEq("ab"), 2)).WillOnce(Return(0));
    mProxy->setDiagData(3, "ab", 2);
    Parcel expected;
    expected.writeInterfaceToken(String16("android.os.IZuDiagnoseServer"));
    // A tag word precedes each value. The string "ab" has length 2, which leaves out the
    // terminator, then 0x00006261, stored low byte first as 61 62 00 00: two letters, the
    // terminator and one byte of padding.
    const uint32_t words[] = {Parcel::TAG_INT32, 3, Parcel::TAG_CSTRING, 2, 0x00006261,
                              Parcel::TAG_INT32, 2};
    Bytes bytes(expected.data(), expected.data() + expected.dataSize());
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(words);
    bytes.insert(bytes.end(), raw, raw + sizeof(words));
    EXPECT_EQ(mRemote->mLastRequest, bytes);
}

TEST_F(ZuDiagnoseStubTest, ReplyHoldsOnlyTheStatus) {
    EXPECT_CALL(*mServer, saveDiagLog(8)).WillOnce(Return(-1));
    Parcel data, reply;
    data.writeInterfaceToken(IZuDiagnoseServer::descriptor);
    data.writeInt32(8);
    // Calls the stub directly, because callers of the proxy do not see the reply parcel. The
    // operation's -1 is data in the reply, while transact itself returns NO_ERROR.
    ASSERT_EQ(IInterface::asBinder(mServer)->transact(kFirst + 4, data, &reply), NO_ERROR);
    EXPECT_EQ(Bytes(reply.data(), reply.data() + reply.dataSize()), replyBytes(-1));
}

TEST_F(ZuDiagnoseStubTest, TransportFailuresReachTheProxyCaller) {
    mRemote->mFailWith = DEAD_OBJECT;
    EXPECT_EQ(mProxy->addIssueCount(1, 1), DEAD_OBJECT);
    mRemote->mFailWith = NO_ERROR;
    // The operation runs and returns 0, yet the caller gets BAD_VALUE because the reply holds more
    // than the status. An error from the proxy therefore does not prove that the operation was not
    // carried out.
    mRemote->mReplyTrailer = true;
    EXPECT_CALL(*mServer, addIssueCount(1, 1)).WillOnce(Return(0));
    EXPECT_EQ(mProxy->addIssueCount(1, 1), BAD_VALUE);
}

// Parcel pieces for the table of malformed requests.
struct Req {
    Parcel parcel;
    Req& token(const String16& name = IZuDiagnoseServer::descriptor) {
        parcel.writeInterfaceToken(name);
        return *this;
    }
    Req& i32(int32_t value) {
        parcel.writeInt32(value);
        return *this;
    }
    Req& str(const char* text) {
        parcel.writeCString(text);
        return *this;
    }
    Req& str16(const char16_t* text) {
        parcel.writeString16(String16(text));
        return *this;
    }
    // Lets a row state lengths and contents that writeCString would not produce. For each word the
    // parcel's bytes are copied out, four more are added and the whole is set again, with the
    // position at the end so that a later i32 lands behind it.
    Req& words(std::initializer_list<uint32_t> values) {
        for (uint32_t value : values) {
            parcel.setDataPosition(parcel.dataSize());
            // Raw words, written through a String-free path: an int32 body without its tag.
            Bytes bytes(parcel.data(), parcel.data() + parcel.dataSize());
            const uint8_t* raw = reinterpret_cast<const uint8_t*>(&value);
            bytes.insert(bytes.end(), raw, raw + sizeof(value));
            parcel.setData(bytes.data(), bytes.size());
            parcel.setDataPosition(bytes.size());
        }
        return *this;
    }
    // Drops the last bytes: cut(4) after i32(2) leaves the tag but not the value. The parcel must
    // hold at least that many bytes, or the end pointer would lie before the start.
    Req& cut(size_t bytes) {
        Bytes all(parcel.data(), parcel.data() + parcel.dataSize() - bytes);
        parcel.setData(all.data(), all.size());
        parcel.setDataPosition(all.size());
        return *this;
    }
};

struct Malformed {
    const char* name;
    uint32_t code;
    std::function<void(Req&)> build;
    status_t expected;
    uint32_t flags = 0;
    bool noReply = false;
};

TEST_F(ZuDiagnoseStubTest, MalformedRequestsNeverReachAnOperation) {
    // A wrong or shortened token is BAD_TYPE, while an empty parcel is NOT_ENOUGH_DATA. A missing
    // or cut int argument is NOT_ENOUGH_DATA, and data left behind the last argument is BAD_VALUE.
    const std::vector<Malformed> cases = {
        {"code 0", 0, [](Req& r) { r.token().i32(1).i32(1); }, UNKNOWN_TRANSACTION},
        {"code after the last", kFirst + 7, [](Req& r) { r.token().i32(1); }, UNKNOWN_TRANSACTION},
        {"last call code", IBinder::LAST_CALL_TRANSACTION, [](Req& r) { r.token(); },
         UNKNOWN_TRANSACTION},
        {"empty", kFirst, [](Req&) {}, NOT_ENOUGH_DATA},
        {"no token", kFirst, [](Req& r) { r.i32(1).i32(1); }, BAD_TYPE},
        {"token prefix", kFirst,
         [](Req& r) { r.token(String16(u"android.os.IZuDiagnoseServe")).i32(1).i32(1); }, BAD_TYPE},
        {"token longer", kFirst,
         [](Req& r) { r.token(String16(u"android.os.IZuDiagnoseServer.")).i32(1).i32(1); },
         BAD_TYPE},
        {"token one unit off", kFirst,
         [](Req& r) { r.token(String16(u"android.os.IZuDiagnoseServes")).i32(1).i32(1); },
         BAD_TYPE},
        {"token as a String16", kFirst,
         [](Req& r) { r.str16(u"android.os.IZuDiagnoseServer").i32(1).i32(1); }, BAD_TYPE},
        {"token cut", kFirst, [](Req& r) { r.token().cut(4); }, BAD_TYPE},
        {"missing count", kFirst, [](Req& r) { r.token().i32(1); }, NOT_ENOUGH_DATA},
        {"no arguments", kFirst + 4, [](Req& r) { r.token(); }, NOT_ENOUGH_DATA},
        {"count cut", kFirst + 1, [](Req& r) { r.token().i32(1).i32(2).cut(4); }, NOT_ENOUGH_DATA},
        {"string for count", kFirst + 1, [](Req& r) { r.token().i32(1).str("2"); }, BAD_TYPE},
        {"int for desc", kFirst + 2, [](Req& r) { r.token().i32(1).i32(2); }, BAD_TYPE},
        {"string16 for desc", kFirst + 2, [](Req& r) { r.token().i32(1).str16(u"x"); }, BAD_TYPE},
        {"string for type", kFirst + 6, [](Req& r) { r.token().str("1"); }, BAD_TYPE},
        {"null desc", kFirst + 2, [](Req& r) { r.token().i32(1).str(nullptr); }, UNEXPECTED_NULL},
        {"null mask", kFirst + 5, [](Req& r) { r.token().i32(1).str(nullptr); }, UNEXPECTED_NULL},
        {"desc without terminator", kFirst + 2,
         [](Req& r) {
             // Length 4 puts the terminator at byte 4, but the bytes are abcdefgh, so an e stands
             // there.
             r.token().i32(1).words({Parcel::TAG_CSTRING, 4, 0x64636261, 0x68676665});
         },
         BAD_VALUE},
        {"desc NUL inside", kFirst + 2,
         [](Req& r) {
             // The bytes are 61 00 63 00. The terminator after length 3 is in place, but the NUL
             // at byte 1 would make a C reader see "a" instead of three characters.
             r.token().i32(1).words({Parcel::TAG_CSTRING, 3, 0x00630061});
         },
         BAD_VALUE},
        {"desc length past the end", kFirst + 2,
         [](Req& r) {
             // The length claims 1000 bytes where four follow. This is BAD_VALUE, unlike a string
             // without its length word, which is NOT_ENOUGH_DATA.
             r.token().i32(1).words({Parcel::TAG_CSTRING, 1000, 0x00636261});
         },
         BAD_VALUE},
        {"desc negative length", kFirst + 3,
         [](Req& r) {
             // Read as a signed int this length is INT32_MIN. It must not pass for a null string,
             // which is UNEXPECTED_NULL.
             r.token().i32(1).words({Parcel::TAG_CSTRING, 0x80000000}).i32(1);
         },
         BAD_VALUE},
        {"mask without count of bytes", kFirst + 5,
         [](Req& r) { r.token().i32(1).words({Parcel::TAG_CSTRING}); }, NOT_ENOUGH_DATA},
        {"setDiagData missing count", kFirst + 3, [](Req& r) { r.token().i32(1).str("d"); },
         NOT_ENOUGH_DATA},
        {"trailing int", kFirst + 4, [](Req& r) { r.token().i32(1).i32(0); }, BAD_VALUE},
        {"trailing byte word", kFirst + 2, [](Req& r) { r.token().i32(1).str("d").words({0}); },
         BAD_VALUE},
        {"one-way", kFirst, [](Req& r) { r.token().i32(1).i32(1); }, BAD_VALUE,
         IBinder::FLAG_ONEWAY},
        {"no reply parcel", kFirst, [](Req& r) { r.token().i32(1).i32(1); }, BAD_VALUE, 0, true},
    };
    sp<IBinder> binder = IInterface::asBinder(mServer);
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        Req request;
        c.build(request);
        Parcel reply;
        EXPECT_EQ(binder->transact(c.code, request.parcel, c.noReply ? nullptr : &reply, c.flags),
                  c.expected);
        EXPECT_EQ(reply.dataSize(), 0u);
        // The call stays in this process, so the logged pid is our own. The choice ends in
        // BAD_VALUE for a status not named before it, so a row with a new status needs its own
        // branch.
        EXPECT_TRUE(mLog.contains("onTransact: transaction " + std::to_string(c.code) +
                                  " from pid " + std::to_string(getpid()) + " refused: " +
                                  (c.expected == UNKNOWN_TRANSACTION ? "UNKNOWN_TRANSACTION"
                                   : c.expected == NOT_ENOUGH_DATA   ? "NOT_ENOUGH_DATA"
                                   : c.expected == BAD_TYPE          ? "BAD_TYPE"
                                   : c.expected == UNEXPECTED_NULL   ? "UNEXPECTED_NULL"
                                                                     : "BAD_VALUE")));
        // Several rows share a code and a status, so without the clear a line from an earlier row
        // would satisfy a later one.
        mLog.clear();
    }
    // A well-formed call after all of them still reaches its operation.
    EXPECT_CALL(*mServer, readDiagData(3)).WillOnce(Return(0));
    EXPECT_EQ(mProxy->readDiagData(3), 0);
}

}  // namespace
}  // namespace android
