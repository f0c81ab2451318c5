// logcat's habits on a store of known lines: -t, -T, -m, --pid, --uid, -e, --print, -s,
// ANDROID_LOG_TAGS, -c, -g, -G, --buffer-size, -S, -D, -v monotonic, the long option names, and
// -f with -r and -n, each as a device's logcat behaves, and their bad arguments.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zuhost/PropertyStore.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BufferCommands.h"
#include "Logcat.h"
#include "LogcatOptions.h"
#include "LogcatTestSupport.h"
#include "support/DeviceRootTest.h"
#include "support/HostileTree.h"

namespace android {
namespace testing {
namespace {

// 1700000000 is 2023-11-14 22:13:20 UTC.
const char kLines[] =
    "1700000000.100000000 100 100 1000 4 A\talpha one\n"
    "1700000001.200000000 200 201 0 5 B\tbeta two\n"
    "1700000002.300000000 100 102 1000 6 A\tgamma three\n"
    "1700000003.400000000 300 300 2000 3 C\tdelta four\n"
    "1700000004.500000000 200 202 0 4 B\tepsilon five\n";

// Fixture for tests that run logcat over a store of known lines: main starts as kLines under this
// test's own device root, the time zone is UTC and no tag filter is set. Tests that need another
// store overwrite main or add further buffer files beside it.
class LogcatOptionsTest : public DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        // Times without a zone, such as "2023-11-14 22:13:22.300", must mean 1700000002.3 on
        // whatever machine runs the test. tzset makes the C library take up the new TZ at once.
        setenv("TZ", "UTC", 1);
        tzset();
        // A filter inherited from the shell that started the tests would drop lines in the runs
        // that give no tag specs of their own.
        unsetenv("ANDROID_LOG_TAGS");
        writeFile(path("/dev/log/main"), kLines);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a value set here would otherwise
        // outlive the test.
        unsetenv("ANDROID_LOG_TAGS");
        DeviceRootTest::TearDown();
    }
    LogcatRun logcat(const std::vector<std::string>& args) { return runLogcat(args); }
    // The messages printed from the main buffer alone, in "raw" form, one per line.
    LogcatRun messages(const std::vector<std::string>& args) {
        // The fixed options come first, so a case may name the buffer or format again, as the long
        // option row does, and main's lines still print once. With main alone and no -D, no
        // divider line gets into the expected text.
        std::vector<std::string> all = {"-b", "main", "-v", "raw"};
        all.insert(all.end(), args.begin(), args.end());
        return logcat(all);
    }
};

// One run of logcat through messages(): it must exit with 0 and print exactly out.
struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* envTags;  // ANDROID_LOG_TAGS, null for unset
    std::string out;
};

TEST_F(LogcatOptionsTest, EachOptionPicksTheLinesADevicesLogcatPicks) {
    const std::string all = "alpha one\nbeta two\ngamma three\ndelta four\nepsilon five\n";
    // Times are inclusive: .300000000 keeps "gamma three", one nanosecond later drops it. --pid
    // applies before the tail, so pid 100 leaves alpha and gamma and -t 1 picks gamma. The tags
    // apply after it: the last two lines carry C and B, so "A:V *:S" prints nothing. The -T rows
    // would go on following, so -m equals the count of lines they expect. In the --print row beta
    // and delta are the two matches, and the run stops before epsilon.
    const Case cases[] = {
        {"dump", {"-d"}, nullptr, all},
        {"tail count implies -d", {"-t", "2"}, nullptr, "delta four\nepsilon five\n"},
        {"tail count beyond the store", {"-t", "9"}, nullptr, all},
        {"tail time with year",
         {"-t", "2023-11-14 22:13:22.300"},
         nullptr,
         "gamma three\ndelta four\nepsilon five\n"},
        {"tail time in seconds",
         {"-t", "1700000002.3"},
         nullptr,
         "gamma three\ndelta four\nepsilon five\n"},
        {"tail time in nanoseconds",
         {"-t", "1700000002.300000001"},
         nullptr,
         "delta four\nepsilon five\n"},
        {"tail after pid", {"-t", "1", "--pid", "100"}, nullptr, "gamma three\n"},
        // As logd does: the tail is cut before the tags are filtered.
        {"tail before tag filter", {"-t", "2", "A:V", "*:S"}, nullptr, ""},
        {"follow tail until max", {"-T", "1", "-m", "1"}, nullptr, "epsilon five\n"},
        {"follow time until max",
         {"-T", "1700000003.4", "-m", "2"},
         nullptr,
         "delta four\nepsilon five\n"},
        {"max count", {"-d", "-m", "2"}, nullptr, "alpha one\nbeta two\n"},
        {"max count after regex", {"-d", "-e", "e$", "-m", "1"}, nullptr, "alpha one\n"},
        {"pid", {"-d", "--pid", "200"}, nullptr, "beta two\nepsilon five\n"},
        {"pid with equals", {"-d", "--pid=100"}, nullptr, "alpha one\ngamma three\n"},
        {"pid of nobody", {"-d", "--pid", "4242"}, nullptr, ""},
        {"regex", {"-d", "-e", "^(alpha|delta)"}, nullptr, "alpha one\ndelta four\n"},
        {"regex class", {"-d", "-e", "t[wh]"}, nullptr, "beta two\ngamma three\n"},
        {"silent with tag", {"-d", "-s", "B"}, nullptr, "beta two\nepsilon five\n"},
        {"silent with priority", {"-d", "-s", "B:W"}, nullptr, "beta two\n"},
        {"env tags", {"-d"}, "A:V *:S", "alpha one\ngamma three\n"},
        {"env tags yield to specs", {"-d", "*:E"}, "A:V *:S", "gamma three\n"},
        {"env tags after -s", {"-d", "-s"}, "B:I", "beta two\nepsilon five\n"},
        {"silent alone", {"-d", "-s"}, nullptr, ""},
        // The long names of logcat's letters, and its hidden alias --tail.
        {"long buffer and format", {"-d", "--buffer=main", "--format=raw"}, nullptr, all},
        {"long regex and max count", {"-d", "--regex=e$", "--max-count=1"}, nullptr, "alpha one\n"},
        {"long tail", {"--tail=1"}, nullptr, "epsilon five\n"},
        {"uid", {"-d", "--uid", "1000"}, nullptr, "alpha one\ngamma three\n"},
        {"uid list", {"-d", "--uid=0,2000"}, nullptr, "beta two\ndelta four\nepsilon five\n"},
        {"uid of nobody", {"-d", "--uid", "4242"}, nullptr, ""},
        // --print: every line printed, only the matches counted towards -m.
        {"print until max matches",
         {"-d", "--print", "-e", "^(beta|delta)", "-m", "2"},
         nullptr,
         "alpha one\nbeta two\ngamma three\ndelta four\n"},
    };
    for (const Case& c : cases) {
        if (c.envTags != nullptr) {
            setenv("ANDROID_LOG_TAGS", c.envTags, 1);
        } else {
            // A row without tags must clear what an earlier row set: with "B:I" left over from the
            // row before it, "silent alone" would print the two B lines.
            unsetenv("ANDROID_LOG_TAGS");
        }
        LogcatRun run = messages(c.args);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.name;
    }
}

// Exit status 2 marks a command line that logcat refuses, as against 1 for a run that fails, such
// as a buffer that cannot be cleared. Nothing may reach standard output in either the short or the
// long form.
TEST_F(LogcatOptionsTest, BadValuesAreUsageErrors) {
    struct Bad {
        std::vector<std::string> args;
        std::string err;
    };
    // The message names the option as it was typed, so -G and --buffer-size share a range but not
    // a text. In a list of user ids it quotes the bad entry alone: "0,-1" reports '-1'.
    const Bad cases[] = {
        {{"-e", "("}, "invalid regular expression '('"},
        {{"-t", "0"}, "-t takes a count of at least 1, not '0'"},
        {{"-t", "yesterday"}, "-t takes a count or a time"},
        {{"-T", "13-45 00:00:00.000"}, "-T takes a count or a time"},
        {{"-m", "x"}, "-m takes a count of at least 1, not 'x'"},
        {{"--pid", "-1"}, "--pid takes a process id, not '-1'"},
        {{"-r", "10"}, "-r needs -f FILE"},
        {{"-G", "1K"}, "-G takes a size from 64K to 256M"},
        {{"-n", "0", "-f", "x"}, "-n takes a count of at least 1, not '0'"},
        {{"--buffer-size=1K"}, "--buffer-size takes a size from 64K to 256M"},
        {{"--uid", "root"}, "--uid takes numeric user ids, not 'root'"},
        {{"--uid", "0,-1"}, "--uid takes numeric user ids, not '-1'"},
        {{"--buffer"}, "option '--buffer' needs an argument"},
        {{"--statistics=x"}, "option '--statistics' takes no value"},
    };
    for (const Bad& c : cases) {
        LogcatRun run = logcat(c.args);
        EXPECT_EQ(run.status, 2) << c.err;
        // rfind with position 0 matches at the start only, so this checks a prefix and leaves free
        // whatever follows, such as further detail on the regular expression.
        EXPECT_EQ(run.err.rfind("logcat: " + c.err, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(LogcatOptionsTest, TimeWithoutAYearIsThisYears) {
    logcat::LogTime time;
    // The fraction is a decimal one, not a count of nanoseconds: ".3" is 300000000.
    ASSERT_TRUE(logcat::parseLogTime("11-14 22:13:22.3", &time));
    time_t now = ::time(nullptr);
    struct tm expected = {};
    gmtime_r(&now, &expected);
    // Of the current date only the year survives, and the fields below replace the rest. tm_mon
    // counts from 0, so 10 is November. gmtime_r and timegm match the parser's local time because
    // SetUp chose UTC.
    expected.tm_mon = 10;
    expected.tm_mday = 14;
    expected.tm_hour = 22;
    expected.tm_min = 13;
    expected.tm_sec = 22;
    EXPECT_EQ(time.sec, timegm(&expected));
    EXPECT_EQ(time.nsec, 300000000);
    // A point needs one to nine digits after it: none is refused, and so are ten, which would be
    // finer than a nanosecond.
    EXPECT_FALSE(logcat::parseLogTime("11-14 22:13:22.", &time));
    EXPECT_FALSE(logcat::parseLogTime("11-14 22:13:22.1234567890", &time));
}

TEST_F(LogcatOptionsTest, ClearEmptiesTheChosenBuffersInPlace) {
    // The rotated file belongs to the buffer as much as the current one. If -c left it alone, the
    // old lines would come back in the next dump.
    writeFile(path("/dev/log/main.1"), kLines);
    writeFile(path("/dev/log/system"), kLines);
    LogcatRun cleared = logcat({"-c", "-b", "main"});
    EXPECT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_EQ(cleared.out, "");
    EXPECT_EQ(readFile(path("/dev/log/main")), "");
    EXPECT_EQ(readFile(path("/dev/log/main.1")), "");
    EXPECT_EQ(readFile(path("/dev/log/system")), kLines);
    EXPECT_EQ(messages({"-d"}).out, "");
    // Without -b the default buffers are cleared, system among them. crash has no file yet at this
    // point, and that must not count as a failure.
    EXPECT_EQ(logcat({"-c"}).status, 0);
    EXPECT_EQ(readFile(path("/dev/log/system")), "");
    // A link where a buffer's file belongs is an error, and what it points to is left alone.
    writeFile(path("/elsewhere"), "kept\n");
    // crash is one of the default buffers, so a plain -c comes upon the link without being told
    // to.
    ASSERT_EQ(symlink(path("/elsewhere").c_str(), path("/dev/log/crash").c_str()), 0);
    LogcatRun linked = logcat({"-c"});
    EXPECT_EQ(linked.status, 1);
    EXPECT_NE(linked.err.find("cannot clear " + path("/dev/log/crash")), std::string::npos);
    EXPECT_EQ(readFile(path("/elsewhere")), "kept\n");
}

TEST_F(LogcatOptionsTest, SizesInLogcatsWordsAndSetThroughTheProperties) {
    // Amounts are cut down to whole units, not rounded: 5048 bytes are 4.93 KiB and show as 4 KiB.
    // Below 1024 they stay in bytes, as the 1000 of the next check does.
    EXPECT_EQ(logcat::bufferSizeLine("main", 1048576, 5048),
              "main: ring buffer is 1 MiB (4 KiB consumed), max entry is 5120 B, max payload is "
              "4068 B\n");
    EXPECT_EQ(logcat::bufferSizeLine("radio", 262144, 1000),
              "radio: ring buffer is 256 KiB (1000 B consumed), max entry is 5120 B, max payload "
              "is 4068 B\n");
    // What is consumed is the sum of both files of the ring. sizeof(kLines) counts the closing
    // NUL, which the + 1 takes back out: main holds sizeof(kLines) - 1 bytes, this file the rest
    // of 2048 plus 3000, together 5048, or 4 KiB.
    writeFile(path("/dev/log/main.1"), std::string(2048 - sizeof(kLines) + 1 + 3000, 'x'));
    ASSERT_EQ(hostprops::setProperty("persist.logd.size.main", "256K"), hostprops::SetResult::Ok);
    LogcatRun sizes = logcat({"-g"});
    EXPECT_EQ(sizes.status, 0) << sizes.err;
    // main follows its own property, while system and crash have neither a property nor a file and
    // show the default of 1 MiB with 0 B consumed.
    EXPECT_EQ(sizes.out,
              "main: ring buffer is 256 KiB (4 KiB consumed), max entry is 5120 B, max payload is "
              "4068 B\n"
              "system: ring buffer is 1 MiB (0 B consumed), max entry is 5120 B, max payload is "
              "4068 B\n"
              "crash: ring buffer is 1 MiB (0 B consumed), max entry is 5120 B, max payload is "
              "4068 B\n");

    // Without -b the size goes to the property shared by the buffers; with -b, as below, to the
    // one that ends in the buffer's name.
    EXPECT_EQ(logcat({"-G", "512K"}).status, 0);
    EXPECT_EQ(hostprops::getProperty("persist.logd.size"), "512K");
    EXPECT_EQ(logcat({"-G", "2M", "-b", "radio"}).status, 0);
    EXPECT_EQ(hostprops::getProperty("persist.logd.size.radio"), "2M");
    // A buffer's own property wins over the shared one: radio shows its 2M, while system, which
    // has none, falls back to the 512K.
    EXPECT_EQ(logcat({"-g", "-b", "radio,system"}).out,
              "radio: ring buffer is 2 MiB (0 B consumed), max entry is 5120 B, max payload is "
              "4068 B\n"
              "system: ring buffer is 512 KiB (0 B consumed), max entry is 5120 B, max payload is "
              "4068 B\n");
}

// --buffer-size alone is -g; --buffer-size=SIZE is -G SIZE, as logcat's optional value.
TEST_F(LogcatOptionsTest, BufferSizeLongFormGetsOrSets) {
    // The value of --buffer-size is optional and counts only when joined by an equals sign, so the
    // "-b" after it is read as the next option and not as a size.
    LogcatRun got = logcat({"--buffer-size", "-b", "main"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, logcat({"-g", "-b", "main"}).out);
    // The comparison above would also hold for two equally wrong texts, so the start of the line
    // is checked by itself.
    EXPECT_EQ(got.out.rfind("main: ring buffer is ", 0), 0u) << got.out;
    LogcatRun set = logcat({"--buffer-size=1M"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "");
    // value_or turns a property that was never set into a plain mismatch that shows "unset".
    EXPECT_EQ(hostprops::getProperty("persist.logd.size").value_or("unset"), "1M");
}

// -S on kLines: a message's bytes are priority, tag and message with their NULs ("alpha one"
// of tag A: 1 + 2 + 10 = 13), so the main buffer keeps 70 bytes in 5 lines.
TEST_F(LogcatOptionsTest, StatisticsCountWhatEachBufferKeeps) {
    // One priority byte, "Sys" with its NUL and "x" with its NUL make 1 + 4 + 2 = 7 bytes.
    writeFile(path("/dev/log/system"), "1700000000.100000000 7 7 0 4 Sys\tx\n");
    ASSERT_EQ(hostprops::setProperty("persist.logd.size.system", "256K"), hostprops::SetResult::Ok);
    // Pid 100 wrote "alpha one" (13) and "gamma three" (15), pid 200 "beta two" (12) and "epsilon
    // five" (16), so both reach 28, and pid 300 has the 14 of "delta four". Equal byte counts are
    // listed with the lower pid and the earlier tag first. Both tables hold the same numbers
    // because in kLines each pid keeps to one tag.
    const std::string mainTables =
        "\nChattiest PIDs in main log buffer:\n"
        "  PID    BYTES  LINES\n"
        "  100       28      2\n"
        "  200       28      2\n"
        "  300       14      1\n"
        "\nChattiest TAGs in main log buffer:\n"
        "TAG                                 BYTES  LINES\n"
        "A                                      28      2\n"
        "B                                      28      2\n"
        "C                                      14      1\n";
    // The Now row is summed under Total (70/5 and 7/1 give 77/6), the Ring row is not. A buffer
    // without lines, here crash, keeps its column but gets no tables. --pid filters before
    // anything is counted, so the totals shrink to 14/1 along with the tables.
    struct Stats {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-S"},
         "size/num main               system             crash              Total\n"
         "Now      70/5               7/1                0/0                77/6\n"
         "Ring     1048576            262144             1048576\n" +
             mainTables +
             "\nChattiest PIDs in system log buffer:\n"
             "  PID    BYTES  LINES\n"
             "    7        7      1\n"
             "\nChattiest TAGs in system log buffer:\n"
             "TAG                                 BYTES  LINES\n"
             "Sys                                     7      1\n"},
        {{"--statistics", "-b", "main"},
         "size/num main               Total\n"
         "Now      70/5               70/5\n"
         "Ring     1048576\n" +
             mainTables},
        {{"-S", "-b", "main", "--pid", "300"},
         "size/num main               Total\n"
         "Now      14/1               14/1\n"
         "Ring     1048576\n"
         "\nChattiest PIDs in main log buffer:\n"
         "  PID    BYTES  LINES\n"
         "  300       14      1\n"
         "\nChattiest TAGs in main log buffer:\n"
         "TAG                                 BYTES  LINES\n"
         "C                                      14      1\n"},
    };
    for (const Stats& c : cases) {
        LogcatRun run = logcat(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out) << c.args[0];
    }
}

// Only the five busiest of each table are shown.
TEST_F(LogcatOptionsTest, StatisticsShowTheFiveBusiest) {
    std::string lines;
    // Pid p writes p lines of 6 bytes: priority 1, a tag such as "T7" with its NUL 3, "m" with its
    // NUL 2. Pid 7 thus has 42 bytes in 7 lines and pid 3, the fifth, 18 in 3, which leaves pids 2
    // and 1 out.
    for (int pid = 1; pid <= 7; ++pid) {
        for (int i = 0; i < pid; ++i) {
            lines += "1700000000.100000000 " + std::to_string(pid) + " 1 0 4 T" +
                     std::to_string(pid) + "\tm\n";
        }
    }
    writeFile(path("/dev/log/main"), lines);
    LogcatRun run = logcat({"-S", "-b", "main"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* shown : {"\n    7       42      7\n", "\n    3       18      3\n", "\nT7 "}) {
        EXPECT_NE(run.out.find(shown), std::string::npos) << shown << "\n" << run.out;
    }
    // The leading newline and the padding tie the search to the first column; a bare "2" would
    // also be found among the byte and line counts.
    for (const char* left : {"\n    2 ", "\n    1 ", "\nT2 ", "\nT1 "}) {
        EXPECT_EQ(run.out.find(left), std::string::npos) << left << "\n" << run.out;
    }
}

// -D: a divider at every change of buffer among the printed lines, as logcat's "switch to".
TEST_F(LogcatOptionsTest, DividersMarkEachChangeOfBuffer) {
    // The times interleave the two files, so the merged order is main, system, system, main: one
    // change into a buffer not seen before and one back into a buffer already seen.
    writeFile(path("/dev/log/main"),
              "1700000000.100000000 1 1 0 4 A\tmain one\n"
              "1700000003.100000000 1 1 0 4 A\tmain two\n");
    writeFile(path("/dev/log/system"),
              "1700000001.100000000 1 1 0 4 A\tsystem one\n"
              "1700000002.100000000 1 1 0 4 A\tsystem two\n");
    // With several buffers the first line of each gets "beginning of" even without -D. The "switch
    // to" on the way back to main needs -D or its long name, and with -D a single buffer gets its
    // "beginning of" too.
    struct Divided {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-d", "-v", "raw", "-b", "main,system", "-D"},
         "--------- beginning of main\nmain one\n--------- beginning of system\nsystem one\n"
         "system two\n--------- switch to main\nmain two\n"},
        {{"-d", "-v", "raw", "-b", "main,system", "--dividers"},
         "--------- beginning of main\nmain one\n--------- beginning of system\nsystem one\n"
         "system two\n--------- switch to main\nmain two\n"},
        {{"-d", "-v", "raw", "-b", "main,system"},
         "--------- beginning of main\nmain one\n--------- beginning of system\nsystem one\n"
         "system two\nmain two\n"},
        {{"-d", "-v", "raw", "-b", "main", "-D"},
         "--------- beginning of main\nmain one\nmain two\n"},
    };
    for (const Divided& c : cases) {
        LogcatRun run = logcat(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out) << c.args.back();
    }
}

// -v monotonic prints seconds since boot: an entry written 42.5 s after boot reads 42.500, one
// from before this boot 0.000.
TEST_F(LogcatOptionsTest, MonotonicIsSecondsSinceBoot) {
    timespec real, mono;
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    // Half a millisecond past 42.5 s, so a drift between the two clocks below that prints the
    // same millisecond.
    int64_t at = (static_cast<int64_t>(real.tv_sec) - mono.tv_sec) * 1000000000 +
                 (real.tv_nsec - mono.tv_nsec) + 42500500000;
    char line[128];
    // The fraction needs its leading zeros: 500000 ns must be written 000500000, since .500000
    // would be read as half a second.
    snprintf(line, sizeof(line), "%lld.%09lld 5 6 0 4 M\tsince boot\n",
             static_cast<long long>(at / 1000000000), static_cast<long long>(at % 1000000000));
    // The last second a time text can hold, far past any boot: its distance from boot, never
    // an overflow of nanoseconds.
    const long long last = 253402300799LL;
    const std::string far = std::to_string(last) + ".000000000 5 6 0 4 M\tfar\n";
    // A 32-bit time_t (armhf, a 32-bit device) holds no such time: the line is left out there.
    const bool farFits = sizeof(time_t) >= 8;
    writeFile(path("/dev/log/main"),
              std::string("1000.000000000 5 6 0 4 M\told\n") + line + (farFits ? far : ""));
    // The two -v options add up: "time" gives the layout of the line and "monotonic" changes only
    // what its time column shows.
    LogcatRun run = logcat({"-d", "-b", "main", "-v", "time", "-v", "monotonic"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The entry at 1000 s after the epoch is older than the boot and shows 0.000 rather than a
    // negative time. 42.5005 is cut to 42.500, so the clocks may drift by almost half a
    // millisecond either way.
    const std::string near =
        "     0.000 I/M       (    5): old\n"
        "    42.500 I/M       (    5): since boot\n";
    // Only the start is compared, because the seconds of the far line depend on when the machine
    // booted. This must hold before going on, since the scan below starts right after this text.
    ASSERT_EQ(run.out.substr(0, near.size()), near) << run.out;
    if (!farFits) return;
    long long seconds = 0;
    ASSERT_EQ(sscanf(run.out.c_str() + near.size(), "%lld.", &seconds), 1) << run.out;
    const long long bootSeconds = static_cast<long long>(real.tv_sec - mono.tv_sec);
    // bootSeconds leaves out the nanoseconds of both clocks. When the real clock's are the larger,
    // boot lies a fraction after bootSeconds, and the distance cut to whole seconds is one less.
    EXPECT_TRUE(seconds == last - bootSeconds || seconds == last - bootSeconds - 1) << run.out;
}

// --print without both -e and -m is ignored with logcat's warning.
TEST_F(LogcatOptionsTest, PrintAloneIsIgnoredWithAWarning) {
    LogcatRun run = messages({"-d", "--print", "-e", "^beta"});
    EXPECT_EQ(run.status, 0);
    // Dropping --print leaves -e an ordinary filter, so the lines that do not match stay hidden
    // and the run still succeeds.
    EXPECT_EQ(run.out, "beta two\n");
    EXPECT_EQ(run.err,
              "WARNING: --print ignored, to be used in combination with\n"
              "         --regex <expr> and --max-count <N>\n");
}

TEST_F(LogcatOptionsTest, FileIsRotatedAsLogcatRotatesIt) {
    std::string lines;
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        char message[64];
        snprintf(message, sizeof(message), "line %03d of the rotation test, padded", i);
        // Adding i to 100000000 keeps the fraction at nine digits and the times rising, so the
        // order of the lines is never in doubt.
        lines += "1700000000." + std::to_string(100000000 + i) + " 1 1 0 4 T\t" + message + "\n";
        expected += std::string(message) + "\n";
    }
    writeFile(path("/dev/log/main"), lines);
    std::string file = path("/data/out.log");
    makeDirs(path("/data"));
    // -r 1 rotates at about 1 KiB and -n 2 keeps two older files. The 100 messages of 37
    // characters and a newline make 3800 bytes, more than three such files hold, so the oldest
    // lines must be dropped.
    LogcatRun run = messages({"-d", "-f", file, "-r", "1", "-n", "2"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // Joined from the oldest file to the current one, the text must be the tail of what was
    // printed: a line lost, doubled or out of order at a rotation would break the match.
    std::string kept = readFile(file + ".2") + readFile(file + ".1") + readFile(file);
    EXPECT_EQ(expected.substr(expected.size() - kept.size()), kept);
    for (const std::string& name : {file, file + ".1", file + ".2"}) {
        std::string text = readFile(name);
        // An empty result would pass the comparison above, so each of the three files must hold
        // something.
        EXPECT_FALSE(text.empty()) << name;
        // The 64 bytes of slack leave room for the line that crosses the limit, 38 bytes here, to
        // be finished in the same file.
        EXPECT_LE(text.size(), 1024u + 64) << name;
    }
    struct stat st;
    EXPECT_NE(stat((file + ".3").c_str(), &st), 0);
    EXPECT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Without -r the file only grows, from where it was.
    std::string single = path("/data/single.log");
    EXPECT_EQ(messages({"-d", "-f", single, "-m", "1"}).status, 0);
    // The second run must add its line after the first one's; opening the file afresh would leave
    // a single line.
    EXPECT_EQ(messages({"-d", "-f", single, "-m", "1"}).status, 0);
    EXPECT_EQ(readFile(single),
              "line 000 of the rotation test, padded\n"
              "line 000 of the rotation test, padded\n");
}

// A link at the log folder (or at R/dev) to a tree that holds files named as the buffers: -c
// fails and empties nothing there.
class HostileLogFolderTest : public testing::HostileTreeTest,
                             public ::testing::WithParamInterface<const char*> {};

// The parameter is the folder replaced by a link. The files behind the link lie exactly where the
// buffers' paths would lead, so a clear that followed it would find and empty them.
TEST_P(HostileLogFolderTest, ClearEmptiesNothingOutside) {
    std::string folder = GetParam();
    // A link at /dev still has "log/" to go through on its far side, while a link at /dev/log
    // leads straight to the buffer files.
    std::string inside = folder == "/dev" ? "log/" : "";
    for (const char* buffer : {"main", "main.1", "system", "crash"}) {
        plantVictim(inside + buffer, "victim\n");
    }
    // The real folder has to go first, since a link cannot be made at a name already taken.
    std::filesystem::remove_all(path(folder));
    testing::plantLink(path(folder), mOutside);
    LogcatRun cleared = runLogcat({"-c"});
    EXPECT_EQ(cleared.status, 1);
    // ELOOP is expected although the link is a folder on the way and not the last part of the
    // path, so refusing links at the file itself would not be enough.
    EXPECT_NE(cleared.err.find("cannot clear " + path("/dev/log/main") + ": " + strerror(ELOOP)),
              std::string::npos)
        << cleared.err;
    checkOutside();
}

INSTANTIATE_TEST_SUITE_P(Folders, HostileLogFolderTest, ::testing::Values("/dev/log", "/dev"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // paths with their slashes cannot serve as names.
                             return std::string(info.param) == "/dev" ? "Dev" : "LogFolder";
                         });

}  // namespace
}  // namespace testing
}  // namespace android
