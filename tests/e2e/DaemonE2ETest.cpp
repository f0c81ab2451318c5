// End to end: the real zudiagnosed on a fresh device root, driven by the real zudiagnose, by
// proxies in this process and by raw sockets.

#include <IssueStorageItem.h>
#include <android-base/file.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zudiagnose/IZuDiagnoseServer.h>
#include <zuhost/PropertyStore.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "Programs.h"
#include "Wire.h"
#include "support/DeviceRootTest.h"
#include "support/ProcessStatus.h"

namespace android {
namespace {

using testing::countLogMessages;
using testing::Daemon;
using testing::runTool;
using testing::ToolResult;

std::string itemLine(int type) { return "threadLoop: get issue item..." + std::to_string(type); }

// True when |pid| holds a timer (timerfd) that is armed. A binder server at its connection
// limit arms one when it has seen a client waiting and put off accepting it.
bool holdsArmedTimer(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error)) {
        std::string target, info;
        if (!base::Readlink(entry.path().string(), &target)) continue;
        if (target != "anon_inode:[timerfd]") continue;
        if (!base::ReadFileToString(proc + "/fdinfo/" + entry.path().filename().string(), &info)) {
            continue;
        }
        if (info.find("it_value: (0, 0)") == std::string::npos) return true;
    }
    return false;
}

// True when |fd| has something to read or was hung up on, without taking it.
bool answeredOrHungUp(int fd) {
    pollfd entry = {fd, POLLIN, 0};
    return poll(&entry, 1, 0) > 0;
}

class DaemonE2ETest : public testing::DeviceRootTest {
protected:
    void SetUp() override {
        testing::DeviceRootTest::SetUp();
        setFeature(true);
    }
    // As a freshly flashed device: the persist folder and the raw partition, so records store.
    void provision() {
        ToolResult provisioned =
            testing::runProgram(mRoot, {ZUDIAGNOSE_DEVICE_BIN, "--root", mRoot, "provision"});
        ASSERT_EQ(provisioned.exitCode, 0) << provisioned.err;
    }
    void startDaemon(int threads = 4) {
        mDaemon = Daemon::start(mRoot, threads);
        ASSERT_NE(mDaemon, nullptr);
    }
    sp<IZuDiagnoseServer> connect() {
        return IZuDiagnoseServer::asInterface(
            defaultServiceManager()->checkService(String16("zudiagnose")));
    }
    // Reads the whole log each time, so looks only every 20 ms; the limit is generous because
    // sanitizer builds on a small machine store far more slowly.
    bool waitForItems(int type, size_t count) {
        return testing::waitUntil([&] { return countLogMessages(mRoot, itemLine(type)) >= count; },
                                  std::chrono::seconds(60), std::chrono::milliseconds(20));
    }

    std::unique_ptr<Daemon> mDaemon;
};

// The status alone on standard output; a hint on standard error, unless -q.
TEST_F(DaemonE2ETest, EveryOperationAnswersWithItsStatus) {
    startDaemon();
    struct Case {
        std::vector<std::string> args;
        const char* logged;  // the operation's info line starts so; null when not checked
        const char* hint;    // how the hint after a 0 starts
    } cases[] = {
        {{"addIssueCount", "9001", "-3"},
         "addIssueCount: type = 9001, count = -3, time_now = ",
         "zudiagnose: hint: type 9001 is outside 1 to 150 and has no record"},
        {{"setIssueNumber", "9002", "0"},
         "setIssueNumber: type = 9002, count = 0, time_now = ",
         "zudiagnose: hint: type 9002 is outside 1 to 150 and has no record"},
        {{"writeDiagData", "9003", "modem down"},
         "writeDiagData: type = 9003, issue_desc = modem down, time_now = ",
         "zudiagnose: hint: type 9003 is outside 1 to 150 and has no record"},
        {{"setDiagData", "9004", "", "2147483647"},
         "setDiagData: type = 9004, issue_desc = , time_now = ",
         "zudiagnose: hint: type 9004 is outside 1 to 150 and has no record"},
        {{"saveDiagLog", "1"},
         nullptr,
         "zudiagnose: hint: if the service took the request, the logs are in "},
        {{"saveQxdmLog", "1", "0x1"},
         nullptr,
         "zudiagnose: hint: if the service took the request, the modem log is copied to "},
        {{"readDiagData", "1"},
         nullptr,
         "zudiagnose: hint: if the service took the request, the record is written to the "
         "log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ToolResult result = runTool(mRoot, c.args);
        // The reporting operations always answer 0; the others 0 or -1, exit 0 or 1.
        ASSERT_TRUE(result.out == "0\n" || (c.logged == nullptr && result.out == "-1\n"))
            << result.out << result.err;
        EXPECT_EQ(result.exitCode, result.out == "0\n" ? 0 : 1);
        if (result.out == "0\n") {
            EXPECT_EQ(result.err.rfind(c.hint, 0), 0u) << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
        if (c.logged != nullptr) {
            bool seen = false;
            for (const std::string& line : testing::logMessages(mRoot)) {
                seen |= line.rfind(c.logged, 0) == 0;
            }
            EXPECT_TRUE(seen) << c.logged;
            std::vector<std::string> quiet = c.args;
            quiet.insert(quiet.begin(), "-q");
            ToolResult quietResult = runTool(mRoot, quiet);
            EXPECT_EQ(quietResult.out, "0\n");
            EXPECT_EQ(quietResult.err, "");
        }
    }
    EXPECT_TRUE(waitForItems(9003, 1));
}

// A stop during a modem capture leaves "persist.sys.qxdm" at "yes"; the next start says how to
// clear it, in the daemon's own lines.
TEST_F(DaemonE2ETest, StartWarnsOfAModemCaptureCutOff) {
    const std::string serving = "zudiagnosed: serving \"zudiagnose\" at " + mRoot +
                                "/dev/socket/zudiagnose with 4 binder "
                                "threads";
    // The socket takes calls a moment before the daemon logs that it serves.
    auto startedTimes = [&](size_t times) {
        return testing::waitUntil([&] { return countLogMessages(mRoot, serving) == times; });
    };
    auto daemonLines = [&] {
        ToolResult result = runTool(mRoot, {"logcat", "-d", "-v", "tag", "zudiagnosed:V", "*:S"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    };
    ASSERT_EQ(hostprops::setProperty("persist.sys.qxdm", "yes"), hostprops::SetResult::Ok);
    startDaemon();
    ASSERT_TRUE(startedTimes(1));
    std::string lines = daemonLines();
    EXPECT_NE(lines.find("W/zudiagnosed: zudiagnosed: \"persist.sys.qxdm\" is \"yes\": a modem "
                         "capture was cut off by a stop"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("'setprop persist.sys.qxdm no'"), std::string::npos);
    EXPECT_NE(lines.find("I/zudiagnosed: " + serving), std::string::npos) << lines;

    // Cleared, the next start says nothing of it.
    ASSERT_EQ(hostprops::setProperty("persist.sys.qxdm", "no"), hostprops::SetResult::Ok);
    int status = 0;
    ASSERT_TRUE(mDaemon->stop(SIGTERM, std::chrono::seconds(10), &status));
    startDaemon();
    ASSERT_TRUE(startedTimes(2));
    lines = daemonLines();
    size_t warnings = 0;
    for (size_t at = 0; (at = lines.find("is \"yes\": a modem capture", at)) != std::string::npos;
         ++at) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 1u) << lines;
}

TEST_F(DaemonE2ETest, UsageErrorsAndAMissingDaemonExit2WithOneLine) {
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"writeDiagData", "1"}},
        {{"addIssueCount", "1", "0x10"}},
        {{"addIssueCount", "2147483648", "1"}},
        {{"readDiagData", " 1"}},
        {{"frobnicate"}},
        {{"writeDiagData", "1", "nobody listens"}},  // no daemon runs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ToolResult result = runTool(mRoot, c.args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
    EXPECT_NE(runTool(mRoot, {"writeDiagData", "1", "x"}).err.find("no daemon serves"),
              std::string::npos);
}

// 8 clients at once, 2,000 reports each: every call answers 0 and the worker takes them all.
TEST_F(DaemonE2ETest, FloodFromManyClientsLosesNothing) {
    constexpr int kClients = 8;
    constexpr int kReports = 2000;
    constexpr int kType = 9999;
    // Every line is counted in the log store: the largest ring keeps them all.
    ASSERT_EQ(hostprops::setProperty("persist.logd.size.main", "256M"), hostprops::SetResult::Ok);
    startDaemon();
    std::atomic<int> zeros{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            sp<IZuDiagnoseServer> service = connect();
            if (service == nullptr) return;
            std::string desc = "client " + std::to_string(c);
            for (int i = 0; i < kReports; ++i) {
                if (service->writeDiagData(kType, desc.c_str()) == 0) ++zeros;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(zeros.load(), kClients * kReports);
    EXPECT_TRUE(waitForItems(kType, kClients * kReports));
    EXPECT_EQ(countLogMessages(mRoot, itemLine(kType)), static_cast<size_t>(kClients * kReports));
}

// The same through the real tool, fewer times (each call is a process): 8 at once.
TEST_F(DaemonE2ETest, ConcurrentToolCallsAllAnswer) {
    constexpr int kClients = 8;
    constexpr int kCalls = 10;
    constexpr int kType = 9998;
    startDaemon();
    std::atomic<int> zeros{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i) {
                ToolResult result = runTool(mRoot, {"addIssueCount", std::to_string(kType), "1"});
                if (result.exitCode == 0 && result.out == "0\n") ++zeros;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(zeros.load(), kClients * kCalls);
    EXPECT_TRUE(waitForItems(kType, kClients * kCalls));
    EXPECT_EQ(countLogMessages(mRoot, itemLine(kType)), static_cast<size_t>(kClients * kCalls));
}

TEST_F(DaemonE2ETest, DaemonCommandLine) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"--help"}, 0, "usage: zudiagnosed"},
        {{"--threads", "0"}, 2, "--threads takes 1 to 256"},
        {{"--threads", "4x"}, 2, "--threads takes 1 to 256"},
        {{"--threads"}, 2, "zudiagnosed: option '--threads' needs a number"},
        {{"--bogus"}, 2, "zudiagnosed: unknown option '--bogus'"},
        {{"--root", "/nonexistent/zudiagnose-root"}, 1, "is not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> argv = {ZUDIAGNOSED_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ToolResult result = testing::runProgram(mRoot, argv);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE((result.out + result.err).find(c.says), std::string::npos)
            << result.out << result.err;
    }
    // A second daemon on the same root refuses to start.
    startDaemon();
    ToolResult second = testing::runProgram(mRoot, {ZUDIAGNOSED_BIN, "--root", mRoot});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("another daemon serves it"), std::string::npos) << second.err;
    // It refused before starting a service of its own: no second start-up repairing the
    // diagnose file under the running worker, no boot-time reports counted twice.
    EXPECT_EQ(countLogMessages(mRoot, "onFirstRef: starting..."), 1u);
    // The first one serves on.
    EXPECT_EQ(runTool(mRoot, {"writeDiagData", "9600", "still here"}).out, "0\n");
}

// Raw messages the proxy would never send: each gets its error, and the daemon goes on.
TEST_F(DaemonE2ETest, MalformedMessagesGetTheirErrorAndTheDaemonServesOn) {
    startDaemon();
    auto message = [](uint32_t code, const std::function<void(Parcel&)>& fill) {
        Parcel data;
        fill(data);
        wire::RequestHeader header = {code, 0};
        std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
        bytes.append(reinterpret_cast<const char*>(data.data()), data.dataSize());
        return bytes;
    };
    auto token = [](Parcel& p) { p.writeInterfaceToken(IZuDiagnoseServer::descriptor); };
    // A C string's tag and |length| with |size| raw bytes of |text| after |bytes|, so a row can
    // hold a string body that Parcel would never write.
    auto withRawString = [](std::string bytes, uint32_t length, const char* text, size_t size) {
        uint32_t words[2] = {Parcel::TAG_CSTRING, length};
        bytes.append(reinterpret_cast<const char*>(words), sizeof(words));
        bytes.append(text, size);
        return bytes;
    };
    const uint32_t kWrite = IZuDiagnoseServer::WRITE_DIAG_DATA;
    struct Case {
        const char* name;
        std::string bytes;
        status_t expected;
    } cases[] = {
        {"truncated header", std::string("\x03\0\0", 3), NOT_ENOUGH_DATA},
        {"header only", message(kWrite, [](Parcel&) {}), NOT_ENOUGH_DATA},
        {"wrong token",
         message(kWrite,
                 [](Parcel& p) {
                     p.writeInterfaceToken(String16("android.os.IZuDiagnoseServe"));
                     p.writeInt32(1);
                     p.writeCString("x");
                 }),
         BAD_TYPE},
        {"unknown code",
         message(IZuDiagnoseServer::READ_DIAG_DATA + 1,
                 [&](Parcel& p) {
                     token(p);
                     p.writeInt32(1);
                 }),
         UNKNOWN_TRANSACTION},
        {"wrong argument type",
         message(kWrite,
                 [&](Parcel& p) {
                     token(p);
                     p.writeCString("1");
                     p.writeCString("x");
                 }),
         BAD_TYPE},
        {"missing argument",
         message(kWrite,
                 [&](Parcel& p) {
                     token(p);
                     p.writeInt32(1);
                 }),
         NOT_ENOUGH_DATA},
        {"string without terminator",
         withRawString(message(kWrite,
                               [&](Parcel& p) {
                                   token(p);
                                   p.writeInt32(1);
                               }),
                       4, "abcdefgh", 8),
         BAD_VALUE},
        {"string length past the end",
         withRawString(message(kWrite,
                               [&](Parcel& p) {
                                   token(p);
                                   p.writeInt32(1);
                               }),
                       4096, "abc\0", 4),
         BAD_VALUE},
        {"trailing bytes",
         message(kWrite,
                 [&](Parcel& p) {
                     token(p);
                     p.writeInt32(1);
                     p.writeCString("x");
                     p.writeInt32(0);
                 }),
         BAD_VALUE},
    };
    int fd = wire::connectTo(mRoot + "/dev/socket/zudiagnose", 5000);
    ASSERT_GE(fd, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), 0),
                  static_cast<ssize_t>(c.bytes.size()));
        wire::ReplyHeader reply = {};
        ASSERT_EQ(recv(fd, &reply, sizeof(reply), 0), static_cast<ssize_t>(sizeof(reply)));
        EXPECT_EQ(reply.status, c.expected);
        EXPECT_EQ(connect()->writeDiagData(9100, "after"), 0);
    }
    if (getuid() == 0) {
        int big = 4 * 1024 * 1024;
        ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &big, sizeof(big)), 0);
        std::string huge = message(kWrite, [&](Parcel& p) {
            token(p);
            p.writeInt32(1);
            p.writeCString(std::string(wire::kMaxMessage, 'x').c_str());
        });
        ASSERT_EQ(send(fd, huge.data(), huge.size(), 0), static_cast<ssize_t>(huge.size()));
        wire::ReplyHeader reply = {};
        ASSERT_EQ(recv(fd, &reply, sizeof(reply), 0), static_cast<ssize_t>(sizeof(reply)));
        EXPECT_EQ(reply.status, FAILED_TRANSACTION);
    }
    close(fd);
    EXPECT_EQ(runTool(mRoot, {"writeDiagData", "9100", "after"}).out, "0\n");
    // None of the malformed ones reached an operation.
    size_t calls = sizeof(cases) / sizeof(cases[0]) + 1;
    EXPECT_TRUE(waitForItems(9100, calls));
    EXPECT_EQ(countLogMessages(mRoot, itemLine(9100)), calls);
    EXPECT_EQ(countLogMessages(mRoot, itemLine(1)), 0u);
}

// One binder thread; a client that sends nothing and one that floods and never reads do not
// keep the tool from its answer.
TEST_F(DaemonE2ETest, SilentAndNonReadingClientsDoNotBlockOthers) {
    startDaemon(1);
    std::string socket = mRoot + "/dev/socket/zudiagnose";
    int silent = wire::connectTo(socket, 5000);
    int flooder = wire::connectTo(socket, 5000);
    ASSERT_GE(silent, 0);
    ASSERT_GE(flooder, 0);
    Parcel data;
    data.writeInterfaceToken(IZuDiagnoseServer::descriptor);
    data.writeInt32(9200);
    data.writeInt32(1);
    wire::RequestHeader header = {IZuDiagnoseServer::ADD_ISSUE_COUNT, 0};
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
    bytes.append(reinterpret_cast<const char*>(data.data()), data.dataSize());
    for (int i = 0; i < 20000; ++i) {
        if (send(flooder, bytes.data(), bytes.size(), MSG_DONTWAIT) < 0) break;
    }
    ToolResult result = runTool(mRoot, {"writeDiagData", "9201", "served"});
    EXPECT_EQ(result.out, "0\n") << result.err;
    EXPECT_EQ(result.exitCode, 0);
    close(silent);
    close(flooder);
}

// More clients at once than the daemon keeps connections for: the next one waits for a free
// place, as a binder caller waits for a thread, and is served once another client leaves.
TEST_F(DaemonE2ETest, ClientBeyondTheConnectionLimitWaitsAndIsServed) {
    constexpr int kHeld = 512;  // the daemon's connection limit
    startDaemon();
    std::string socket = mRoot + "/dev/socket/zudiagnose";
    std::vector<int> held;
    for (int i = 0; i < kHeld; ++i) {
        int fd = wire::connectTo(socket, 5000);
        ASSERT_GE(fd, 0) << i;
        held.push_back(fd);
    }
    int late = wire::connectTo(socket, 5000);
    ASSERT_GE(late, 0);
    Parcel data;
    data.writeInterfaceToken(IZuDiagnoseServer::descriptor);
    data.writeInt32(9211);
    data.writeInt32(1);
    wire::RequestHeader header = {IZuDiagnoseServer::ADD_ISSUE_COUNT, 0};
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
    bytes.append(reinterpret_cast<const char*>(data.data()), data.dataSize());
    ASSERT_EQ(send(late, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    // The daemon has seen the late client before a place frees: it has put it off (its timer is
    // armed) or answered it, or turned it away, which the reply below shows.
    ASSERT_TRUE(testing::waitUntil([&] {
        return holdsArmedTimer(mDaemon->pid()) || answeredOrHungUp(late);
    })) << "the daemon never looked at the late client";
    close(held.back());
    held.pop_back();
    wire::ReplyHeader reply = {-1};
    char buffer[64];
    ssize_t received = recv(late, buffer, sizeof(buffer), 0);
    ASSERT_GE(received, static_cast<ssize_t>(sizeof(reply) + 8)) << "turned away";
    memcpy(&reply, buffer, sizeof(reply));
    EXPECT_EQ(reply.status, 0);
    close(late);
    for (int fd : held) close(fd);
}

// SIGTERM right after a burst: every accepted report reaches the worker, the worker's exit
// warning is logged and the daemon ends with status 0 within 2 seconds.
TEST_F(DaemonE2ETest, SigtermAfterABurstStoresEverythingAndEndsInTime) {
    constexpr int kClients = 4;
    constexpr int kReports = 250;
    constexpr int kType = 9300;
    startDaemon();
    std::atomic<int> accepted{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            sp<IZuDiagnoseServer> service = connect();
            for (int i = 0; service != nullptr && i < kReports; ++i) {
                if (service->addIssueCount(kType, 1) == 0) ++accepted;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    ASSERT_EQ(accepted.load(), kClients * kReports);
    int status = 0;
    ASSERT_TRUE(mDaemon->stop(SIGTERM, std::chrono::seconds(2), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(countLogMessages(mRoot, itemLine(kType)), static_cast<size_t>(kClients * kReports));
    EXPECT_EQ(countLogMessages(mRoot,
                               "threadLoop: Exiting ZuDiagnoseService::threadLoop => "
                               "aborting..."),
              1u);
    EXPECT_EQ(access((mRoot + "/dev/socket/zudiagnose").c_str(), F_OK), -1);
}

// SIGTERM in the middle of a flood from 8 clients: every report answered 0 is in the record (the
// count stored equals the count acknowledged), every call after a client's first refusal is
// refused with a transport error (never 0), a call made after the signal is refused, and the
// daemon ends with status 0, within its 2 seconds, well inside init's 5.
TEST_F(DaemonE2ETest, SigtermDuringAFloodStoresEveryAcknowledgedReportAndRefusesTheRest) {
    constexpr int kClients = 8;
    constexpr int kType = 77;
    constexpr int kCallsAfterRefusal = 3;
    ASSERT_NO_FATAL_FAILURE(provision());
    startDaemon();
    std::atomic<int64_t> acknowledged{0}, zeroAfterRefusal{0}, othersAfterRefusal{0};
    std::atomic<int> refusedClients{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            sp<IZuDiagnoseServer> service = connect();
            if (service == nullptr) return;
            int32_t status;
            while ((status = service->addIssueCount(kType, 1)) == 0) ++acknowledged;
            ++refusedClients;
            // Not a status of the operation (always 0) but the proxy's transport error.
            EXPECT_LT(status, 0) << status;
            for (int i = 0; i < kCallsAfterRefusal; ++i) {
                (service->addIssueCount(kType, 1) == 0 ? zeroAfterRefusal : othersAfterRefusal)++;
            }
        });
    }
    ASSERT_TRUE(
        testing::waitUntil([&] { return acknowledged.load() >= 1000; }, std::chrono::seconds(30)));
    // The load lasts: with no bound on the queue, 2 s of it left more queued than the worker
    // stores in the daemon's 1.8 s (tens of thousands of reports lost on a 15-core host).
    std::this_thread::sleep_for(std::chrono::seconds(2));
    int status = 0;
    ASSERT_TRUE(mDaemon->stop(SIGTERM, std::chrono::seconds(5), &status));
    for (std::thread& client : clients) client.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(refusedClients.load(), kClients);
    EXPECT_EQ(zeroAfterRefusal.load(), 0);
    EXPECT_EQ(othersAfterRefusal.load(), kClients * kCallsAfterRefusal);
    EXPECT_EQ(runTool(mRoot, {"addIssueCount", std::to_string(kType), "1"}).exitCode, 2);

    std::string image = testing::readFile(mRoot + kDiagFilePath);
    ASSERT_EQ(image.size(), kImageSize);
    IssueStorageItem record;
    memcpy(&record, image.data() + recordOffset(kType), sizeof(record));
    EXPECT_EQ(record.mIssueCount, acknowledged.load());
    EXPECT_EQ(countLogMessages(mRoot,
                               "threadLoop: Exiting ZuDiagnoseService::threadLoop => "
                               "aborting..."),
              1u);
}

// Started with standard input, output and error closed, the daemon must not take those numbers
// for its log store files and then echo lines into one of them.
TEST_F(DaemonE2ETest, ClosedStandardDescriptorsLeaveTheLogStoreWhole) {
    constexpr int kType = 9500;
    mDaemon = Daemon::start(mRoot, 4, true);
    ASSERT_NE(mDaemon, nullptr);
    EXPECT_EQ(runTool(mRoot, {"writeDiagData", std::to_string(kType), "closed"}).out, "0\n");
    ASSERT_TRUE(waitForItems(kType, 1));
    int status = 0;
    ASSERT_TRUE(mDaemon->stop(SIGTERM, std::chrono::seconds(2), &status));
    for (const char* buffer : {"radio", "events", "system", "crash"}) {
        EXPECT_EQ(testing::readFile(mRoot + "/dev/log/" + buffer), "") << buffer;
    }
    const std::regex storeLine(R"(\d+\.\d{9} \d+ \d+ \d+ \d [^\t]*\t.*)");
    std::istringstream main(testing::readFile(mRoot + "/dev/log/main"));
    size_t lines = 0;
    for (std::string line; std::getline(main, line); ++lines) {
        EXPECT_TRUE(std::regex_match(line, storeLine)) << line;
    }
    EXPECT_GT(lines, 0u);
}

TEST_F(DaemonE2ETest, SwitchTurnedOffWithSetpropTakesEffectAtTheNextCall) {
    startDaemon();
    const std::string line = "writeDiagData: type = 9400, issue_desc = ";
    auto logged = [&] {
        size_t count = 0;
        for (const std::string& message : testing::logMessages(mRoot)) {
            count += message.rfind(line, 0) == 0;
        }
        return count;
    };
    EXPECT_EQ(runTool(mRoot, {"writeDiagData", "9400", "on"}).out, "0\n");
    EXPECT_EQ(logged(), 1u);
    EXPECT_EQ(runTool(mRoot, {"setprop", "persist.vendor.zuf.feature.71", "0"}).exitCode, 0);
    EXPECT_EQ(runTool(mRoot, {"getprop", "persist.vendor.zuf.feature.71"}).out, "0\n");
    ToolResult off = runTool(mRoot, {"writeDiagData", "9400", "off"});
    EXPECT_EQ(off.out, "0\n");
    EXPECT_EQ(off.exitCode, 0);
    EXPECT_EQ(logged(), 1u);
    EXPECT_EQ(runTool(mRoot, {"setprop", "persist.vendor.zuf.feature.71", "1"}).exitCode, 0);
    EXPECT_EQ(runTool(mRoot, {"writeDiagData", "9400", "on again"}).out, "0\n");
    EXPECT_EQ(logged(), 2u);
}

TEST_F(DaemonE2ETest, SetpropRefusalsExit1WithTheReason) {
    ToolResult bad = runTool(mRoot, {"setprop", "bad/key", "1"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("bad/key"), std::string::npos);
    EXPECT_EQ(runTool(mRoot, {"setprop", "ro.test.once", "a"}).exitCode, 0);
    EXPECT_EQ(runTool(mRoot, {"setprop", "ro.test.once", "b"}).exitCode, 1);
    ToolResult list = runTool(mRoot, {"getprop"});
    EXPECT_NE(list.out.find("[ro.test.once]: [a]\n"), std::string::npos) << list.out;
}

// getprop KEY DEFAULT as on a device: DEFAULT for a property unset or empty, the value otherwise.
TEST_F(DaemonE2ETest, GetpropPrintsTheDefaultOfAnUnsetProperty) {
    ASSERT_EQ(runTool(mRoot, {"setprop", "persist.test.set", "value"}).exitCode, 0);
    ASSERT_EQ(runTool(mRoot, {"setprop", "persist.test.empty", ""}).exitCode, 0);
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"getprop", "persist.test.unset", "fallback"}, "fallback\n"},
        {{"getprop", "persist.test.empty", "fallback"}, "fallback\n"},
        {{"getprop", "persist.test.set", "fallback"}, "value\n"},
        {{"getprop", "persist.test.unset"}, "\n"},
        {{"getprop", "persist.test.unset", ""}, "\n"},
        // A DEFAULT that looks like an option is a value.
        {{"getprop", "persist.test.unset", "-1"}, "-1\n"},
    };
    for (const Case& c : cases) {
        ToolResult result = runTool(mRoot, c.args);
        EXPECT_EQ(result.exitCode, 0) << c.args[1];
        EXPECT_EQ(result.out, c.out) << c.args[1] << " " << c.args.size();
    }
}

TEST_F(DaemonE2ETest, LogcatShowsTheDaemonsLines) {
    startDaemon();
    EXPECT_EQ(runTool(mRoot, {"writeDiagData", "9500", "seen in logcat"}).out, "0\n");
    ASSERT_TRUE(waitForItems(9500, 1));
    ToolResult result = runTool(mRoot, {"logcat", "-d", "-v", "threadtime", "*:V"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(" I ZuDiagnoseService: writeDiagData: type = 9500, issue_desc = "
                              "seen in logcat, time_now = "),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(" I ZuDiagnoseService: " + itemLine(9500) + "\n"), std::string::npos);
}

// By default the log lines go to the log store only; standard error gets them with
// --log-to-stderr, which make run passes.
TEST_F(DaemonE2ETest, LogLinesAreNotEchoedToStandardErrorByDefault) {
    startDaemon();
    EXPECT_EQ(runTool(mRoot, {"writeDiagData", "9501", "not echoed"}).out, "0\n");
    ASSERT_TRUE(waitForItems(9501, 1));
    EXPECT_NE(testing::readFile(mRoot + "/dev/log/main").find("type = 9501"), std::string::npos);
    EXPECT_EQ(testing::readFile(mRoot + "/zudiagnosed.stderr").find("type = 9501"),
              std::string::npos);
}

// A report made through the daemon is in the diagnose image that dump decodes, and the image
// agrees with its raw mirror.
TEST_F(DaemonE2ETest, DumpAndVerifySeeWhatTheWorkerStored) {
    ASSERT_NO_FATAL_FAILURE(provision());
    startDaemon();
    EXPECT_EQ(runTool(mRoot, {"writeDiagData", "7", "dumped through the daemon"}).out, "0\n");
    ASSERT_TRUE(waitForItems(7, 1));
    ToolResult dump = runTool(mRoot, {"dump", "--json"});
    EXPECT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_NE(dump.out.find("dumped through the daemon"), std::string::npos) << dump.out;
    ToolResult verify = runTool(mRoot, {"verify"});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
}

// The capture and report children the service forks end on their own; none stays a zombie.
TEST_F(DaemonE2ETest, NoZombiesRemain) {
    startDaemon();
    for (int i = 0; i < 3; ++i) {
        runTool(mRoot, {"readDiagData", std::to_string(i + 1)});
        runTool(mRoot, {"saveDiagLog", std::to_string(i + 1)});
    }
    EXPECT_TRUE(testing::waitUntil(
        [&] { return testing::childrenOf(mDaemon->pid(), testing::Children::kZombies).empty(); }));
}

}  // namespace
}  // namespace android
