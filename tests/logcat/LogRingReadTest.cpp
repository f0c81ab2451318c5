// The host logcat over a ring of the log store: the older file first, across a rotation while
// following, and never blocked or led astray by a FIFO, a link or a folder in the store.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Logcat.h"
#include "LogcatTestSupport.h"
#include "support/DeviceRootTest.h"
#include "support/HostileTree.h"

namespace android {
namespace testing {
namespace {

std::string storeLine(int second, const std::string& message) {
    return "17000000" + std::to_string(10 + second) + ".000000000 1 1 0 4 T\t" + message + "\n";
}

// Runs logcat |args| in a child with a watchdog, so a logcat that blocks fails the test
// instead of hanging it. The status is -1 when it hung (and was killed) or died.
LogcatRun runLogcatChild(const std::vector<std::string>& args) {
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    pid_t child = fork();
    if (child == 0) {
        alarm(10);
        _exit(logcatRun(args, fileno(out), fileno(err)));
    }
    int status = 0;
    bool ended = waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    return {ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1, readAndClose(out),
            readAndClose(err)};
}

class LogRingReadTest : public HostileTreeTest {};

TEST_F(LogRingReadTest, ReadsTheOlderFileFirst) {
    writeFile(path("/dev/log/main.1"), storeLine(1, "oldest") + storeLine(2, "older"));
    writeFile(path("/dev/log/main"), storeLine(3, "newer") + storeLine(4, "newest"));
    LogcatRun run = runLogcatChild({"-d", "-b", "main", "-v", "raw"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "oldest\nolder\nnewer\nnewest\n");
    // Only the older file, just after a rotation.
    ASSERT_EQ(unlink(path("/dev/log/main").c_str()), 0);
    EXPECT_EQ(runLogcatChild({"-d", "-b", "main", "-v", "raw"}).out, "oldest\nolder\n");
}

TEST_F(LogRingReadTest, OddFilesInTheStoreAreRefusedWithoutBlocking) {
    plantVictim("victim", storeLine(1, "outside"));
    struct Case {
        const char* name;
        std::function<void(const std::string&)> plant;
        std::string error;  // after "logcat: "
    };
    const std::string main = path("/dev/log/main");
    const Case cases[] = {
        {"FifoAsCurrent", [](const std::string& at) { plantFifo(at); },
         main + " is not a regular file"},
        {"FifoAsOlder", [](const std::string& at) { plantFifo(at + ".1"); },
         main + ".1 is not a regular file"},
        {"Folder", [](const std::string& at) { makeDirs(at); }, main + " is not a regular file"},
        {"LinkOut", [&](const std::string& at) { plantLink(at, outside("victim")); },
         "cannot open " + main + ": Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(path("/dev/log"));
        makeDirs(path("/dev/log"));
        c.plant(main);
        LogcatRun run = runLogcatChild({"-d", "-b", "main", "-v", "raw"});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, "logcat: " + c.error + "\n") << c.name;
    }
    checkOutside();
}

// Following, a rotation (the current file renamed to the older one, a new current file) is
// read across: the old file to its end, then the new one, nothing twice.
TEST_F(LogRingReadTest, FollowsAcrossARotation) {
    const std::string main = path("/dev/log/main");
    writeFile(main, storeLine(1, "first"));
    FollowingLogcat follower;
    auto append = [](const std::string& file, const std::string& line) {
        int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        close(fd);
    };
    EXPECT_TRUE(follower.readUntil("first\n"));
    ASSERT_EQ(rename(main.c_str(), (main + ".1").c_str()), 0);
    append(main, storeLine(3, "second"));
    EXPECT_TRUE(follower.readUntil("second\n"));
    // Twice more, faster than the reader looks: the file it held is gone in between.
    ASSERT_EQ(rename(main.c_str(), (main + ".1").c_str()), 0);
    append(main, storeLine(4, "third"));
    ASSERT_EQ(rename(main.c_str(), (main + ".1").c_str()), 0);
    append(main, storeLine(5, "fourth"));
    EXPECT_TRUE(follower.readUntil("fourth\n"));
    EXPECT_EQ(follower.out(), "first\nsecond\nthird\nfourth\n");
}

}  // namespace
}  // namespace testing
}  // namespace android
