// The socket transport: publishing, looking up, serving several calls at once, clients that
// misbehave, and stopping.

#include <binder/BpBinder.h>
#include <binder/IPCThreadState.h>
#include <binder/ProcessState.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utils/String8.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "SocketServer.h"
#include "Wire.h"
#include "binder/ZuDiagnoseMock.h"
#include "support/CaseName.h"
#include "support/DeviceRootTest.h"
#include "support/Gate.h"
#include "support/HostileTree.h"
#include "support/Watchdog.h"

namespace android {
namespace {

using ::testing::_;
using testing::Gate;
using ::testing::Invoke;
using testing::MockZuDiagnoseServer;
using ::testing::NiceMock;
using testing::openDescriptors;
using ::testing::Return;
using ::testing::StrEq;

class TransportTest : public testing::DeviceRootTest {
protected:
    void SetUp() override {
        testing::DeviceRootTest::SetUp();
        // A call the server never answers (its threads never woken) fails instead of hanging.
        ProcessState::self()->setCallTimeout(10000);
    }
    void TearDown() override {
        ProcessState::self()->setCallTimeout(0);
        {
            testing::Watchdog watchdog(std::chrono::seconds(5), "the server's threads to end");
            mServer.reset();
        }
        testing::DeviceRootTest::TearDown();
    }

    // A server that keeps |maxClients| connections and closes silent ones after |idleMs| when
    // others wait.
    void limitServer(size_t maxClients, int idleMs) {
        SocketServerLimits limits;
        limits.maxClients = maxClients;
        limits.idleLimit = std::chrono::milliseconds(idleMs);
        mServer = std::make_unique<SocketServer>(limits);
    }

    void serve(size_t threads) {
        ASSERT_EQ(mServer->publish("zudiagnose", IInterface::asBinder(mMock)), NO_ERROR);
        ASSERT_EQ(mServer->start(threads), NO_ERROR);
    }
    sp<IZuDiagnoseServer> connect() {
        return IZuDiagnoseServer::asInterface(ProcessState::self()->connectToService("zudiagnose"));
    }
    std::string socketFile() const { return path("/dev/socket/zudiagnose"); }

    sp<NiceMock<MockZuDiagnoseServer>> mMock = new NiceMock<MockZuDiagnoseServer>();
    std::unique_ptr<SocketServer> mServer = std::make_unique<SocketServer>();
};

// A raw client for messages the proxy would never send.
int rawConnect(const std::string& path) {
    int fd = wire::connectTo(path, 5000);
    EXPECT_GE(fd, 0) << strerror(errno);
    return fd;
}

// The bytes of one request of |code| whose only argument is |value|, as the proxy sends them.
std::vector<uint8_t> requestBytes(uint32_t code, int32_t value) {
    Parcel request;
    request.writeInterfaceToken(IZuDiagnoseServer::descriptor);
    request.writeInt32(value);
    wire::RequestHeader header = {code, 0};
    std::vector<uint8_t> message(sizeof(header) + request.dataSize());
    memcpy(message.data(), &header, sizeof(header));
    memcpy(message.data() + sizeof(header), request.data(), request.dataSize());
    return message;
}

// Reads one reply from |fd| (waiting up to 10 s) and gives its status, or -1.
status_t replyStatus(int fd) {
    timeval limit = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    char buffer[64];
    wire::ReplyHeader reply = {-1};
    if (recv(fd, buffer, sizeof(buffer), 0) < static_cast<ssize_t>(sizeof(reply))) return -1;
    memcpy(&reply, buffer, sizeof(reply));
    return reply.status;
}

// A listener the epoll set cannot take is never reported as published: publish fails with the
// path and the error, and no socket file is left for clients to find.
TEST_F(TransportTest, AListenerThatCannotBeWatchedIsNotPublished) {
    SocketServer::setListenerWatchForTest([](int, int, int, epoll_event*) {
        errno = ENOSPC;
        return -1;
    });
    status_t published = mServer->publish("zudiagnose", IInterface::asBinder(mMock));
    SocketServer::setListenerWatchForTest(nullptr);
    EXPECT_EQ(published, UNKNOWN_ERROR);
    EXPECT_FALSE(std::filesystem::exists(socketFile()));
    EXPECT_TRUE(
        mLog.contains("publish: epoll_ctl " + socketFile() + " failed: " + strerror(ENOSPC)));
    // The real call again: the same server publishes and serves.
    serve(1);
    EXPECT_CALL(*mMock, addIssueCount(3, 4)).WillOnce(Return(0));
    EXPECT_EQ(connect()->addIssueCount(3, 4), 0);
}

// Writes its arguments, space-separated, to the descriptor of each dump.
class EchoDumpBinder : public BBinder {
public:
    status_t dump(int fd, const Vector<String16>& args) override {
        const int flags = fcntl(fd, F_GETFD);
        closeOnExec = flags >= 0 && (flags & FD_CLOEXEC) != 0;
        std::string text;
        for (size_t i = 0; i < args.size(); ++i) {
            text += (i > 0 ? " " : "") + std::string(String8(args[i]).string());
        }
        text += "\n";
        return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())
                   ? NO_ERROR
                   : UNKNOWN_ERROR;
    }
    // Whether the descriptor the dump got is closed in a program started meanwhile.
    std::atomic<bool> closeOnExec{false};
};

// Reads |fd| to its end; the end comes only once every copy of the pipe's other end is closed.
std::string readToEnd(int fd) {
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = read(fd, chunk, sizeof(chunk))) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    return text;
}

TEST_F(TransportTest, DumpCarriesTheCallersDescriptorWhichTheServerCloses) {
    sp<EchoDumpBinder> dumper = new EchoDumpBinder();
    ASSERT_EQ(mServer->publish("dumper", dumper), NO_ERROR);
    serve(2);
    sp<IBinder> remote = ProcessState::self()->connectToService("dumper");
    ASSERT_NE(remote, nullptr);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    Vector<String16> args;
    args.add(String16("-a"));
    args.add(String16("b c"));
    EXPECT_EQ(remote->dump(ends[1], args), NO_ERROR);
    close(ends[1]);
    EXPECT_EQ(readToEnd(ends[0]), "-a b c\n");
    close(ends[0]);
    // Close-on-exec from its arrival: a capture's shell started meanwhile never holds it.
    EXPECT_TRUE(dumper->closeOnExec) << "a received descriptor is inherited by programs";

    // A descriptor sent with any other call is closed too, once the call returns (here the
    // stub refuses the call: nothing may follow the last argument).
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    Parcel data;
    data.writeInterfaceToken(IZuDiagnoseServer::descriptor);
    data.writeInt32(12);
    data.writeFileDescriptor(ends[1]);
    Parcel reply;
    sp<IBinder> service = ProcessState::self()->connectToService("zudiagnose");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->transact(IZuDiagnoseServer::SAVE_DIAG_LOG, data, &reply), BAD_VALUE);
    close(ends[1]);
    EXPECT_EQ(readToEnd(ends[0]), "");
    close(ends[0]);
}

// A dump transaction without its descriptor, or with a bad argument count, is refused.
TEST_F(TransportTest, MalformedDumpRequestsAreRefused) {
    sp<BBinder> dumper = new EchoDumpBinder();
    ASSERT_EQ(mServer->publish("dumper", dumper), NO_ERROR);
    serve(1);
    sp<IBinder> remote = ProcessState::self()->connectToService("dumper");
    ASSERT_NE(remote, nullptr);
    Parcel noDescriptor;
    noDescriptor.writeInt32(0);
    Parcel reply;
    EXPECT_EQ(remote->transact(IBinder::DUMP_TRANSACTION, noDescriptor, &reply), BAD_VALUE);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    for (int32_t argc : {-1, 1, 1000000}) {
        Parcel data;
        data.writeFileDescriptor(ends[1]);
        data.writeInt32(argc);
        EXPECT_EQ(remote->transact(IBinder::DUMP_TRANSACTION, data, &reply), BAD_VALUE) << argc;
    }
    close(ends[1]);
    EXPECT_EQ(readToEnd(ends[0]), "");
    close(ends[0]);
}

TEST_F(TransportTest, CallsCrossTheSocketWithTheCallersIdentity) {
    serve(2);
    sp<IZuDiagnoseServer> proxy = connect();
    ASSERT_NE(proxy, nullptr);
    pid_t seenPid = 0;
    uid_t seenUid = 12345;
    EXPECT_CALL(*mMock, setDiagData(-5, StrEq("over the wire"), 77))
        .WillOnce(Invoke([&](int32_t, const char*, int32_t) {
            seenPid = IPCThreadState::self()->getCallingPid();
            seenUid = IPCThreadState::self()->getCallingUid();
            return -1;
        }));
    EXPECT_EQ(proxy->setDiagData(-5, "over the wire", 77), -1);
    EXPECT_EQ(seenPid, getpid());
    EXPECT_EQ(seenUid, getuid());
}

TEST_F(TransportTest, SocketIsASeqpacketFileWithMode0660) {
    serve(1);
    struct stat st = {};
    ASSERT_EQ(stat(socketFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0660u);
}

TEST_F(TransportTest, NamesArePlainWordsAndServedOnce) {
    for (const char* bad : {"", "../zudiagnose", "a/b", ".hidden", "with space"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(mServer->publish(bad, IInterface::asBinder(mMock)), BAD_VALUE);
    }
    serve(1);
    SocketServer second;
    EXPECT_EQ(second.publish("zudiagnose", IInterface::asBinder(mMock)), ALREADY_EXISTS);
    EXPECT_CALL(*mMock, saveDiagLog(1)).WillOnce(Return(0));
    EXPECT_EQ(connect()->saveDiagLog(1), 0);
}

// A live server whose backlog is full answers no probe in time; its name is still not taken.
TEST_F(TransportTest, AFullServersNameIsNotTakenOver) {
    testing::makeDirs(path("/dev/socket"));
    int full = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, socketFile().c_str());
    ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // A backlog of 0 holds one connection; the next connect waits.
    ASSERT_EQ(listen(full, 0), 0);
    int queued = rawConnect(socketFile());
    struct stat before = {};
    ASSERT_EQ(stat(socketFile().c_str(), &before), 0);
    EXPECT_EQ(mServer->publish("zudiagnose", IInterface::asBinder(mMock)), ALREADY_EXISTS);
    struct stat after = {};
    ASSERT_EQ(stat(socketFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    close(queued);
    close(full);
}

TEST_F(TransportTest, LookupFailsAtOnceWithTheReason) {
    errno = 0;
    EXPECT_EQ(ProcessState::self()->connectToService("zudiagnose"), nullptr);
    EXPECT_EQ(errno, ENOENT);

    // A socket file left by a daemon that died: nobody listens.
    testing::makeDirs(path("/dev/socket"));
    int stale = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, socketFile().c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    close(stale);
    errno = 0;
    EXPECT_EQ(ProcessState::self()->connectToService("zudiagnose"), nullptr);
    EXPECT_EQ(errno, ECONNREFUSED);

    // A new server takes the stale name over.
    serve(1);
    EXPECT_CALL(*mMock, readDiagData(2)).WillOnce(Return(0));
    EXPECT_EQ(connect()->readDiagData(2), 0);
}

TEST_F(TransportTest, DeepDeviceRootsStillWork) {
    std::string deep = mRoot + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
    testing::makeDirs(deep);
    setenv("ZUDIAGNOSE_ROOT", deep.c_str(), 1);
    ASSERT_GE(wire::socketPath("zudiagnose").size(), sizeof(sockaddr_un::sun_path));
    serve(1);
    EXPECT_CALL(*mMock, addIssueCount(1, 2)).WillOnce(Return(0));
    EXPECT_EQ(connect()->addIssueCount(1, 2), 0);
}

// Four binder threads run four calls at once: each call waits inside the operation until all
// four are in.
TEST_F(TransportTest, SeveralTransactionsRunAtOnce) {
    constexpr int kCalls = 4;
    serve(kCalls);
    std::mutex lock;
    std::condition_variable allIn;
    int inside = 0;
    EXPECT_CALL(*mMock, addIssueCount(_, _)).WillRepeatedly(Invoke([&](int32_t, int32_t) {
        std::unique_lock<std::mutex> held(lock);
        ++inside;
        allIn.notify_all();
        bool met = allIn.wait_for(held, std::chrono::seconds(10), [&] { return inside >= kCalls; });
        return met ? 0 : -1;
    }));
    sp<IZuDiagnoseServer> proxy = connect();
    std::vector<std::thread> callers;
    std::atomic<int> zeros{0};
    for (int i = 0; i < kCalls; ++i) {
        callers.emplace_back([&, i] {
            if (proxy->addIssueCount(i, i) == 0) ++zeros;
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(zeros.load(), kCalls);
}

// With a single binder thread, a client that sends nothing and one that floods requests and
// never reads a reply still leave room for everyone else.
TEST_F(TransportTest, SilentAndNonReadingClientsDoNotBlockOthers) {
    serve(1);
    int silent = rawConnect(socketFile());
    int flooder = rawConnect(socketFile());
    std::vector<uint8_t> message = requestBytes(IZuDiagnoseServer::SAVE_DIAG_LOG, 9);
    int sent = 0;
    while (sent < 100000 && send(flooder, message.data(), message.size(), MSG_DONTWAIT) > 0) {
        ++sent;
    }
    EXPECT_GT(sent, 0);

    EXPECT_CALL(*mMock, writeDiagData(3, StrEq("still served"))).WillOnce(Return(0));
    EXPECT_EQ(connect()->writeDiagData(3, "still served"), 0);
    close(silent);
    close(flooder);
}

// Requests already waiting on a connection are served by the thread that served the one
// before, one after another, without another thread being woken for them.
TEST_F(TransportTest, WaitingRequestsOfAConnectionStayOnTheThreadServingIt) {
    constexpr int kRequests = 32;
    serve(4);
    Gate allSent;
    std::mutex lock;
    std::set<pid_t> threads;
    EXPECT_CALL(*mMock, saveDiagLog(_)).Times(kRequests).WillRepeatedly(Invoke([&](int32_t) {
        // The first one waits until all are sent, so the others wait on the connection.
        allSent.waitOpen();
        std::lock_guard<std::mutex> held(lock);
        threads.insert(gettid());
        return 0;
    }));
    int fd = rawConnect(socketFile());
    std::vector<uint8_t> message = requestBytes(IZuDiagnoseServer::SAVE_DIAG_LOG, 1);
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_EQ(send(fd, message.data(), message.size(), MSG_DONTWAIT),
                  static_cast<ssize_t>(message.size()));
    }
    allSent.open();
    for (int i = 0; i < kRequests; ++i) EXPECT_EQ(replyStatus(fd), NO_ERROR) << "reply " << i;
    EXPECT_EQ(threads.size(), 1u);
    close(fd);
}

// A connection whose requests never stop coming does not keep the only thread: after a bounded
// run of them, another connection's waiting request is served.
TEST_F(TransportTest, ACallerThatNeverPausesLetsOthersIn) {
    constexpr int kFlood = 150;
    serve(1);
    Gate floodEntered, otherSent;
    std::atomic<int> flooded{0};
    std::atomic<int> floodedBeforeOther{-1};
    EXPECT_CALL(*mMock, saveDiagLog(3)).Times(2).WillRepeatedly(Return(0));
    EXPECT_CALL(*mMock, saveDiagLog(1)).Times(kFlood).WillRepeatedly(Invoke([&](int32_t) {
        floodEntered.open();
        // The first one waits until the other caller's request is in, so it is there all along.
        otherSent.waitOpen();
        ++flooded;
        return 0;
    }));
    EXPECT_CALL(*mMock, saveDiagLog(2)).WillOnce(Invoke([&](int32_t) {
        floodedBeforeOther = flooded.load();
        return 0;
    }));
    // Both connections accepted (one call each) before the flood, so both wait in the same set.
    std::vector<uint8_t> first = requestBytes(IZuDiagnoseServer::SAVE_DIAG_LOG, 3);
    int connections[2];
    for (int& fd : connections) {
        fd = rawConnect(socketFile());
        ASSERT_EQ(send(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
        ASSERT_EQ(replyStatus(fd), NO_ERROR);
    }
    int flooder = connections[0];
    int other = connections[1];
    // Room for the whole flood, so no send waits for the blocked thread.
    int buffer = 1024 * 1024;
    setsockopt(flooder, SOL_SOCKET, getuid() == 0 ? SO_SNDBUFFORCE : SO_SNDBUF, &buffer,
               sizeof(buffer));
    std::vector<uint8_t> flood = requestBytes(IZuDiagnoseServer::SAVE_DIAG_LOG, 1);
    for (int i = 0; i < kFlood; ++i) {
        ASSERT_EQ(send(flooder, flood.data(), flood.size(), MSG_DONTWAIT),
                  static_cast<ssize_t>(flood.size()))
            << "request " << i << ": " << strerror(errno);
    }
    ASSERT_TRUE(floodEntered.waitOpen());
    std::vector<uint8_t> request = requestBytes(IZuDiagnoseServer::SAVE_DIAG_LOG, 2);
    ASSERT_EQ(send(other, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    otherSent.open();
    EXPECT_EQ(replyStatus(other), NO_ERROR);
    for (int i = 0; i < kFlood; ++i) ASSERT_EQ(replyStatus(flooder), NO_ERROR) << "reply " << i;
    EXPECT_GE(floodedBeforeOther.load(), 1);
    EXPECT_LT(floodedBeforeOther.load(), kFlood);
    close(other);
    close(flooder);
}

TEST_F(TransportTest, TruncatedOversizedAndEmptyMessages) {
    serve(1);
    int fd = rawConnect(socketFile());
    wire::ReplyHeader reply = {};

    ASSERT_EQ(send(fd, "abc", 3, 0), 3);
    ASSERT_EQ(recv(fd, &reply, sizeof(reply), 0), static_cast<ssize_t>(sizeof(reply)));
    EXPECT_EQ(reply.status, NOT_ENOUGH_DATA);

    if (getuid() == 0) {
        // Only root may raise its send buffer past the message limit.
        int big = 4 * 1024 * 1024;
        ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &big, sizeof(big)), 0);
        std::vector<uint8_t> huge(wire::kMaxMessage + 1, 0);
        ASSERT_EQ(send(fd, huge.data(), huge.size(), 0), static_cast<ssize_t>(huge.size()));
        ASSERT_EQ(recv(fd, &reply, sizeof(reply), 0), static_cast<ssize_t>(sizeof(reply)));
        EXPECT_EQ(reply.status, FAILED_TRANSACTION);
    }

    // A message of no bytes reads like a hang-up: the connection is closed.
    ASSERT_EQ(send(fd, "", 0, 0), 0);
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
    close(fd);

    EXPECT_CALL(*mMock, saveQxdmLog(1, StrEq("mask"))).WillOnce(Return(0));
    EXPECT_EQ(connect()->saveQxdmLog(1, "mask"), 0);
}

// Stopping lets the running call finish and answer, then nobody is served any more.
TEST_F(TransportTest, StopFinishesTheRunningCallThenServesNobody) {
    serve(2);
    Gate entered, release;
    EXPECT_CALL(*mMock, saveDiagLog(1)).WillOnce(Invoke([&](int32_t) {
        entered.open();
        release.waitOpen();
        return 0;
    }));
    sp<IZuDiagnoseServer> proxy = connect();
    std::atomic<int32_t> result{1};
    std::thread caller([&] { result = proxy->saveDiagLog(1); });
    ASSERT_TRUE(entered.waitOpen());
    std::thread stopper([&] { mServer->stop(); });
    // The socket goes at once, while the call still runs.
    EXPECT_TRUE(testing::waitUntil([&] { return access(socketFile().c_str(), F_OK) != 0; }));
    release.open();
    stopper.join();
    caller.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(proxy->saveDiagLog(1), DEAD_OBJECT);
    EXPECT_EQ(ProcessState::self()->connectToService("zudiagnose"), nullptr);
}

// Clients that come, call and go leave no descriptor behind on either side.
TEST_F(TransportTest, ClientsThatComeAndGoLeaveNoDescriptor) {
    serve(2);
    EXPECT_CALL(*mMock, addIssueCount(_, _)).WillRepeatedly(Return(0));
    connect()->addIssueCount(0, 0);  // the threads' first call makes their buffers
    size_t before = openDescriptors();
    for (int i = 0; i < 50; ++i) {
        sp<IZuDiagnoseServer> proxy = connect();
        ASSERT_EQ(proxy->addIssueCount(i, i), 0);
        int silent = rawConnect(socketFile());
        close(silent);
    }
    EXPECT_TRUE(testing::waitUntil([&] { return openDescriptors() <= before; }))
        << openDescriptors() << " open, " << before << " before";
}

// True when the server has hung up on |fd|.
bool hungUp(int fd) {
    pollfd entry = {fd, POLLIN | POLLRDHUP, 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLRDHUP)) != 0;
}

size_t countContaining(const std::vector<std::string>& messages, const std::string& part) {
    size_t count = 0;
    for (const std::string& message : messages) count += message.find(part) != std::string::npos;
    return count;
}

// At the connection limit a caller waits only until the connection silent longest reaches the
// idle limit: that one is closed, the other is kept. Silence counts from a connection's last
// message, not from its connect: an old connection that talks stays while a younger silent one
// goes.
struct SilenceCase {
    const char* name;
    bool oldestTalks;  // the older connection sends a call after the younger one connected
};

void PrintTo(const SilenceCase& c, std::ostream* out) { *out << c.name; }

class SilentConnectionTest : public TransportTest,
                             public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(SilentConnectionTest, TheOneSilentLongestMakesRoomForAWaitingCaller) {
    limitServer(2, 50);
    serve(1);
    int oldest = rawConnect(socketFile());
    int younger = rawConnect(socketFile());
    if (GetParam().oldestTalks) {
        EXPECT_CALL(*mMock, readDiagData(7)).WillOnce(Return(0));
        const std::vector<uint8_t> request = requestBytes(IZuDiagnoseServer::READ_DIAG_DATA, 7);
        ASSERT_EQ(send(oldest, request.data(), request.size(), 0),
                  static_cast<ssize_t>(request.size()));
        ASSERT_EQ(replyStatus(oldest), NO_ERROR);
    }
    const int silentLongest = GetParam().oldestTalks ? younger : oldest;
    const int kept = GetParam().oldestTalks ? oldest : younger;
    EXPECT_CALL(*mMock, addIssueCount(1, 2)).WillOnce(Return(0));
    EXPECT_EQ(connect()->addIssueCount(1, 2), 0);
    EXPECT_TRUE(testing::waitUntil([&] { return hungUp(silentLongest); }))
        << "the connection silent longest was kept";
    EXPECT_FALSE(hungUp(kept)) << "the connection that talked last was closed";
    EXPECT_EQ(countContaining(mLog.messages(), "binder: closed the connection of pid " +
                                                   std::to_string(getpid()) + ", silent for "),
              1u);
    close(oldest);
    close(younger);
}

INSTANTIATE_TEST_SUITE_P(Table, SilentConnectionTest,
                         ::testing::Values(SilenceCase{"OldestSilentGoes", false},
                                           SilenceCase{"TalkingOldStaysYoungerSilentGoes", true}),
                         testing::CaseName());

// A caller waiting at a full server is let in as soon as a connection closes, not only when
// the retry time comes (here a minute away, past the call's limit of 5 s).
TEST_F(TransportTest, AWaitingCallerIsAcceptedWhenAConnectionCloses) {
    limitServer(1, 60000);
    serve(1);
    ProcessState::self()->setCallTimeout(5000);
    int holder = rawConnect(socketFile());
    EXPECT_CALL(*mMock, readDiagData(2)).WillOnce(Return(0));
    std::atomic<bool> calling{false};
    status_t answer = UNKNOWN_ERROR;
    std::thread caller([&] {
        sp<IZuDiagnoseServer> service = connect();
        calling = true;
        answer = service != nullptr ? service->readDiagData(2) : DEAD_OBJECT;
    });
    ASSERT_TRUE(testing::waitUntil([&] { return calling.load(); })) << "the caller never called";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // so that it waits
    close(holder);
    caller.join();
    EXPECT_EQ(answer, 0) << "the waiting caller was not let in when the place came free";
}

// A connection in the middle of a long call is never shut down to make room, however long
// the call takes; once it has its answer and is silent, it makes room.
TEST_F(TransportTest, AConnectionInALongCallIsNeverShutDown) {
    limitServer(1, 20);
    serve(2);
    ProcessState::self()->setCallTimeout(10000);
    Gate gate;
    std::atomic<bool> inCall{false};
    EXPECT_CALL(*mMock, readDiagData(1)).WillOnce(Invoke([&](int32_t) {
        inCall = true;
        return gate.waitOpen() ? 0 : -1;
    }));
    EXPECT_CALL(*mMock, readDiagData(2)).WillOnce(Return(0));
    int32_t longAnswer = -2;
    std::thread longCall([&] { longAnswer = connect()->readDiagData(1); });
    ASSERT_TRUE(testing::waitUntil([&] { return inCall.load(); })) << "the long call never began";
    int32_t otherAnswer = -2;
    std::thread other([&] { otherAnswer = connect()->readDiagData(2); });
    // Many idle limits pass while the other caller waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gate.open();
    longCall.join();
    other.join();
    EXPECT_EQ(longAnswer, 0) << "the connection in its call was shut down";
    EXPECT_EQ(otherAnswer, 0);
}

// A proxy's idle connection that the server closed to make room is not used again: the next
// call goes on a fresh connection instead of failing.
TEST_F(TransportTest, AProxyDropsAnIdleConnectionTheServerClosed) {
    limitServer(1, 10);
    serve(1);
    ProcessState::self()->setCallTimeout(10000);
    EXPECT_CALL(*mMock, readDiagData(_)).WillRepeatedly(Return(0));
    sp<IZuDiagnoseServer> first = connect();
    ASSERT_EQ(first->readDiagData(1), 0);
    // The second proxy waits for the place the first one's idle connection holds.
    ASSERT_EQ(connect()->readDiagData(2), 0);
    EXPECT_EQ(first->readDiagData(3), 0);
}

// Out of descriptors the listener waits instead of failing accept over and over, logs the
// failure once, and serves as soon as descriptors are free again.
TEST_F(TransportTest, OutOfDescriptorsTheListenerWaitsThenServesAgain) {
    serve(1);
    EXPECT_CALL(*mMock, saveDiagLog(4)).WillOnce(Return(0));
    int client = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    rlimit saved = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Every descriptor number up to the highest open one counts as taken: none is left.
    rlimit none = saved;
    none.rlim_cur = static_cast<rlim_t>(client) + 1;
    for (int fd = 0; fd < client; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) none.rlim_cur = static_cast<rlim_t>(fd);
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, socketFile().c_str());
    int connected = ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    int connectError = errno;
    bool failed = testing::waitUntil(
        [&] { return countContaining(mLog.messages(), "Too many open files") > 0; });
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_EQ(connected, 0) << strerror(connectError);
    ASSERT_TRUE(failed);

    std::vector<uint8_t> message = requestBytes(IZuDiagnoseServer::SAVE_DIAG_LOG, 4);
    ASSERT_EQ(send(client, message.data(), message.size(), 0),
              static_cast<ssize_t>(message.size()));
    EXPECT_EQ(replyStatus(client), NO_ERROR);
    // One line per few seconds; a listener re-armed while readable logged thousands by now.
    EXPECT_LE(countContaining(mLog.messages(),
                              "binder: accept on " + socketFile() + " failed: Too many open files"),
              2u);
    close(client);
}

TEST_F(TransportTest, CallTimeoutBoundsAWedgedServer) {
    // A listener that never accepts nor answers: the backlog takes the connection.
    testing::makeDirs(path("/dev/socket"));
    int wedged = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, socketFile().c_str());
    ASSERT_EQ(bind(wedged, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(wedged, 4), 0);
    sp<BpBinder> binder = new BpBinder(socketFile(), -1, 50);
    Parcel data, reply;
    data.writeInt32(1);
    EXPECT_EQ(binder->transact(IBinder::FIRST_CALL_TRANSACTION, data, &reply), TIMED_OUT);
    close(wedged);
}

// A link at the socket folder (or at R/dev) to a tree outside the root that holds a file named
// as the socket: publishing refuses the folder, the stop removes nothing, and a client never
// connects through it.
struct SocketFolderCase {
    const char* name;
    const char* folder;  // the device path of the folder that is a link
    const char* victim;  // the socket's name as seen through the link
};

void PrintTo(const SocketFolderCase& c, std::ostream* os) { *os << c.name; }

class HostileSocketFolderTest : public testing::HostileTreeTest,
                                public ::testing::WithParamInterface<SocketFolderCase> {};

TEST_P(HostileSocketFolderTest, NothingOutsideChanges) {
    plantVictim(GetParam().victim, "victim");
    plantVictim(std::string(GetParam().victim) + ".new" + std::to_string(getpid()), "victim");
    std::filesystem::remove_all(path(GetParam().folder));
    testing::plantLink(path(GetParam().folder), mOutside);
    sp<NiceMock<MockZuDiagnoseServer>> mock = new NiceMock<MockZuDiagnoseServer>();
    {
        SocketServer server;
        EXPECT_EQ(server.publish("zudiagnose", IInterface::asBinder(mock)), UNKNOWN_ERROR);
        EXPECT_EQ(server.start(1), NO_ERROR);
        server.stop();
    }
    EXPECT_EQ(wire::connectTo(path("/dev/socket/zudiagnose"), 1000), -1);
    EXPECT_EQ(errno, ELOOP);
    checkOutside();
}

// A link planted at the socket's own name (or at its temporary name) inside the folder: the
// publication replaces the link, the stop removes the socket, and the link's target stays.
TEST_F(HostileSocketFolderTest, LinksInsideTheFolderAreReplacedNotFollowed) {
    plantVictim("socket", "victim");
    plantVictim("temporary", "victim");
    testing::makeDirs(path("/dev/socket"));
    testing::plantLink(path("/dev/socket/zudiagnose"), outside("socket"));
    testing::plantLink(path("/dev/socket/zudiagnose.new") + std::to_string(getpid()),
                       outside("temporary"));
    sp<NiceMock<MockZuDiagnoseServer>> mock = new NiceMock<MockZuDiagnoseServer>();
    {
        SocketServer server;
        EXPECT_EQ(server.publish("zudiagnose", IInterface::asBinder(mock)), NO_ERROR);
        struct stat st;
        ASSERT_EQ(lstat(path("/dev/socket/zudiagnose").c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0660u);
        EXPECT_EQ(server.start(1), NO_ERROR);
        server.stop();
    }
    struct stat st;
    EXPECT_NE(lstat(path("/dev/socket/zudiagnose").c_str(), &st), 0);
    checkOutside();
}

INSTANTIATE_TEST_SUITE_P(Folders, HostileSocketFolderTest,
                         ::testing::Values(SocketFolderCase{"SocketFolder", "/dev/socket",
                                                            "zudiagnose"},
                                           SocketFolderCase{"Dev", "/dev", "socket/zudiagnose"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace android
