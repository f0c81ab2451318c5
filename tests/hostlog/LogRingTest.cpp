// Each buffer of the host log store is a ring of bounded size: sizes as logd takes them, the
// bound kept under a flood from several processes and threads, and logcat reading the ring in
// order with no line torn and none lost among those kept.

#define LOG_TAG "ZuDiagnoseService"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <log/log.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zuhost/HostLog.h>
#include <zuhost/LogBufferSize.h>
#include <zuhost/PropertyStore.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Logcat.h"
#include "logcat/LogcatTestSupport.h"
#include "support/CaseName.h"
#include "support/DeviceRootTest.h"
#include "support/HostileTree.h"
#include "support/PausedChild.h"
#include "support/ProcessStatus.h"

namespace android {
namespace testing {
namespace {

TEST(LogBufferSizeTest, TakesValuesAsLogdDoes) {
    struct Case {
        const char* text;
        size_t size;  // 0: refused
    };
    const Case cases[] = {
        {"256K", 256 * 1024},
        {"256k", 256 * 1024},
        {"1M", 1024 * 1024},
        {"1m", 1024 * 1024},
        {"64K", 64 * 1024},
        {"65536", 65536},
        {"262144", 262144},
        {"256M", 256 * 1024 * 1024},
        {"63K", 0},
        {"65535", 0},
        {"257M", 0},
        {"268435457", 0},
        {"1G", 0},
        {"0", 0},
        {"", 0},
        {"K", 0},
        {"1MB", 0},
        {"1Mx", 0},
        {" 1M", 0},
        {"1M ", 0},
        {"+1M", 0},
        {"-1", 0},
        {"1.5M", 0},
        {"0x100000", 0},
        {"99999999999999999999999", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseLogBufferSize(c.text), c.size) << "\"" << c.text << "\"";
    }
}

class LogBufferSizePropertyTest : public DeviceRootTest {};

TEST_F(LogBufferSizePropertyTest, PerBufferThenGeneralThenDefault) {
    struct Case {
        const char* general;    // "persist.logd.size"; null: unset
        const char* perBuffer;  // "persist.logd.size.main"; null: unset
        size_t main;
        size_t radio;
    };
    const Case cases[] = {
        {nullptr, nullptr, kLogBufferSizeDefault, kLogBufferSizeDefault},
        {"64K", nullptr, 64 * 1024, 64 * 1024},
        {"2M", "128K", 128 * 1024, 2 * 1024 * 1024},
        {nullptr, "512K", 512 * 1024, kLogBufferSizeDefault},
        {"256K", "bad", 256 * 1024, 256 * 1024},
        {"1G", nullptr, kLogBufferSizeDefault, kLogBufferSizeDefault},
        {"32K", "8M", 8 * 1024 * 1024, kLogBufferSizeDefault},
    };
    for (const Case& c : cases) {
        // Unset stands for the empty value, which the store holds as a set property.
        ASSERT_EQ(hostprops::setProperty("persist.logd.size", c.general ? c.general : ""),
                  hostprops::SetResult::Ok);
        ASSERT_EQ(hostprops::setProperty("persist.logd.size.main", c.perBuffer ? c.perBuffer : ""),
                  hostprops::SetResult::Ok);
        EXPECT_EQ(logBufferSize("main"), c.main)
            << (c.general ? c.general : "unset") << " / " << (c.perBuffer ? c.perBuffer : "unset");
        EXPECT_EQ(logBufferSize("radio"), c.radio)
            << (c.general ? c.general : "unset") << " / " << (c.perBuffer ? c.perBuffer : "unset");
    }
}

constexpr size_t kRingSize = 64 * 1024;
constexpr int kProcesses = 3;
constexpr int kThreadsPerWriter = 2;
constexpr int kLinesPerThread = 1500;
const std::string kPayload(64, 'p');

struct RingCheck {
    size_t lines = 0;
    std::string problem;              // empty when every line is whole and in order
    std::map<std::string, int> last;  // writer -> the last sequence number seen
};

// Checks logcat's raw output: each line one of the written lines, whole; each writer's lines
// in the order written with none missing between its first and its last.
RingCheck checkRingOutput(const std::string& out) {
    static const std::regex kLine("(w\\d+\\.\\d+) (\\d+) (p+)");
    RingCheck check;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line); ++check.lines) {
        std::smatch m;
        if (!std::regex_match(line, m, kLine) || m[3] != kPayload) {
            check.problem = "torn or foreign line: '" + line + "'";
            return check;
        }
        int seq = std::stoi(m[2]);
        auto seen = check.last.find(m[1]);
        if (seen != check.last.end() && seq != seen->second + 1) {
            check.problem = "writer " + std::string(m[1]) + ": line " + std::to_string(seq) +
                            " after " + std::to_string(seen->second);
            return check;
        }
        check.last[m[1]] = seq;
    }
    return check;
}

class LogRingTest : public DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        ASSERT_EQ(hostprops::setProperty("persist.logd.size", "64K"), hostprops::SetResult::Ok);
        installHostLogSink(false);
    }

    size_t ringBytes() const {
        size_t total = 0;
        for (const std::string& file : {hostLogFile("main"), previousHostLogFile("main")}) {
            struct stat st;
            if (stat(file.c_str(), &st) == 0) total += static_cast<size_t>(st.st_size);
        }
        return total;
    }

    std::string logcatMain() {
        LogcatRun run = runLogcat({"-d", "-b", "main", "-v", "raw"});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }
};

void floodFrom(int writer) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreadsPerWriter; ++t) {
        threads.emplace_back([writer, t] {
            for (int i = 0; i < kLinesPerThread; ++i) {
                ALOGI("w%d.%d %d %s", writer, t, i, kPayload.c_str());
            }
        });
    }
    for (auto& thread : threads) thread.join();
}

TEST_F(LogRingTest, FloodFromProcessesAndThreadsKeepsTheBoundAndTheNewestLines) {
    std::vector<pid_t> children;
    for (int p = 1; p <= kProcesses; ++p) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(60);  // the watchdog of a hung child
            floodFrom(p);
            _exit(0);
        }
        children.push_back(child);
    }
    std::thread parent(floodFrom, 0);
    size_t largest = 0;
    std::string duringFlood = logcatMain();  // read while the ring turns
    auto allEnded = [&] {
        largest = std::max(largest, ringBytes());
        for (pid_t& child : children) {
            int status = 0;
            if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                child = 0;
            }
            if (child > 0) return false;
        }
        return true;
    };
    bool ended = waitUntil(allEnded, std::chrono::seconds(60));
    parent.join();
    ASSERT_TRUE(ended);
    largest = std::max(largest, ringBytes());

    // The flood wrote many rings' worth; what stays is within twice the ring's size.
    EXPECT_LE(largest, 2 * kRingSize);
    EXPECT_GT(largest, kRingSize / 2);

    RingCheck during = checkRingOutput(duringFlood);
    EXPECT_EQ(during.problem, "");

    // After the flood, one more line: the newest of all.
    ALOGI("w9.0 0 %s", kPayload.c_str());
    std::string out = logcatMain();
    RingCheck after = checkRingOutput(out);
    EXPECT_EQ(after.problem, "");
    EXPECT_EQ(out.substr(out.size() - kPayload.size() - 8), "w9.0 0 " + kPayload + "\n");
    // The ring keeps at least its newer half: 32 KiB of store lines of about 130 bytes.
    EXPECT_GE(after.lines, kRingSize / 2 / 160);
    // Oldest lines go first: what is kept of a writer is its newest lines, so its last line.
    for (const auto& [writer, last] : after.last) {
        if (writer == "w9.0") continue;
        EXPECT_EQ(last, kLinesPerThread - 1) << writer;
    }
}

// One writer turns the ring of 64 KiB many times: neither half ever passes 32768 bytes, also
// not by the line that made the rotation (which counts towards the new file); where the older
// half cannot be replaced (a folder stands at main.1) the full file starts again empty.
struct RotationCase {
    const char* name;
    bool folderAtOlderHalf;
};

void PrintTo(const RotationCase& c, std::ostream* out) { *out << c.name; }

class LogRingRotationTest : public LogRingTest,
                            public ::testing::WithParamInterface<RotationCase> {};

TEST_P(LogRingRotationTest, EachHalfKeepsItsBound) {
    if (GetParam().folderAtOlderHalf) {
        testing::makeDirs(previousHostLogFile("main") + "/kept");
    }
    size_t largest = 0;
    for (int i = 0; i < 2000; ++i) {
        ALOGI("w0.0 %d %s", i, kPayload.c_str());
        struct stat st;
        if (stat(hostLogFile("main").c_str(), &st) == 0) {
            largest = std::max(largest, static_cast<size_t>(st.st_size));
        }
    }
    EXPECT_LE(largest, 32768u) << "the current file passed its half";
    struct stat older;
    if (GetParam().folderAtOlderHalf) {
        ASSERT_EQ(stat(previousHostLogFile("main").c_str(), &older), 0);
        EXPECT_TRUE(S_ISDIR(older.st_mode));
    } else {
        ASSERT_EQ(stat(previousHostLogFile("main").c_str(), &older), 0) << "it never rotated";
        EXPECT_LE(static_cast<size_t>(older.st_size), 32768u) << "the older half passed it";
        EXPECT_GT(static_cast<size_t>(older.st_size), 32768u - 200) << "a half left unfilled";
    }
    // The newest line is in the current file (logcat refuses a folder at main.1).
    const std::string newest = "w0.0 1999 " + kPayload + "\n";
    const std::string current = testing::readFile(hostLogFile("main"));
    EXPECT_TRUE(current.size() >= newest.size() &&
                current.compare(current.size() - newest.size(), newest.size(), newest) == 0)
        << "the newest line is not the current file's last";
}

INSTANTIATE_TEST_SUITE_P(Table, LogRingRotationTest,
                         ::testing::Values(RotationCase{"OlderHalfReplaced", false},
                                           RotationCase{"FolderAtTheOlderHalf", true}),
                         testing::CaseName());

// A process of another user that holds a record lock on a rotation lock file it planted: the
// sink never waits for it, and the ring still turns and keeps its bound.
TEST_F(LogRingTest, ALockFileOfAnotherUserNeitherStallsNorOutgrowsTheRing) {
    if (geteuid() != 0) GTEST_SKIP() << "another user's lock holder needs root";
    const std::string lock = path("/dev/log/rotation.lock");
    plantOwnedFile(lock, 65534, 0666, 0);
    int fd = -1;
    size_t ring = 0;
    int status = runPausedChild(
        [&] {
            // Opened before it becomes the other user: the test's root is not open to others.
            fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
            struct flock shared = {};
            shared.l_type = F_RDLCK;
            shared.l_whence = SEEK_SET;
            return fd >= 0 && setgid(65534) == 0 && setuid(65534) == 0 &&
                   fcntl(fd, F_SETLK, &shared) == 0;
        },
        [&](pid_t) {
            // Three rings' worth of lines while the other user holds its lock.
            for (size_t written = 0; written < 3 * kRingSize; written += kPayload.size()) {
                ALOGI("w1.0 %zu %s", written, kPayload.c_str());
            }
            ring = ringBytes();
        },
        [] { return true; });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the other user could not hold its lock to the end: " << status;
    EXPECT_LE(ring, 2 * kRingSize);
    struct stat st;
    ASSERT_EQ(stat(previousHostLogFile("main").c_str(), &st), 0) << "the ring never turned";
}

// The rotation lock file is the store's own and only its owner may open it, so nobody else can
// hold its lock: made so, or made so at its first use when an older store left it readable.
TEST_F(LogRingTest, TheRotationLockFileIsPrivateToItsOwner) {
    const std::string lock = path("/dev/log/rotation.lock");
    for (mode_t planted : {0, 0644}) {
        if (planted != 0) plantOwnedFile(lock, geteuid(), planted, 0);
        for (size_t written = 0; written < 2 * kRingSize; written += kPayload.size()) {
            ALOGI("w1.0 %zu %s", written, kPayload.c_str());
        }
        struct stat st;
        ASSERT_EQ(stat(lock.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "planted " << std::oct << planted;
        EXPECT_EQ(st.st_uid, geteuid());
    }
}

// A writer of another user, sharing the store, may not open the owner's lock file: it leaves
// it where it is (it used to remove it and make its own) and its ring still turns.
TEST_F(LogRingTest, AWriterOfAnotherUserLeavesTheOwnersLockFile) {
    if (geteuid() != 0) GTEST_SKIP() << "a writer of another user needs root";
    const std::string lock = path("/dev/log/rotation.lock");
    for (const std::string& dir : {path(""), path("/dev"), path("/dev/log")}) {
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0) << dir;
    }
    for (size_t written = 0; written < 2 * kRingSize; written += kPayload.size()) {
        ALOGI("w1.0 %zu %s", written, kPayload.c_str());
    }
    struct stat before;
    ASSERT_EQ(stat(lock.c_str(), &before), 0);
    // The other user's own buffer: the one this process made is left to it.
    ASSERT_EQ(unlink(hostLogFile("radio").c_str()), 0);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        alarm(60);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
        installHostLogSink(false);
        // Past the default ring too, in case this user may not read the size property.
        for (size_t written = 0; written < 1024 * 1024; written += kPayload.size()) {
            __android_log_buf_print(LOG_ID_RADIO, ANDROID_LOG_INFO, "T", "w2.0 %zu %s", written,
                                    kPayload.c_str());
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat after;
    ASSERT_EQ(stat(lock.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the lock file was replaced";
    EXPECT_EQ(after.st_uid, before.st_uid);
    ASSERT_EQ(stat(previousHostLogFile("radio").c_str(), &after), 0) << "its ring never turned";
    EXPECT_EQ(after.st_uid, 65534u);
}

// The sink never writes through a link or into something other than a regular file; a line
// that cannot reach the ring is dropped.
class LogRingHostileTest : public HostileTreeTest {};

TEST_F(LogRingHostileTest, NeverWritesThroughLinksOrIntoOddFiles) {
    plantVictim("victim", "not a log\n");
    plantLink(path("/dev/log/main"), outside("victim"));
    plantLink(path("/dev/log/system.1"), outside("victim"));
    plantFifo(path("/dev/log/radio"));
    plantVictim("lock", "");
    plantLink(path("/dev/log/rotation.lock"), outside("lock"));
    ASSERT_EQ(hostprops::setProperty("persist.logd.size", "64K"), hostprops::SetResult::Ok);
    installHostLogSink(false);
    for (int i = 0; i < 2000; ++i) {
        ALOGI("line %d %s", i, kPayload.c_str());
        __android_log_buf_print(LOG_ID_SYSTEM, ANDROID_LOG_INFO, "T", "system %d %s", i,
                                kPayload.c_str());
        __android_log_buf_print(LOG_ID_RADIO, ANDROID_LOG_INFO, "T", "radio %d", i);
    }
    checkOutside();
    // The system ring turned over its link (replacing the link, not its target).
    struct stat st;
    ASSERT_EQ(lstat(previousHostLogFile("system").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(lstat(hostLogFile("radio").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(path("/dev/log/rotation.lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    size_t ring = 0;
    for (const std::string& file : {hostLogFile("system"), previousHostLogFile("system")}) {
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        ring += static_cast<size_t>(st.st_size);
    }
    EXPECT_LE(ring, 2 * kRingSize);
}

// A link at the log folder (or at R/dev) to a tree holding files named as the store's: the sink
// writes, rotates and maps nothing there; its lines are dropped.
class LogFolderHostileTest : public HostileTreeTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(LogFolderHostileTest, NothingOutsideChanges) {
    std::string folder = GetParam();
    std::string inside = folder == "/dev" ? "log/" : "";
    for (const char* file : {"main", "main.1", "system", "rotation.lock"}) {
        plantVictim(inside + file, "not a log\n");
    }
    std::filesystem::remove_all(path(folder));
    plantLink(path(folder), mOutside);
    installHostLogSink(false);
    for (int i = 0; i < 200; ++i) ALOGI("line %d %s", i, kPayload.c_str());
    checkOutside();
}

INSTANTIATE_TEST_SUITE_P(Folders, LogFolderHostileTest, ::testing::Values("/dev/log", "/dev"),
                         [](const auto& info) {
                             return std::string(info.param) == "/dev" ? "Dev" : "LogFolder";
                         });

// The ring's shared state is mapped only from a lock file that no one but this process's own
// user may write: one that another user may truncate would kill, with SIGBUS, every writer's
// next line. Without the mapping the sink looks at the file at every line.
struct LockOwnerCase {
    const char* name;
    uid_t owner;  // kOwnUid: the test's own
    mode_t mode;
    bool mapped;
};
constexpr uid_t kOwnUid = static_cast<uid_t>(-1);
constexpr uid_t kNobody = 65534;

void PrintTo(const LockOwnerCase& c, std::ostream* out) { *out << c.name; }

const LockOwnerCase kLockOwnerCases[] = {
    {"ForeignWritable", kNobody, 0666, false}, {"ForeignPrivate", kNobody, 0644, false},
    {"OwnWritable", kOwnUid, 0666, false},     {"OwnGroupWritable", kOwnUid, 0664, false},
    {"OwnPrivate", kOwnUid, 0644, true},
};

class LogRingLockOwnerTest : public DeviceRootTest,
                             public ::testing::WithParamInterface<LockOwnerCase> {};

// The messages of the store lines of |file| that begin with "owner ", in order.
std::vector<std::string> ownerLines(const std::string& file) {
    std::vector<std::string> messages;
    std::istringstream in(readFile(file));
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find("owner ");
        if (at != std::string::npos) messages.push_back(line.substr(at));
    }
    return messages;
}

TEST_P(LogRingLockOwnerTest, MapsOnlyALockFileNoOneElseMayTruncate) {
    if (geteuid() != 0) GTEST_SKIP() << "planting another user's file needs root";
    const LockOwnerCase& c = GetParam();
    const std::string lock = path("/dev/log/rotation.lock");
    plantOwnedFile(lock, c.owner == kOwnUid ? geteuid() : c.owner, c.mode, 4096);
    auto logLines = [](const char* when) {
        for (int i = 0; i < 3; ++i) ALOGI("owner %s %d", when, i);
        return true;
    };
    bool mapped = false;
    int status = runPausedChild(
        [&] {
            installHostLogSink(false);
            return logLines("before");
        },
        [&](pid_t child) {
            mapped = mapsFile(child, lock);
            // What the file's owner, or anyone it lets write, may do at any time.
            if (!c.mapped) {
                EXPECT_EQ(truncate(lock.c_str(), 0), 0) << strerror(errno);
            }
        },
        [&] { return logLines("after"); });
    ASSERT_TRUE(WIFEXITED(status))
        << "the child died of signal " << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "?");
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(mapped, c.mapped);
    const std::vector<std::string> expected = {"owner before 0", "owner before 1", "owner before 2",
                                               "owner after 0",  "owner after 1",  "owner after 2"};
    EXPECT_EQ(ownerLines(hostLogFile("main")), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, LogRingLockOwnerTest, ::testing::ValuesIn(kLockOwnerCases),
                         CaseName());

}  // namespace
}  // namespace testing
}  // namespace android
