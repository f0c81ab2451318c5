/*
 * Checks the identity rules of a local binder object and of the calling thread. The first tests
 * ask a mock server for its interface, descriptor and binder and expect the very same object back,
 * while a plain BBinder serves as the counterexample without an interface. The last test changes
 * the caller's pid and uid on one thread and looks at them from another.
 */
#include <binder/IPCThreadState.h>
#include <unistd.h>

#include <thread>

#include "binder/ZuDiagnoseMock.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace {

using testing::MockZuDiagnoseServer;

class BinderTest : public testing::DeviceRootTest {
protected:
    // StrictMock fails a test on any mocked call without an expectation, so these lookups must not
    // reach the server's mocked methods.
    sp<MockZuDiagnoseServer> mServer = new ::testing::StrictMock<MockZuDiagnoseServer>();
};

TEST_F(BinderTest, QueryLocalInterfaceNeedsTheSameLengthAndUnits) {
    const char16_t exact[] = u"android.os.IZuDiagnoseServer";
    struct Case {
        String16 name;
        bool found;
    } cases[] = {
        {String16(exact), true},
        {String16(exact, 27), false},  // a prefix
        {String16(u"android.os.IZuDiagnoseServer2"), false},
        {String16(u"android.os.IZuDiagnoseServeR"), false},
        {String16(u"bndroid.os.IZuDiagnoseServer"), false},
        {String16(u"android.os.IZuDiagnoseServer\u0100"), false},
        {String16(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(String8(c.name).string());
        sp<IInterface> local = mServer->queryLocalInterface(c.name);
        if (c.found) {
            EXPECT_EQ(local.get(), static_cast<IInterface*>(mServer.get()));
        } else {
            EXPECT_EQ(local, nullptr);
        }
    }
}

TEST_F(BinderTest, DescriptorBinderAndInterfaceAreTheObjectItself) {
    EXPECT_EQ(mServer->getInterfaceDescriptor(), String16("android.os.IZuDiagnoseServer"));
    sp<IBinder> binder = IInterface::asBinder(mServer);
    // The casts matter: base subobjects of one object may lie at different addresses, so each
    // pointer is compared as the type the call returns.
    EXPECT_EQ(binder.get(), static_cast<IBinder*>(mServer.get()));
    EXPECT_EQ(binder->localBinder(), static_cast<BBinder*>(mServer.get()));
    EXPECT_EQ(binder->getInterfaceDescriptor(), IZuDiagnoseServer::descriptor);
    EXPECT_EQ(IZuDiagnoseServer::asInterface(binder).get(),
              static_cast<IZuDiagnoseServer*>(mServer.get()));
    EXPECT_EQ(IZuDiagnoseServer::asInterface(nullptr), nullptr);
    EXPECT_EQ(IInterface::asBinder(static_cast<const IInterface*>(nullptr)), nullptr);
}

TEST_F(BinderTest, PlainBinderKnowsNoTransaction) {
    sp<BBinder> binder = new BBinder();
    Parcel data, reply;
    EXPECT_EQ(binder->transact(IBinder::FIRST_CALL_TRANSACTION, data, &reply), UNKNOWN_TRANSACTION);
    EXPECT_EQ(binder->queryLocalInterface(IZuDiagnoseServer::descriptor), nullptr);
    EXPECT_EQ(binder->getInterfaceDescriptor().size(), 0u);
}

TEST_F(BinderTest, CallingIdentityIsPerThreadAndDefaultsToThisProcess) {
    IPCThreadState* state = IPCThreadState::self();
    EXPECT_EQ(state->getCallingPid(), getpid());
    EXPECT_EQ(state->getCallingUid(), getuid());
    state->setCallingIdentity(4242, 1000);
    EXPECT_EQ(IPCThreadState::self()->getCallingPid(), 4242);
    EXPECT_EQ(IPCThreadState::self()->getCallingUid(), 1000u);
    // The new thread must see the process's own ids although 4242 and 1000 are still set on the
    // first thread.
    std::thread other([] {
        EXPECT_EQ(IPCThreadState::self()->getCallingPid(), getpid());
        EXPECT_EQ(IPCThreadState::self()->getCallingUid(), getuid());
    });
    other.join();
    // Ends the assumed identity, which would otherwise stay on this thread for whatever runs on it
    // next.
    state->clearCallingIdentity();
    EXPECT_EQ(state->getCallingPid(), getpid());
}

}  // namespace
}  // namespace android
