// The Android log capture: saveDiagLog's child, rotate_logs and dump_logs against the fake
// device logcat of CaptureTestSupport.h.

#include <sys/resource.h>

#include <filesystem>

#include "CaptureTestSupport.h"
#include "capture/CaptureChildren.h"

namespace android {
namespace capturetest {
namespace {

using testing::makeDirs;
using testing::readFile;
using testing::writeFile;

// Runs whole captures in forked children, and single rotations and dumps in the test process,
// inside a device tree under mRoot, then compares files, modes and log lines with what is
// expected. A capture goes from saveDiagLog in the caller to a child that rotates the old
// generations and dumps fresh logs. The capture number in the tree's /capture file ends up in the
// fake logcat's lines, which shows which capture made which generation. The child's lines are read
// with LogCapture::childLines(), those of direct calls from mLog. Children have to be reaped
// before their files are checked, and gNow has to move on between requests of one type or the
// later one is refused.
class DiagLogCaptureTest : public CaptureTest {
protected:
    // One admitted capture of |type| numbered |capture|, run to its end.
    void capture(int32_t type, int capture) {
        writeFile(path("/capture"), std::to_string(capture));
        // Emptying the children's log first makes childLines() return the lines of this capture
        // alone.
        truncate(path("/dev/log/children").c_str(), 0);
        // A minute's step gets the request admitted even when the type was captured just before;
        // half a minute is too short, as RefusedRequestForksNothing shows.
        gNow += kMinute;
        ASSERT_EQ(mService->saveDiagLog(type), 0);
        // saveDiagLog returns while its child may still be at work, so the files are complete only
        // after this.
        reapChildren();
    }

    // What rotate_logs logs for |log| when only the generations below |existing| exist (0: none,
    // 1: the current file, n: the current file and .1 to .n-1).
    std::vector<CapturedLine> rotationLines(int32_t type, const std::string& log, int existing) {
        std::vector<CapturedLine> lines;
        const std::string base = typeDir(type) + "/" + log;
        const std::string noEntry = strerror(ENOENT);
        // Rotation goes from the oldest generation down, moving i - 1 to i, so that no file is
        // overwritten before it has moved on. With existing = 2, i = 2 and i = 1 succeed and log
        // nothing, while i = 10 to 3 fail and give 8 pairs, 16 lines.
        for (int i = 10; i >= 1; --i) {
            if (i - 1 < existing) continue;
            std::string source = i == 1 ? base : base + "." + std::to_string(i - 1);
            lines.push_back(warnLine("rotate_logs: rename " + source + " failed: " + noEntry));
            // A failed rename does not stop the mode change, which then fails too: the generations
            // are expected without gaps, so where the source is missing the target is missing as
            // well.
            lines.push_back(warnLine("rotate_logs: can not chmod '" + base + "." +
                                     std::to_string(i) + "' : " + noEntry));
        }
        return lines;
    }

    // What a capture child logs, first to last.
    std::vector<CapturedLine> childLinesOfCapture(int32_t type, int existing, bool newRoot,
                                                  bool newTypeDir) {
        std::vector<CapturedLine> lines = {infoLine("saveDiagLog: type = " + std::to_string(type))};
        // The directory lines come once and ahead of all rename lines, because the first log's
        // rotation makes the directories and the other three find them there.
        if (newRoot) {
            lines.push_back(warnLine("rotate_logs: dir_name = '" + path("/data/zudiagnose") +
                                     "' does not exist, create it"));
        }
        if (newTypeDir) {
            lines.push_back(warnLine("rotate_logs: dir_name = '" + typeDir(type) +
                                     "' does not exist, create it"));
        }
        for (const char* log : kLogs) {
            for (const CapturedLine& line : rotationLines(type, log, existing))
                lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(DiagLogCaptureTest, FirstCaptureCreatesTheTree) {
    installFakeLogcat();
    capture(12, 1);
    // This is 83 lines: one for the type, two for the new directories, and for each of the four
    // logs ten failed renames with ten failed mode changes. The dumps themselves log nothing.
    EXPECT_EQ(LogCapture::childLines(), childLinesOfCapture(12, 0, true, true));
    EXPECT_EQ(modeOf(path("/data/zudiagnose")), 0770);
    EXPECT_EQ(modeOf(typeDir(12)), 0770);
    EXPECT_EQ(listDir(typeDir(12)),
              std::set<std::string>({"android_log", "event_log", "radio_log", "kernel_log"}));
    for (int log = 0; log < 4; ++log) {
        const std::string file = typeDir(12) + "/" + kLogs[log];
        EXPECT_EQ(readFile(file), fakeLine(1, log)) << file;
        EXPECT_EQ(modeOf(file), 0770) << file;
    }
}

TEST_F(DiagLogCaptureTest, SecondCaptureShiftsToFirstGeneration) {
    installFakeLogcat();
    capture(12, 1);
    capture(12, 2);
    // With one existing file per log, only the move to .1 succeeds, which leaves nine failing
    // pairs for each log.
    EXPECT_EQ(LogCapture::childLines(), childLinesOfCapture(12, 1, false, false));
    for (int log = 0; log < 4; ++log) {
        const std::string file = typeDir(12) + "/" + kLogs[log];
        EXPECT_EQ(readFile(file), fakeLine(2, log));
        EXPECT_EQ(readFile(file + ".1"), fakeLine(1, log));
        EXPECT_EQ(modeOf(file + ".1"), 0770);
    }
    EXPECT_EQ(listDir(typeDir(12)).size(), 8u);
}

TEST_F(DiagLogCaptureTest, TwelfthCaptureKeepsTenGenerations) {
    installFakeLogcat();
    // Eleven captures fill every place: the current file holds capture 11, .1 holds 10, and so on
    // to .10 with capture 1. The twelfth then renames .9 over .10 and so drops capture 1.
    for (int i = 1; i <= 11; ++i) capture(7, i);
    capture(7, 12);
    // Every generation existed: no rename or mode change failed.
    EXPECT_EQ(LogCapture::childLines(), childLinesOfCapture(7, 10, false, false));
    std::set<std::string> expected;
    for (int log = 0; log < 4; ++log) {
        const std::string file = typeDir(7) + "/" + kLogs[log];
        expected.insert(kLogs[log]);
        EXPECT_EQ(readFile(file), fakeLine(12, log));
        for (int g = 1; g <= 10; ++g) {
            const std::string generation = file + "." + std::to_string(g);
            expected.insert(std::string(kLogs[log]) + "." + std::to_string(g));
            // Generation g is g captures older than the current one: .1 holds capture 11 and .10
            // holds capture 2.
            EXPECT_EQ(readFile(generation), fakeLine(12 - g, log)) << generation;
            EXPECT_EQ(modeOf(generation), 0770) << generation;
        }
    }
    EXPECT_EQ(listDir(typeDir(7)), expected) << "capture 1 is gone, no dumpsys_log";
}

TEST_F(DiagLogCaptureTest, ExistingDirectoriesKeepTheirModes) {
    installFakeLogcat();
    makeDirs(typeDir(12));
    // Both modes differ from the 0770 given to new directories, so a capture that reset the mode
    // of an existing one would be noticed.
    ASSERT_EQ(chmod(path("/data/zudiagnose").c_str(), 0755), 0);
    ASSERT_EQ(chmod(typeDir(12).c_str(), 0700), 0);
    capture(12, 1);
    EXPECT_EQ(LogCapture::childLines(), childLinesOfCapture(12, 0, false, false));
    EXPECT_EQ(modeOf(path("/data/zudiagnose")), 0755);
    EXPECT_EQ(modeOf(typeDir(12)), 0700);
}

TEST_F(DiagLogCaptureTest, ZeroAndNegativeTypes) {
    installFakeLogcat();
    capture(0, 1);
    capture(-5, 2);
    for (int32_t type : {0, -5}) {
        EXPECT_EQ(listDir(typeDir(type)),
                  std::set<std::string>({"android_log", "event_log", "radio_log", "kernel_log"}))
            << type;
    }
    // The first 2 is the capture number, the second the index of radio_log in kLogs.
    EXPECT_EQ(readFile(typeDir(-5) + "/radio_log"), fakeLine(2, 2));
    EXPECT_EQ(listDir(path("/data/zudiagnose")), std::set<std::string>({"0", "-5"}));
}

// No logcat at all: the caller still gets 0 at once, the child ends with 0, the logs are empty.
TEST_F(DiagLogCaptureTest, FailingLogcatGoesUnnoticed) {
    // Without the fake logcat the command fails, yet the output file is still created empty and
    // gets its mode.
    capture(3, 1);
    for (const char* log : kLogs) {
        EXPECT_EQ(readFile(typeDir(3) + "/" + log), "");
        EXPECT_EQ(modeOf(typeDir(3) + "/" + log), 0770);
    }
}

TEST_F(DiagLogCaptureTest, RefusedRequestForksNothing) {
    installFakeLogcat();
    capture(4, 1);
    truncate(path("/dev/log/children").c_str(), 0);
    gNow += kMinute / 2;
    EXPECT_EQ(mService->saveDiagLog(4), 0);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child was started";
    mOs.queryFileSystem = [](const char*, struct statfs*) {
        errno = EIO;
        return -1;
    };
    EXPECT_EQ(mService->saveDiagLog(5), -1);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_TRUE(LogCapture::childLines().empty());
}

TEST_F(DiagLogCaptureTest, SwitchOffDoesNothing) {
    setFeature(false);
    EXPECT_EQ(mService->saveDiagLog(4), 0);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_TRUE(mLog.lines().empty());
    EXPECT_FALSE(listDir(path("/data")).count("zudiagnose"));
}

// Many captures of one type at once, as requests less than 1 ms apart or long logcat runs
// would start them: the lock keeps each child's rotations and dumps whole, so every generation
// holds exactly one capture's line. A request made while 20 children live is refused and made
// again. The caller keeps no descriptor beyond the capture lock file its first capture made
// once its children have ended, and every child ends with 0.
TEST_F(DiagLogCaptureTest, TwoHundredCapturesInARow) {
    installFakeLogcat();
    writeFile(path("/capture"), "0");
    capture(8, 0);
    ASSERT_TRUE(captureChildRoom());  // drops what is left of the ended child
    const size_t descriptors = openDescriptors();
    for (int i = 0; i < 200; ++i) {
        gNow += kMinute;
        ASSERT_TRUE(testing::waitUntil([&] { return mService->saveDiagLog(9) == 0; }))
            << "capture " << i << " never found room";
        EXPECT_LE(openDescriptors(), descriptors + 20);
    }
    reapChildren();
    EXPECT_TRUE(captureChildRoom());
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child is left";
    for (int log = 0; log < 4; ++log) {
        const std::string file = typeDir(9) + "/" + kLogs[log];
        EXPECT_EQ(readFile(file), fakeLine(0, log));
        for (int g = 1; g <= 10; ++g) {
            EXPECT_EQ(readFile(file + "." + std::to_string(g)), fakeLine(0, log)) << g;
        }
    }
    EXPECT_EQ(listDir(typeDir(9)).size(), 44u);
}

// A process that may start no more processes: the fork fails, the caller gets -1 and the error
// line. Run in a helper process that drops to an unprivileged user with a process limit of 0.
TEST_F(DiagLogCaptureTest, ForkFailureIsMinusOne) {
    // Only root can switch to another user here, and a process limit would not stop root itself
    // from forking.
    if (geteuid() != 0) GTEST_SKIP() << "dropping to another user with a process limit needs root";
    // The helper must still read the feature switch and write its log lines.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mRoot)) {
        // The bits are added to those already set. Directories also need the execute bit, without
        // which the helper could not reach the files below them.
        std::filesystem::permissions(entry.path(),
                                     std::filesystem::perms::others_read |
                                         (entry.is_directory() ? std::filesystem::perms::others_exec
                                                               : std::filesystem::perms::none),
                                     std::filesystem::perm_options::add);
    }
    // The iterator visits only what lies below mRoot, so the root itself is opened separately. The
    // log directory is made writable because the helper may have to create files there.
    ASSERT_EQ(chmod(mRoot.c_str(), 0755), 0);
    ASSERT_EQ(chmod(path("/dev/log").c_str(), 0777), 0);
    pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        struct rlimit none = {0, 0};
        // The group has to change first, since after setuid the process no longer has the right to
        // change it.
        if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &none) != 0) {
            _exit(2);
        }
        // _exit ends the helper without running the exit handlers and test clean-up it inherited
        // from the parent. The code tells the parent the outcome: 0 for the expected -1, 1 for any
        // other result, 2 when the privileges could not be dropped.
        _exit(mService->saveDiagLog(6) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused, 2: could not drop privileges";
    const std::vector<CapturedLine> lines = LogCapture::childLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), errorLine("saveDiagLog: fork failed"));
}

// rotate_logs and dump_logs called directly, as the child calls them.

TEST_F(DiagLogCaptureTest, RotationShiftsExistingGenerations) {
    makeDirs(typeDir(12));
    // Each file's text names its starting place. All eleven exist, so every one of the ten renames
    // finds a source and g10 is the text that gets lost.
    for (int g = 0; g <= 10; ++g) {
        writeFile(typeDir(12) + "/android_log" + (g == 0 ? "" : "." + std::to_string(g)),
                  "g" + std::to_string(g));
    }
    mService->rotate_logs("android_log", 12, 10);
    EXPECT_TRUE(mLog.lines().empty());
    // modeOf gives -1 for a missing path: the current log was moved and not copied, and making a
    // new one is left to dump_logs.
    EXPECT_EQ(modeOf(typeDir(12) + "/android_log"), -1);
    for (int g = 1; g <= 10; ++g) {
        const std::string file = typeDir(12) + "/android_log." + std::to_string(g);
        EXPECT_EQ(readFile(file), "g" + std::to_string(g - 1)) << file;
        EXPECT_EQ(modeOf(file), 0770) << file;
    }
}

TEST_F(DiagLogCaptureTest, RotationWithGaps) {
    makeDirs(typeDir(12));
    writeFile(typeDir(12) + "/event_log", "current");
    writeFile(typeDir(12) + "/event_log.1", "one");
    mService->rotate_logs("event_log", 12, 10);
    // The current file and .1 exist, so the moves to .2 and .1 succeed silently and the other
    // eight warn. Both directories were made beforehand, so no line about them is expected.
    EXPECT_EQ(mLog.lines(), rotationLines(12, "event_log", 2));
    EXPECT_EQ(readFile(typeDir(12) + "/event_log.1"), "current");
    EXPECT_EQ(readFile(typeDir(12) + "/event_log.2"), "one");
}

TEST_F(DiagLogCaptureTest, RotationCountBelowOneOnlyMakesTheDirectories) {
    // The first pass creates the directories and the second finds them in place; neither may
    // rename or create a log.
    for (int count : {0, -1}) {
        mService->rotate_logs("radio_log", 12, count);
        EXPECT_EQ(modeOf(typeDir(12)), 0770);
        EXPECT_TRUE(listDir(typeDir(12)).empty());
    }
}

// A file in the way of the log root: nothing more is done for that log name.
TEST_F(DiagLogCaptureTest, RotationWhenTheLogRootCannotBeMade) {
    const std::string root = path("/data/zudiagnose");
    writeFile(root, "not a directory");
    mService->rotate_logs("kernel_log", 12, 10);
    // A plain file at that path counts as a missing directory, so creation is tried and fails with
    // EEXIST. Exactly two lines mean that the type's directory and the ten renames were not
    // attempted.
    EXPECT_EQ(mLog.lines(),
              std::vector<CapturedLine>(
                  {warnLine("rotate_logs: dir_name = '" + root + "' does not exist, create it"),
                   warnLine("rotate_logs: can not create '" + root + "' : " + strerror(EEXIST))}));
    EXPECT_EQ(readFile(root), "not a directory");
}

TEST_F(DiagLogCaptureTest, DumpRunsTheTableLine) {
    installFakeLogcat();
    writeFile(path("/capture"), "5");
    makeDirs(typeDir(12));
    // The same index picks the command line and the log's name, so kLogs and the dump table have
    // to stay in the same order.
    for (int index = 0; index < 4; ++index) {
        mService->dump_logs(index, 12);
        const std::string file = typeDir(12) + "/" + kLogs[index];
        EXPECT_EQ(readFile(file), fakeLine(5, index));
        EXPECT_EQ(modeOf(file), 0770);
    }
    EXPECT_TRUE(mLog.lines().empty());
}

TEST_F(DiagLogCaptureTest, DumpRefusesIndexOutOfRange) {
    installFakeLogcat();
    // -1 and 5 are the nearest values outside the range 0 to 4, and the two extremes would show a
    // bounds check that overflows.
    for (int index : {-1, 5, INT32_MIN, INT32_MAX}) {
        mLog.clear();
        mService->dump_logs(index, 12);
        EXPECT_EQ(mLog.lines(), std::vector<CapturedLine>(
                                    {errorLine("dump_logs: index = " + std::to_string(index) +
                                               " is out of range (0 to 4)")}));
    }
    EXPECT_EQ(listDir(path("/data")).count("zudiagnose"), 0u) << "nothing is touched";
}

TEST_F(DiagLogCaptureTest, DumpIntoMissingDirectoryWarnsAtTheModeChange) {
    installFakeLogcat();
    // The shell cannot create the output in a missing directory. That failure is not logged itself
    // and only becomes visible when the mode of the absent file is changed.
    mService->dump_logs(1, 12);
    const std::string file = typeDir(12) + "/event_log";
    EXPECT_EQ(mLog.lines(), std::vector<CapturedLine>({warnLine(
                                "dump_logs: can not chmod '" + file + "' : " + strerror(ENOENT))}));
}

// A device root whose path holds shell syntax runs the same command as any other root.
TEST_F(DiagLogCaptureTest, RootWithShellSyntaxIsQuoted) {
    // The name mixes a space, separators, both kinds of quotes and command substitutions. If any
    // part reached the shell unquoted, one of the touch commands could run and leave pwned or
    // pwned2 behind.
    const std::string odd =
        mRoot + "/a b;touch " + mRoot + "/pwned;'q'$(touch " + mRoot + "/pwned2)`x`&|*\"";
    makeDirs(odd + "/data/zudiagnose/12");
    makeDirs(odd + "/dev/log");
    // The directories exist before the root is switched, because dump_logs does not create the
    // type's directory.
    setenv("ZUDIAGNOSE_ROOT", odd.c_str(), 1);
    installFakeLogcat(odd);
    writeFile(odd + "/capture", "3");
    mService->dump_logs(0, 12);
    EXPECT_EQ(readFile(odd + "/data/zudiagnose/12/android_log"), fakeLine(3, 0));
    // A mode of -1 means the path does not exist, so the embedded command did not run.
    EXPECT_EQ(modeOf(mRoot + "/pwned"), -1);
    EXPECT_EQ(modeOf(mRoot + "/pwned2"), -1);
    EXPECT_TRUE(mLog.lines().empty());
    // The root is set back so that whatever reads the variable after this test does not find the
    // odd path.
    setenv("ZUDIAGNOSE_ROOT", mRoot.c_str(), 1);
}

TEST(ShellQuoteTest, QuotesOnlyWhatNeedsIt) {
    // Words made of plain path characters stay as they are. An empty word needs '' or it would
    // vanish from the command line. A single quote cannot stand inside single quotes, so it's
    // becomes 'it'\''s': close the quotes, add an escaped quote, open them again.
    struct {
        std::string word, expected;
    } table[] = {
        {"/system/bin/logcat", "/system/bin/logcat"},
        {"/data/zudiagnose/-5/event_log", "/data/zudiagnose/-5/event_log"},
        {"", "''"},
        {"/tmp/a b", "'/tmp/a b'"},
        {"/tmp/it's", "'/tmp/it'\\''s'"},
        {"$(x);`y`|&>*?~#\n", "'$(x);`y`|&>*?~#\n'"},
    };
    for (const auto& row : table) EXPECT_EQ(shellQuote(row.word), row.expected) << row.word;
}

}  // namespace
}  // namespace capturetest
}  // namespace android
