// The host logcat over hand-written log store lines: logcat's exact output, filters, buffers,
// escapes, malformed lines and bad arguments.

#include <android/log.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zuhost/HostLog.h>

#include <string>
#include <vector>

#include "Logcat.h"
#include "LogcatTestSupport.h"
#include "support/CaseName.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

// 1700000000 is 2023-11-14 22:13:20 UTC.
const char kMainLines[] =
    "1700000000.123456789 100 101 1000 4 ZuDiagnoseService\tsaveDiagLog: type = 12\n"
    "1700000001.000999999 100 102 1000 6 ZuDiagnoseService\trotate_logs: failed\n";
// The time .5 lies between kMainLines' two entries, so only a merge by time puts this line between
// them. The first two numbers after the time are printed as pid and tid, the third is not shown by
// the formats used here, and the fourth is the priority, where 5 prints as W.
const char kSystemLines[] = "1700000000.500000000 200 201 1000 5 ActivityManager\tslow\n";
// At .9 this comes after the system line and before main's second entry. Priority 7 prints as F.
const char kCrashLines[] = "1700000000.900000000 300 300 0 7 DEBUG\tabort\n";

// Fixture whose tests write store files under the device root and then run logcat in this process,
// which finds the same root without being given --root.
class LogcatTest : public DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        // logcat prints local time and the expected strings are in UTC. tzset makes the C library
        // take up the changed TZ before anything is formatted in this process.
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // Replaces what the buffer held before: tests that call this in a loop expect to see only the
    // latest lines.
    void writeStore(const std::string& buffer, const std::string& lines) {
        writeFile(path("/dev/log/" + buffer), lines);
    }
    // Main and the other two interleave in time: main .123, system .500, crash .900, then main
    // again at the next second.
    void writeDefaultStore() {
        writeStore("main", kMainLines);
        writeStore("system", kSystemLines);
        writeStore("crash", kCrashLines);
    }

    // Runs under the plain name "logcat", so errors begin "logcat: " and the help text names that
    // command.
    LogcatRun logcat(const std::vector<std::string>& args) { return runLogcat(args); }
};

TEST_F(LogcatTest, DefaultBuffersMergedInTimeOrderInThreadtime) {
    writeDefaultStore();
    // The time .6 falls among the default buffers' entries, so radio's line would land in the
    // middle of the output if it were read by default.
    writeStore("radio", "1700000000.600000000 1 1 0 4 RIL\tnot a default buffer\n");
    LogcatRun run = logcat({"-d", "-v", "threadtime", "*:V"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // A buffer's divider comes before its first entry only, so main gets none when it returns at
    // the end. Milliseconds are cut and not rounded: .000999999 prints as .000. Tags shorter than
    // eight characters are padded, hence "DEBUG   :".
    EXPECT_EQ(run.out,
              "--------- beginning of main\n"
              "11-14 22:13:20.123   100   101 I ZuDiagnoseService: saveDiagLog: type = 12\n"
              "--------- beginning of system\n"
              "11-14 22:13:20.500   200   201 W ActivityManager: slow\n"
              "--------- beginning of crash\n"
              "11-14 22:13:20.900   300   300 F DEBUG   : abort\n"
              "11-14 22:13:21.000   100   102 E ZuDiagnoseService: rotate_logs: failed\n");
    // No filter spec and no -v give the same: threadtime, everything shown.
    EXPECT_EQ(logcat({"-d"}).out, run.out);
}

TEST_F(LogcatTest, OneBufferHasNoDividers) {
    writeStore("events", "1700000000.000000000 5 6 1000 4 am_proc_start\t[0,123,10001]\n");
    // The same format and filter as in the merged run, so the number of buffers is what makes the
    // dividers go away.
    LogcatRun run = logcat({"-d", "-b", "events", "-v", "threadtime", "*:V"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "11-14 22:13:20.000     5     6 I am_proc_start: [0,123,10001]\n");
}

TEST_F(LogcatTest, MissingBuffersAreEmpty) {
    // Nothing was written to the store, so radio has no file. That counts as an empty buffer with
    // status 0, unlike a buffer that exists but cannot be read, which ends with status 1.
    LogcatRun run = logcat({"-d", "-b", "radio"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
}

TEST_F(LogcatTest, BufferSelection) {
    writeDefaultStore();
    // Radio at .6 and events at .7 fit between system at .5 and crash at .9, so each selection
    // below has one possible order by time.
    writeStore("radio", "1700000000.600000000 1 1 0 4 RIL\tradio\n");
    writeStore("events", "1700000000.700000000 1 1 0 4 ev\tevent\n");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> tags;  // in printed order
    };
    // Repeated -b options add up, a comma list does the same, and a buffer named twice is printed
    // once. The order of the names does not matter: "crash,events" prints ev (.7) before DEBUG
    // (.9). "default" leaves out radio and events although both hold entries here.
    const Case cases[] = {
        {{"-b", "radio"}, {"RIL"}},
        {{"-b", "main", "-b", "radio"}, {"ZuDiagnoseService", "RIL", "ZuDiagnoseService"}},
        {{"-b", "radio,main"}, {"ZuDiagnoseService", "RIL", "ZuDiagnoseService"}},
        {{"-bradio", "-b", "radio"}, {"RIL"}},
        {{"-b", "crash,events"}, {"ev", "DEBUG"}},
        {{"-b", "default"}, {"ZuDiagnoseService", "ActivityManager", "DEBUG", "ZuDiagnoseService"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-d", "-v", "tag"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        LogcatRun run = logcat(args);
        EXPECT_EQ(run.status, 0);
        std::vector<std::string> tags;
        size_t start = 0;
        // The condition sets end before it is used, and the step moves start past the newline. The
        // step also runs after a continue, so a skipped divider cannot stall the loop.
        for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = run.out.substr(start, end - start);
            // Selections of several buffers print dividers, which are not entries and have no tag.
            if (line.rfind("---------", 0) == 0) continue;
            // "-v tag" prints "P/TAG: message"
            size_t colon = line.find(':');
            // For "I/RIL     : radio" the colon is at index 10, so this takes the eight characters
            // after "I/", and the next line trims them to "RIL". Taking the first colon works
            // because none of the tags here contains one.
            std::string tag = line.substr(2, colon - 2);
            tags.push_back(tag.substr(0, tag.find_last_not_of(' ') + 1));
        }
        EXPECT_EQ(tags, c.tags) << ::testing::PrintToString(c.args);
    }
}

TEST_F(LogcatTest, FilterSpecs) {
    // Five priorities from 2 (V) to 6 (E), each with a message of its own, so the printed words
    // tell exactly which entries passed.
    writeStore("main",
               "1700000000.000000000 1 1 0 2 Chatty\tverbose\n"
               "1700000000.001000000 1 1 0 3 Chatty\tdebug\n"
               "1700000000.002000000 1 1 0 4 ZuDiagnoseService\tinfo\n"
               "1700000000.003000000 1 1 0 5 ZuDiagnoseService\twarning\n"
               "1700000000.004000000 1 1 0 6 Other\terror\n");
    struct Case {
        std::vector<std::string> filters;
        std::string messages;  // the messages printed, in order
    };
    // TAG:P shows a tag's entries from priority P upwards, and "*" sets the level for tags that
    // have no spec of their own. Thus "Chatty:S" silences one tag and leaves the rest shown. One
    // argument may hold several specs parted by a space. A lone "-s" acts as "*:S", and "*:F"
    // prints nothing because the highest priority here is E.
    const Case cases[] = {
        {{"*:V"}, "verbose debug info warning error "},
        {{"*:D"}, "debug info warning error "},
        {{"*:W"}, "warning error "},
        {{"ZuDiagnoseService:I", "*:S"}, "info warning "},
        {{"ZuDiagnoseService:W *:S"}, "warning "},
        {{"Chatty:S"}, "info warning error "},
        {{"-s", "Other"}, "error "},
        {{"-s"}, ""},
        {{"*:F"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-d", "-b", "main", "-v", "raw"};
        args.insert(args.end(), c.filters.begin(), c.filters.end());
        LogcatRun run = logcat(args);
        EXPECT_EQ(run.status, 0);
        std::string messages;
        // Newlines become spaces so that a case fits in one string, which is why each expected
        // message ends with a space.
        for (char ch : run.out) messages += ch == '\n' ? ' ' : ch;
        EXPECT_EQ(messages, c.messages) << ::testing::PrintToString(c.filters);
    }
}

// Read as logcat's getopt_long reads them: options and filter specs in any order, letters in
// clusters with a value joined or apart, everything after "--" a filter spec.
TEST_F(LogcatTest, OptionsInAnyOrderAndClusters) {
    // The filter in each spelling must drop the first and last entries. The last has a higher
    // priority than I, so it is hidden only if the silencing "*:S" or -s was understood.
    writeStore("main",
               "1700000000.000000000 1 1 0 3 Chatty\tdebug\n"
               "1700000000.002000000 1 1 0 4 ZuDiagnoseService\tinfo\n"
               "1700000000.004000000 1 1 0 6 Other\terror\n");
    // In "-dsbmain", d and s take no value, so b follows as an option and the rest, "main", is its
    // value; the s stands in for "*:S". The last spelling gives --root both joined and apart,
    // naming the fixture's own root each time, so the store read stays the same.
    const std::vector<std::string> spellings[] = {
        {"-d", "-b", "main", "-v", "raw", "ZuDiagnoseService:I", "*:S"},
        {"ZuDiagnoseService:I", "-d", "*:S", "-vraw", "-bmain"},
        {"-dsbmain", "-v", "raw", "ZuDiagnoseService:I"},
        {"-d", "-b", "main", "-v", "raw", "--", "ZuDiagnoseService:I", "*:S"},
        {"-d", "--root=" + mRoot, "-bmain", "--root", mRoot, "-vraw", "ZuDiagnoseService:I *:S"},
    };
    for (const std::vector<std::string>& args : spellings) {
        LogcatRun run = logcat(args);
        EXPECT_EQ(run.status, 0) << ::testing::PrintToString(args) << run.err;
        EXPECT_EQ(run.out, "info\n") << ::testing::PrintToString(args);
    }
}

TEST_F(LogcatTest, EscapesInTheStoreAreUndone) {
    // In the file, a backslash followed by a letter is an escape, while a real tab ends the tag.
    // So "Tag\\twith tab" is one tag with a tab inside it, and the first real tab after it starts
    // the message "two\\nlines".
    writeStore("main",
               "1700000000.000000000 7 8 0 4 Tag\\twith tab\ttwo\\nlines\n"
               "1700000000.001000000 7 8 0 4 Tag\tback\\\\slash and\\ttab and \\q kept\n");
    LogcatRun run = logcat({"-d", "-b", "main"});
    // The undone newline splits one entry into two printed lines, each with the full header. A
    // backslash before a letter that forms no known escape, as in \q, is kept as it stands.
    EXPECT_EQ(run.out,
              "11-14 22:13:20.000     7     8 I Tag\twith tab: two\n"
              "11-14 22:13:20.000     7     8 I Tag\twith tab: lines\n"
              "11-14 22:13:20.001     7     8 I Tag     : back\\slash and\ttab and \\q kept\n");
}

TEST_F(LogcatTest, MalformedStoreLinesAreSkipped) {
    using namespace std::string_literals;
    // Each entry breaks one rule of the line format; the fraction, for instance, must have exactly
    // nine digits, so one digit and ten digits both fail. The s suffix on the last two keeps the
    // text after the NUL. Without it the string would end there, and "Tag\tnul" would be a
    // well-formed line that gets printed.
    const std::string malformed[] = {
        "",
        "garbage",
        "1700000000.5 1 1 0 4 Tag\tshort nanoseconds",
        "1700000000.1234567890 1 1 0 4 Tag\tlong nanoseconds",
        "1700000000.000000000 x 1 0 4 Tag\tpid not a number",
        "1700000000.000000000 1 1 0 9 Tag\tpriority out of range",
        "1700000000.000000000 1 1 0 4 Tag without a tab",
        "1700000000.000000000 99999999999 1 0 4 Tag\tpid too large",
        "-1700000000.000000000 1 1 0 4 Tag\tnegative time",
        // 2^64 + 1700000000: must not wrap around to a time in 2023.
        "18446744075409551616.000000000 1 1 0 4 Tag\tseconds beyond 64 bits",
        // Beyond what local time can hold (year 2^31 and later); printing it would crash.
        "67768036191676800.000000000 1 1 0 4 Tag\tseconds beyond local time",
        "9223372036854775807.000000000 1 1 0 4 Tag\tlargest seconds",
        // The store never writes a NUL; liblog's formatter would read past it.
        "1700000000.000000000 1 1 0 4 Tag\tnul\0inside"s,
        "1700000000.000000000 1 1 0 4 T\0ag\tnul in the tag"s,
    };
    // The good lines stand on both sides of the bad one, to show that skipping it neither ends the
    // reading nor swallows the line after it.
    const std::string good1 = "1700000000.000000000 1 2 0 4 Good\tfirst\n";
    const std::string good2 = "1700000002.000000000 1 2 0 4 Good\tsecond\n";
    for (const std::string& bad : malformed) {
        // The last line has no newline yet: a writer may still be in the middle of it.
        writeStore("main", good1 + bad + "\n" + good2 + "1700000003.000000000 1 2 0 4 Good\tcut");
        // The printable modifier escapes unprintable characters in the message, so text is handled
        // differently from plain raw. The good messages are plain words and look the same in both.
        for (const char* format : {"raw", "raw,printable"}) {
            LogcatRun run = logcat({"-d", "-b", "main", "-v", format});
            EXPECT_EQ(run.status, 0) << bad << " " << format;
            EXPECT_EQ(run.out, "first\nsecond\n") << bad << " " << format;
        }
    }
}

TEST_F(LogcatTest, OtherFormats) {
    // Nine different fraction digits show how many of them each format keeps.
    writeStore("main", "1700000000.123456789 100 101 1000 5 ZuDiagnoseService\tmessage\n");
    struct Case {
        std::vector<std::string> format;
        std::string line;
    };
    // The pid is padded to five places inside the brackets. With usec the fraction is cut to six
    // digits, 123456 out of 123456789. A modifier can follow a comma or come in a -v of its own,
    // in which case it adds to the format chosen earlier and does not replace it.
    const Case cases[] = {
        {{"-v", "brief"}, "W/ZuDiagnoseService(  100): message\n"},
        {{"-v", "time"}, "11-14 22:13:20.123 W/ZuDiagnoseService(  100): message\n"},
        {{"-v", "threadtime,usec"},
         "11-14 22:13:20.123456   100   101 W ZuDiagnoseService: message\n"},
        {{"-vthreadtime", "-v", "year"},
         "2023-11-14 22:13:20.123   100   101 W ZuDiagnoseService: message\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-d", "-b", "main"};
        args.insert(args.end(), c.format.begin(), c.format.end());
        EXPECT_EQ(logcat(args).out, c.line) << ::testing::PrintToString(c.format);
    }
}

TEST_F(LogcatTest, BadArgumentsAreRefusedWithExitTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The trailing comma in "main," makes an empty second name, which is refused and not ignored.
    // The message for a missing root directory has no hint at --help, unlike the others, which
    // concern how the command was written.
    const Case cases[] = {
        {{"-x"}, "logcat: unknown option '-x' (see logcat --help)\n"},
        {{"--follow"}, "logcat: unknown option '--follow' (see logcat --help)\n"},
        {{"-d", "-b"}, "logcat: option '-b' needs an argument (see logcat --help)\n"},
        {{"-b", "mian"},
         "logcat: unknown buffer 'mian' (known: main, system, crash, events, radio, kernel, "
         "all, default) (see logcat --help)\n"},
        {{"-b", "main,"},
         "logcat: unknown buffer '' (known: main, system, crash, events, radio, kernel, all, "
         "default) (see logcat --help)\n"},
        {{"-v", "fancy"}, "logcat: unknown format 'fancy' (see logcat --help)\n"},
        {{"Tag:Q"}, "logcat: invalid filter expression 'Tag:Q' (see logcat --help)\n"},
        {{"--root"}, "logcat: option '--root' needs a directory (see logcat --help)\n"},
        {{"--root", "/nonexistent/root"},
         "logcat: device root '/nonexistent/root' is not a directory\n"},
    };
    for (const Case& c : cases) {
        LogcatRun run = logcat(c.args);
        // Status 2 marks a command line that is refused. A buffer that cannot be read gives 1
        // instead.
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(LogcatTest, HelpGoesToStandardOutput) {
    LogcatRun run = logcat({"--help"});
    EXPECT_EQ(run.status, 0);
    // rfind with position 0 can match only at the start, so this checks the first line and leaves
    // the rest of the help text free to change.
    EXPECT_EQ(run.out.rfind("Usage: logcat [--root DIR] [OPTION]... [FILTERSPEC]...\n", 0), 0u);
}

// Run as "zudiagnose logcat", every error begins "zudiagnose: logcat: " and the help names
// that command.
TEST_F(LogcatTest, AsZudiagnoseLogcatEveryLineNamesTheCommand) {
    // Passed to each run below in place of the default name, it changes both the start of the
    // errors and the command named in the hints.
    const zucli::CommandName name("zudiagnose", "logcat");
    // mkdir does not create parents, so the folders are made from the outside in.
    mkdir(path("/dev").c_str(), 0755);
    mkdir(path("/dev/log").c_str(), 0755);
    mkdir(path("/dev/log/main").c_str(), 0755);  // a folder where a buffer's file belongs
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errStart;
    } cases[] = {
        {{"-x"}, 2, "zudiagnose: logcat: unknown option '-x' (see zudiagnose logcat --help)\n"},
        {{"--root", "/nonexistent/root"},
         2,
         "zudiagnose: logcat: device root '/nonexistent/root' is not a directory\n"},
        {{"-d", "-b", "main"}, 1, "zudiagnose: logcat: " + path("/dev/log/main")},
        {{"-S", "-b", "main"}, 1, "zudiagnose: logcat: " + path("/dev/log/main")},
    };
    // Only the start of the error is compared, because after the path comes text that the cases do
    // not fix. The last two show that dumping and -S both report the unreadable buffer with status
    // 1.
    for (const Case& c : cases) {
        LogcatRun run = runLogcat(c.args, name);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.err.rfind(c.errStart, 0), 0u) << run.err;
    }
    LogcatRun help = runLogcat({"--help"}, name);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(
        help.out.rfind("Usage: zudiagnose logcat [--root DIR] [OPTION]... [FILTERSPEC]...\n", 0),
        0u)
        << help.out;
}

TEST_F(LogcatTest, RootOptionOverridesTheEnvironment) {
    // A second device root, with a /dev/log/main of its own, inside the first.
    std::string other = mRoot + "/other";
    writeFile(other + "/dev/log/main", "1700000000.000000000 1 1 0 4 T\tfrom the other root\n");
    writeStore("main", "1700000000.000000000 1 1 0 4 T\tfrom the test root\n");
    // Without --root the fixture's root is used. This run also shows that the two stores differ,
    // so the next two results can come only from the option.
    EXPECT_EQ(logcat({"-d", "-v", "raw", "-b", "main"}).out, "from the test root\n");
    EXPECT_EQ(logcat({"--root", other, "-d", "-v", "raw", "-b", "main"}).out,
              "from the other root\n");
    EXPECT_EQ(logcat({"--root=" + other, "-d", "-v", "raw", "-b", "main"}).out,
              "from the other root\n");
}

TEST_F(LogcatTest, KernelBufferDumpEnds) {
    // The host's /dev/kmsg, where readable: -d reads what is there and ends.
    LogcatRun run = logcat({"-d", "-b", "kernel"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Where the host does not let this user read the kernel log, the run still succeeds and prints
    // nothing.
    if (access("/dev/kmsg", R_OK) != 0) {
        EXPECT_EQ(run.out, "");
    }
    // Each complete line must carry the tag "kernel", padded to eight characters. The search is
    // not tied to a position because time, pid, tid and priority come first. With no output the
    // loop checks nothing.
    for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
        EXPECT_NE(run.out.substr(start, end - start).find(" kernel  : "), std::string::npos);
    }
}

TEST_F(LogcatTest, ReadsWhatTheHostSinkWrites) {
    // From here on liblog's entries go to the store under the test root, so the sink's escaping
    // and logcat's undoing of it are tested against each other.
    installHostLogSink(false);
    __android_log_buf_print(LOG_ID_SYSTEM, ANDROID_LOG_WARN, "Tab\tTag", "a\tb\\c\nsecond");
    // An entry with an empty message must still give a line with its header.
    __android_log_buf_print(LOG_ID_SYSTEM, ANDROID_LOG_INFO, "Plain", "%s", "");
    LogcatRun run = logcat({"-d", "-b", "system", "-v", "tag"});
    // The tab and the backslash come back unchanged, and the newline in the first message gives
    // two lines with the same header.
    EXPECT_EQ(run.out, "W/Tab\tTag : a\tb\\c\nW/Tab\tTag : second\nI/Plain   : \n");
}

// Without -d the store is followed: an entry appended later is printed.
TEST_F(LogcatTest, FollowsNewEntriesWithoutDump) {
    writeStore("main", "1700000000.000000000 1 1 0 4 T\told\n");
    FollowingLogcat follower;
    // Waiting for the old entry proves that the follower has read the store once. If the new line
    // were appended earlier, the first read could pick it up and following would go untested.
    EXPECT_TRUE(follower.readUntil("old\n"));
    // Opened for appending and without O_CREAT, so the line goes into the very file that is being
    // followed; writeStore would replace the contents.
    int fd = open(path("/dev/log/main").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const char line[] = "1700000001.000000000 1 1 0 4 T\tnew\n";
    // The size less one leaves out the string's closing NUL, which must not reach the store.
    ASSERT_EQ(write(fd, line, sizeof(line) - 1), static_cast<ssize_t>(sizeof(line) - 1));
    close(fd);
    EXPECT_TRUE(follower.readUntil("new\n"));
    // The whole output is compared, so an entry printed a second time fails the test.
    EXPECT_EQ(follower.out(), "old\nnew\n");
}

// Following, with the store changed under the follower: each case prints what the store holds
// at the start (as its options pick), then, after the change, every line appended since.
struct FollowCase {
    const char* name;
    // Added after the fixed "-b main -v raw" that FollowingLogcat passes.
    std::vector<std::string> options;
    std::string atStart;  // printed before the change
    bool clearFirst;      // logcat -c empties the buffer before the new lines come
};

// googletest finds this by its argument's type and shows the name in messages; without it, it
// would print the struct's raw bytes.
void PrintTo(const FollowCase& c, std::ostream* out) { *out << c.name; }

// LogcatTest takes no parameter itself, so WithParamInterface adds GetParam to it while its SetUp
// and helpers stay in use.
class FollowingLogcatTest : public LogcatTest, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(FollowingLogcatTest, PrintsEveryLineAppendedAfterTheStart) {
    const FollowCase& c = GetParam();
    writeStore("main",
               "1700000000.000000000 1 1 0 4 T\told one\n"
               "1700000001.000000000 1 1 0 4 T\told two\n");
    FollowingLogcat follower(c.options);
    // The change may come only after the follower has caught up, or a clear could remove lines it
    // has not read yet.
    ASSERT_TRUE(follower.readUntil(c.atStart)) << "printed only: " << follower.out();
    if (c.clearFirst) {
        LogcatRun cleared = logcat({"-c"});
        ASSERT_EQ(cleared.status, 0) << cleared.err;
        // The clear must leave an empty file in place, since the open below does not create one.
        ASSERT_EQ(readFile(path("/dev/log/main")), "");
    }
    int fd = open(path("/dev/log/main").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    // Three lines: a tail count must limit only the lines present at the start.
    const std::string lines =
        "1700000002.000000000 1 1 0 4 T\tnew one\n"
        "1700000003.000000000 1 1 0 4 T\tnew two\n"
        "1700000004.000000000 1 1 0 4 T\tnew three\n";
    // After a clear, the new lines make the file longer than it was before: 119 bytes against 78
    // for the two old lines. A follower that looks only at the size after this write could not
    // tell that the file had been emptied.
    ASSERT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    close(fd);
    EXPECT_TRUE(follower.readUntil("new three\n")) << "printed only: " << follower.out();
    // Equality also rules out lost, repeated or reordered lines, which waiting for the last one
    // does not.
    EXPECT_EQ(follower.out(), c.atStart + "new one\nnew two\nnew three\n");
}

// "-T 1" starts with the last entry. The time given to -T is inclusive, so the entry at exactly
// 1700000001 is printed. Both go on following afterwards.
INSTANTIATE_TEST_SUITE_P(
    Table, FollowingLogcatTest,
    ::testing::Values(FollowCase{"Plain", {}, "old one\nold two\n", false},
                      FollowCase{"TailCountKeepsFollowing", {"-T", "1"}, "old two\n", false},
                      FollowCase{
                          "TailTimeKeepsFollowing", {"-T", "1700000001.0"}, "old two\n", false},
                      FollowCase{"AfterAClear", {}, "old one\nold two\n", true}),
    CaseName());

}  // namespace
}  // namespace testing
}  // namespace android
