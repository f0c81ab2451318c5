// End to end: the real zudiagnosed under exhausted resources. Out of descriptors it neither
// spins nor floods its log and serves again once descriptors are free; beside a crowd of silent
// connections a new caller is still answered; the tool tells a missing daemon from one that
// does not answer.

#include <android-base/file.h>
#include <android-base/unique_fd.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <errno.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <zudiagnose/IZuDiagnoseServer.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "Programs.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace {

using android::base::unique_fd;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::Daemon;
using testing::runTool;
using testing::ToolResult;

// utime + stime of |pid|, from /proc/PID/stat ("pid (comm) state ..."; fields 14 and 15).
milliseconds cpuTime(pid_t pid) {
    std::string stat;
    if (!base::ReadFileToString("/proc/" + std::to_string(pid) + "/stat", &stat)) {
        ADD_FAILURE() << "no /proc/" << pid << "/stat";
        return milliseconds(0);
    }
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    // After the command: state is field 3, utime 14, stime 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14) ticks += std::stoll(field);
    }
    return milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

// The bytes of every message in the log store's main buffer.
size_t loggedBytes(const std::string& root) {
    size_t bytes = 0;
    for (const std::string& message : testing::logMessages(root)) bytes += message.size() + 1;
    return bytes;
}

size_t countLogLinesContaining(const std::string& root, const std::string& part) {
    size_t count = 0;
    for (const std::string& message : testing::logMessages(root)) {
        count += message.find(part) != std::string::npos;
    }
    return count;
}

// A connection that says nothing; invalid when the listener's backlog is full.
unique_fd connectSilently(const std::string& path) {
    unique_fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    EXPECT_LT(path.size(), sizeof(addr.sun_path));
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) {
        EXPECT_EQ(errno, EAGAIN) << strerror(errno);
        return unique_fd();
    }
    return fd;
}

// Connects silent clients until |count| are held or |limit| passes; what was held.
std::vector<unique_fd> holdSilentClients(const std::string& path, size_t count,
                                         milliseconds limit) {
    std::vector<unique_fd> held;
    testing::waitUntil(
        [&] {
            while (held.size() < count) {
                unique_fd fd = connectSilently(path);
                if (fd < 0) return false;
                held.push_back(std::move(fd));
            }
            return true;
        },
        limit);
    return held;
}

class DaemonLimitsE2ETest : public testing::DeviceRootTest {
protected:
    void SetUp() override {
        testing::DeviceRootTest::SetUp();
        setFeature(true);
    }
    std::string socketFile() const { return path("/dev/socket/zudiagnose"); }
    // A call of the tool answered with a status (0 or -1), not an error: at most the hint.
    void expectAnswered(const ToolResult& result) {
        EXPECT_TRUE(result.out == "0\n" || result.out == "-1\n") << result.out << result.err;
        EXPECT_TRUE(result.err.empty() || result.err.rfind("zudiagnose: hint: ", 0) == 0)
            << result.err;
    }

    std::unique_ptr<Daemon> mDaemon;
};

// With 32 descriptors and 200 clients that connect and say nothing, the daemon runs out of
// descriptors while clients still wait. It must neither spin on its readable listener nor log
// every failed accept: the issue allows under 1 s of CPU and 1 MB of log in 5 s, so 2 s get
// 400 ms and 400 KB. Once the clients go, it serves again.
TEST_F(DaemonLimitsE2ETest, OutOfDescriptorsItNeitherSpinsNorFloodsItsLogAndServesAgain) {
    constexpr int kDescriptorLimit = 32;
    constexpr size_t kClients = 200;
    constexpr auto kWindow = milliseconds(2000);
    mDaemon = Daemon::start(mRoot, 4, false, kDescriptorLimit);
    ASSERT_NE(mDaemon, nullptr);
    std::vector<unique_fd> clients = holdSilentClients(socketFile(), kClients, milliseconds(500));
    ASSERT_GT(clients.size(), static_cast<size_t>(kDescriptorLimit));
    ASSERT_TRUE(testing::waitUntil([&] {
        return countLogLinesContaining(mRoot, "Too many open files") > 0;
    })) << "the daemon did not run out of descriptors";

    milliseconds cpuBefore = cpuTime(mDaemon->pid());
    size_t bytesBefore = loggedBytes(mRoot);
    size_t failuresBefore = countLogLinesContaining(mRoot, "Too many open files");
    // The measuring window itself: nothing here waits for an event.
    std::this_thread::sleep_for(kWindow);
    milliseconds cpu = cpuTime(mDaemon->pid()) - cpuBefore;
    size_t bytes = loggedBytes(mRoot) - bytesBefore;
    size_t failures = countLogLinesContaining(mRoot, "Too many open files") - failuresBefore;
    EXPECT_LT(cpu.count(), 400) << "ms of CPU in " << kWindow.count() << " ms";
    EXPECT_LT(bytes, 400u * 1000) << "bytes logged in " << kWindow.count() << " ms";
    // At most one line per few seconds gets through; the rest are counted.
    EXPECT_LE(failures, 2u);

    clients.clear();
    expectAnswered(runTool(mRoot, {"readDiagData", "1"}));
}

// 700 silent connections from one process: more than the daemon keeps (512) and its backlog
// take, so without closing silent ones nobody else would get in. A new caller is answered
// within 1 second.
TEST_F(DaemonLimitsE2ETest, BesideSevenHundredSilentConnectionsANewCallerIsAnswered) {
    constexpr size_t kCrowd = 700;
    rlimit limit = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_GT(limit.rlim_cur, kCrowd + 100);
    mDaemon = Daemon::start(mRoot);
    ASSERT_NE(mDaemon, nullptr);

    std::vector<unique_fd> crowd = holdSilentClients(socketFile(), kCrowd, milliseconds(5000));
    EXPECT_EQ(crowd.size(), kCrowd);

    ProcessState::self()->setCallTimeout(10000);
    auto start = steady_clock::now();
    sp<IZuDiagnoseServer> caller = IZuDiagnoseServer::asInterface(
        defaultServiceManager()->checkService(String16("zudiagnose")));
    ASSERT_NE(caller, nullptr) << strerror(errno);
    int32_t status = caller->readDiagData(1);
    auto elapsed = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
    EXPECT_TRUE(status == 0 || status == -1) << status;
    EXPECT_LT(elapsed.count(), 1000) << "ms to the answer";
    expectAnswered(runTool(mRoot, {"readDiagData", "1"}));
}

// A daemon so full that no connect gets through in time still counts as serving: a second
// one refuses to start instead of taking its socket over.
TEST_F(DaemonLimitsE2ETest, ASecondDaemonDoesNotTakeOverAFullOne) {
    testing::makeDirs(path("/dev/socket"));
    unique_fd full(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, socketFile().c_str());
    ASSERT_EQ(bind(full.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // A backlog of 0 holds one connection; the next connect waits.
    ASSERT_EQ(listen(full.get(), 0), 0);
    unique_fd queued = connectSilently(socketFile());
    ASSERT_GE(queued.get(), 0);
    ToolResult result = testing::runProgram(mRoot, {ZUDIAGNOSED_BIN, "--root", mRoot});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "zudiagnosed: cannot publish \"zudiagnose\" at " + mRoot +
                              "/dev/socket/zudiagnose (another daemon serves it)\n");
}

// Nothing listens: the tool says there is no daemon, at once.
TEST_F(DaemonLimitsE2ETest, ToolSaysNoDaemonOnlyWhenNothingListens) {
    struct Case {
        const char* name;
        bool staleSocketFile;  // a socket file left by a daemon that died
    } cases[] = {{"no socket file", false}, {"a socket file nobody listens on", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(socketFile().c_str());
        if (c.staleSocketFile) {
            testing::makeDirs(path("/dev/socket"));
            unique_fd stale(socket(AF_UNIX, SOCK_SEQPACKET, 0));
            sockaddr_un addr = {};
            addr.sun_family = AF_UNIX;
            strcpy(addr.sun_path, socketFile().c_str());
            ASSERT_EQ(bind(stale.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        }
        ToolResult result = runTool(mRoot, {"readDiagData", "1"});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("zudiagnose: no daemon serves \"zudiagnose\" at " + mRoot, 0),
                  0u)
            << result.err;
    }
}

}  // namespace
}  // namespace android
