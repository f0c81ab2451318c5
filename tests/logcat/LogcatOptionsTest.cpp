// logcat's habits on a store of known lines: -t, -T, -m, --pid, -e, -s, ANDROID_LOG_TAGS, -c,
// -g, -G and -f with -r and -n, each as a device's logcat behaves, and their bad arguments.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zuhost/PropertyStore.h>

#include <string>
#include <vector>

#include "BufferCommands.h"
#include "Logcat.h"
#include "LogcatOptions.h"
#include "LogcatTestSupport.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

// 1700000000 is 2023-11-14 22:13:20 UTC.
const char kLines[] =
    "1700000000.100000000 100 100 0 4 A\talpha one\n"
    "1700000001.200000000 200 201 0 5 B\tbeta two\n"
    "1700000002.300000000 100 102 0 6 A\tgamma three\n"
    "1700000003.400000000 300 300 0 3 C\tdelta four\n"
    "1700000004.500000000 200 202 0 4 B\tepsilon five\n";

// Gives each test a device root of its own whose main buffer holds the five lines of kLines, with
// the time zone and the tag filter of the calling environment out of the way.
class LogcatOptionsTest : public DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        // Times given without a zone are read as local time. In another zone "2023-11-14
        // 22:13:22.300" would no longer meet the third line, stored as 1700000002.3.
        setenv("TZ", "UTC", 1);
        tzset();
        unsetenv("ANDROID_LOG_TAGS");
        writeFile(path("/dev/log/main"), kLines);
    }
    void TearDown() override {
        // The variable belongs to the whole process, so a filter set by one test would otherwise
        // hide lines from the tests that run after it.
        unsetenv("ANDROID_LOG_TAGS");
        DeviceRootTest::TearDown();
    }
    LogcatRun logcat(const std::vector<std::string>& args) { return runLogcat(args); }
    // The messages printed from the main buffer alone, in "raw" form, one per line.
    LogcatRun messages(const std::vector<std::string>& args) {
        // The fixed options go first, so filter specs among the arguments, such as "A:V *:S",
        // still come after every option.
        std::vector<std::string> all = {"-b", "main", "-v", "raw"};
        all.insert(all.end(), args.begin(), args.end());
        return logcat(all);
    }
};

struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* envTags;  // ANDROID_LOG_TAGS, null for unset
    std::string out;
};

// Every case runs over the same five lines, so the expected text shows which filters apply and in
// what order. Cases with -T also need -m: following has no end of its own, and the count is what
// stops the run.
TEST_F(LogcatOptionsTest, EachOptionPicksTheLinesADevicesLogcatPicks) {
    const std::string all = "alpha one\nbeta two\ngamma three\ndelta four\nepsilon five\n";
    // A start time is inclusive: 1700000002.3 keeps the line stamped .300000000, and one
    // nanosecond more drops it. The pid is filtered before the tail is cut: pid 100 wrote "alpha
    // one" and "gamma three", so a tail of 1 is the latter. Tags come after the cut: the last two
    // lines carry C and B, so "A:V *:S" leaves nothing. -m counts lines that pass the regex. Specs
    // on the command line replace ANDROID_LOG_TAGS rather than add to it, or "*:E" with "A:V"
    // would print "alpha one" too.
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
    };
    for (const Case& c : cases) {
        // Set or cleared for each case, so that the filter of one case does not reach the next.
        if (c.envTags != nullptr) {
            setenv("ANDROID_LOG_TAGS", c.envTags, 1);
        } else {
            unsetenv("ANDROID_LOG_TAGS");
        }
        LogcatRun run = messages(c.args);
        // A run that prints nothing, as for a pid that wrote no line, still succeeds.
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.name;
    }
}

TEST_F(LogcatOptionsTest, BadValuesAreUsageErrors) {
    struct Bad {
        std::vector<std::string> args;
        std::string err;
    };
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
    };
    for (const Bad& c : cases) {
        LogcatRun run = logcat(c.args);
        // Bad usage exits with 2, apart from the 1 of a run that fails at its work, as when -c
        // meets a link.
        EXPECT_EQ(run.status, 2) << c.err;
        // rfind from position 0 can match only at the start, so this checks a prefix and leaves
        // the rest of the message free.
        EXPECT_EQ(run.err.rfind("logcat: " + c.err, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(LogcatOptionsTest, TimeWithoutAYearIsThisYears) {
    logcat::LogTime time;
    ASSERT_TRUE(logcat::parseLogTime("11-14 22:13:22.3", &time));
    time_t now = ::time(nullptr);
    struct tm expected = {};
    // Only the year of the current time is kept; the month, day and time of day are overwritten
    // below.
    gmtime_r(&now, &expected);
    // tm_mon counts from 0, so 10 is November.
    expected.tm_mon = 10;
    expected.tm_mday = 14;
    expected.tm_hour = 22;
    expected.tm_min = 13;
    expected.tm_sec = 22;
    EXPECT_EQ(time.sec, timegm(&expected));
    // The digits are a decimal fraction, not a count: "3" is three tenths of a second. One to nine
    // digits fit a nanosecond field, so an empty fraction and one of ten digits are refused below.
    EXPECT_EQ(time.nsec, 300000000);
    EXPECT_FALSE(logcat::parseLogTime("11-14 22:13:22.", &time));
    EXPECT_FALSE(logcat::parseLogTime("11-14 22:13:22.1234567890", &time));
}

TEST_F(LogcatOptionsTest, ClearEmptiesTheChosenBuffersInPlace) {
    // The older file of the ring must be emptied along with the current one, or a later dump would
    // still print its lines. The system buffer gets lines too, to show that -b limits what is
    // cleared.
    writeFile(path("/dev/log/main.1"), kLines);
    writeFile(path("/dev/log/system"), kLines);
    LogcatRun cleared = logcat({"-c", "-b", "main"});
    EXPECT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_EQ(cleared.out, "");
    EXPECT_EQ(readFile(path("/dev/log/main")), "");
    EXPECT_EQ(readFile(path("/dev/log/main.1")), "");
    EXPECT_EQ(readFile(path("/dev/log/system")), kLines);
    EXPECT_EQ(messages({"-d"}).out, "");
    // Without -b the command reaches the default buffers, system among them, and crash in the case
    // below.
    EXPECT_EQ(logcat({"-c"}).status, 0);
    EXPECT_EQ(readFile(path("/dev/log/system")), "");
    // A link where a buffer's file belongs is an error, and what it points to is left alone.
    writeFile(path("/elsewhere"), "kept\n");
    ASSERT_EQ(symlink(path("/elsewhere").c_str(), path("/dev/log/crash").c_str()), 0);
    LogcatRun linked = logcat({"-c"});
    EXPECT_EQ(linked.status, 1);
    EXPECT_NE(linked.err.find("cannot clear " + path("/dev/log/crash")), std::string::npos);
    EXPECT_EQ(readFile(path("/elsewhere")), "kept\n");
}

TEST_F(LogcatOptionsTest, SizesInLogcatsWordsAndSetThroughTheProperties) {
    // Sizes are cut down to whole units, not rounded: 5048 B is 4.9 KiB and prints as 4 KiB. Below
    // 1024 the count stays in bytes.
    EXPECT_EQ(logcat::bufferSizeLine("main", 1048576, 5048),
              "main: ring buffer is 1 MiB (4 KiB consumed), max entry is 5120 B, max payload is "
              "4068 B\n");
    EXPECT_EQ(logcat::bufferSizeLine("radio", 262144, 1000),
              "radio: ring buffer is 256 KiB (1000 B consumed), max entry is 5120 B, max payload "
              "is 4068 B\n");
    // Fills the ring to 5048 bytes over both its files. sizeof(kLines) counts the closing NUL, so
    // main holds sizeof(kLines) - 1 bytes and main.1 gets the remainder. The 4 KiB expected below
    // therefore holds only if the two files are added up.
    writeFile(path("/dev/log/main.1"), std::string(2048 - sizeof(kLines) + 1 + 3000, 'x'));
    ASSERT_EQ(hostprops::setProperty("persist.logd.size.main", "256K"), hostprops::SetResult::Ok);
    LogcatRun sizes = logcat({"-g"});
    EXPECT_EQ(sizes.status, 0) << sizes.err;
    EXPECT_EQ(sizes.out,
              "main: ring buffer is 256 KiB (4 KiB consumed), max entry is 5120 B, max payload is "
              "4068 B\n"
              "system: ring buffer is 1 MiB (0 B consumed), max entry is 5120 B, max payload is "
              "4068 B\n"
              "crash: ring buffer is 1 MiB (0 B consumed), max entry is 5120 B, max payload is "
              "4068 B\n");

    // Without -b the size goes to the general property, with -b to that of the named buffer. So
    // radio then reports its own 2 MiB, while system, which has none, falls back to the general
    // 512 KiB.
    EXPECT_EQ(logcat({"-G", "512K"}).status, 0);
    EXPECT_EQ(hostprops::getProperty("persist.logd.size"), "512K");
    EXPECT_EQ(logcat({"-G", "2M", "-b", "radio"}).status, 0);
    EXPECT_EQ(hostprops::getProperty("persist.logd.size.radio"), "2M");
    EXPECT_EQ(logcat({"-g", "-b", "radio,system"}).out,
              "radio: ring buffer is 2 MiB (0 B consumed), max entry is 5120 B, max payload is "
              "4068 B\n"
              "system: ring buffer is 512 KiB (0 B consumed), max entry is 5120 B, max payload is "
              "4068 B\n");
}

// Each printed line is 38 bytes with its newline, so the 100 lines make 3800 bytes. Three files of
// about 1 KiB cannot hold them all, which forces the oldest lines out.
TEST_F(LogcatOptionsTest, FileIsRotatedAsLogcatRotatesIt) {
    std::string lines;
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        char message[64];
        snprintf(message, sizeof(message), "line %03d of the rotation test, padded", i);
        // Starting from 100000000 keeps the fraction at nine digits for every i, and the times
        // rise with the line numbers.
        lines += "1700000000." + std::to_string(100000000 + i) + " 1 1 0 4 T\t" + message + "\n";
        expected += std::string(message) + "\n";
    }
    writeFile(path("/dev/log/main"), lines);
    std::string file = path("/data/out.log");
    makeDirs(path("/data"));
    LogcatRun run = messages({"-d", "-f", file, "-r", "1", "-n", "2"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // Joined from oldest to newest, the files must equal the end of the full output: no line is
    // lost or repeated where one file gives way to the next, and only the oldest lines are gone.
    std::string kept = readFile(file + ".2") + readFile(file + ".1") + readFile(file);
    EXPECT_EQ(expected.substr(expected.size() - kept.size()), kept);
    for (const std::string& name : {file, file + ".1", file + ".2"}) {
        std::string text = readFile(name);
        EXPECT_FALSE(text.empty()) << name;
        // A file may pass 1024 bytes by the line that fills it; 64 leaves room for one line of 38.
        EXPECT_LE(text.size(), 1024u + 64) << name;
    }
    struct stat st;
    // -n 2 keeps two older files beside the current one, so a third must not exist.
    EXPECT_NE(stat((file + ".3").c_str(), &st), 0);
    EXPECT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Without -r the file only grows, from where it was.
    std::string single = path("/data/single.log");
    // -m 1 makes each run write just the first line, so finding it twice shows that the second run
    // appended instead of truncating.
    EXPECT_EQ(messages({"-d", "-f", single, "-m", "1"}).status, 0);
    EXPECT_EQ(messages({"-d", "-f", single, "-m", "1"}).status, 0);
    EXPECT_EQ(readFile(single),
              "line 000 of the rotation test, padded\n"
              "line 000 of the rotation test, padded\n");
}

}  // namespace
}  // namespace testing
}  // namespace android
