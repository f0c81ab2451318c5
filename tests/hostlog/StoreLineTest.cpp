// One line of the log store as formatStoreLine writes it, byte for byte: the parts it keeps
// from one line of a thread to the next (the seconds, pid, tid, uid, priority and tag) must
// never leak into a line whose parts differ, and a line too long for its buffer is cut with
// its newline kept.

#include <gtest/gtest.h>
#include <zuhost/LogStoreLine.h>

#include <string>
#include <thread>
#include <vector>

namespace android {
namespace {

struct LineCase {
    const char* name;
    timespec time;
    int32_t pid, tid;
    uint32_t uid;
    int priority;
    const char* tag;
    const char* message;
    const char* expected;
};

std::string formatted(const LineCase& c, size_t size = 512) {
    std::vector<char> line(size);
    size_t length = formatStoreLine(line.data(), line.size(), c.time, c.pid, c.tid, c.uid,
                                    c.priority, c.tag, c.message);
    return std::string(line.data(), length);
}

// In this order on one thread: each row differs from the one before in one part.
const LineCase kRows[] = {
    {"First",
     {1798909161, 153043377},
     19109,
     19111,
     1000,
     4,
     "ZuDiagnoseService",
     "a b",
     "1798909161.153043377 19109 19111 1000 4 ZuDiagnoseService\ta b\n"},
    {"SameSecond",
     {1798909161, 7},
     19109,
     19111,
     1000,
     4,
     "ZuDiagnoseService",
     "c",
     "1798909161.000000007 19109 19111 1000 4 ZuDiagnoseService\tc\n"},
    {"NextSecond",
     {1798909162, 999999999},
     19109,
     19111,
     1000,
     4,
     "ZuDiagnoseService",
     "",
     "1798909162.999999999 19109 19111 1000 4 ZuDiagnoseService\t\n"},
    {"OtherPriority",
     {1798909162, 0},
     19109,
     19111,
     1000,
     6,
     "ZuDiagnoseService",
     "e",
     "1798909162.000000000 19109 19111 1000 6 ZuDiagnoseService\te\n"},
    {"OtherTag",
     {1798909162, 0},
     19109,
     19111,
     1000,
     6,
     "zudiagnosed",
     "f",
     "1798909162.000000000 19109 19111 1000 6 zudiagnosed\tf\n"},
    {"OtherPid",
     {1798909162, 0},
     7,
     19111,
     1000,
     6,
     "zudiagnosed",
     "g",
     "1798909162.000000000 7 19111 1000 6 zudiagnosed\tg\n"},
    {"OtherTid",
     {1798909162, 0},
     7,
     8,
     1000,
     6,
     "zudiagnosed",
     "h",
     "1798909162.000000000 7 8 1000 6 zudiagnosed\th\n"},
    {"OtherUid",
     {1798909162, 0},
     7,
     8,
     4294967295u,
     6,
     "zudiagnosed",
     "i",
     "1798909162.000000000 7 8 4294967295 6 zudiagnosed\ti\n"},
    {"NegativeIds",
     {0, 0},
     -1,
     -2147483647 - 1,
     0,
     2,
     "t",
     "j",
     "0.000000000 -1 -2147483648 0 2 t\tj\n"},
    {"EscapesInTagAndMessage",
     {5, 5},
     1,
     2,
     3,
     4,
     "a\tb\\c",
     "x\ny\tz\\",
     "5.000000005 1 2 3 4 a\\tb\\\\c\tx\\ny\\tz\\\\\n"},
    {"TagTooLongToKeep",
     {5, 5},
     1,
     2,
     3,
     4,
     "0123456789012345678901234567890123456789012345678901234567890123456789",
     "k",
     "5.000000005 1 2 3 4 "
     "0123456789012345678901234567890123456789012345678901234567890123456789\tk\n"},
    {"ShortTagAgain", {5, 5}, 1, 2, 3, 4, "s", "l", "5.000000005 1 2 3 4 s\tl\n"},
};

TEST(StoreLineTest, EachLineHoldsItsOwnPartsWhateverCameBefore) {
    for (const LineCase& row : kRows) EXPECT_EQ(formatted(row), row.expected) << row.name;
}

TEST(StoreLineTest, ThreadsKeepTheirOwnParts) {
    std::vector<std::string> lines(2);
    std::thread first([&] { lines[0] = formatted(kRows[0]); });
    first.join();
    // A thread of its own, whose first line differs in every kept part.
    std::thread second([&] { lines[1] = formatted(kRows[7]); });
    second.join();
    EXPECT_EQ(lines[0], kRows[0].expected);
    EXPECT_EQ(lines[1], kRows[7].expected);
}

TEST(StoreLineTest, ALineTooLongIsCutWithItsNewlineKept) {
    const std::string message(200, 'm');
    LineCase longMessage = {"Long", {1, 0}, 1, 2, 3, 4, "t", message.c_str(), ""};
    const std::string whole = "1.000000000 1 2 3 4 t\t" + message + "\n";
    EXPECT_EQ(formatted(longMessage), whole);
    // 64 bytes is the least a caller may give: the text is cut 3 bytes short of the buffer's
    // end, and the newline follows it.
    for (size_t size : {64u, 65u, 100u}) {
        EXPECT_EQ(formatted(longMessage, size), whole.substr(0, size - 3) + "\n") << size;
    }
    // An escape is never cut in two: of 30 newlines, the 20 escapes that fit whole are kept.
    const std::string newlines(30, '\n');
    LineCase escapes = {"Escapes", {1, 0}, 1, 2, 3, 4, "t", newlines.c_str(), ""};
    std::string kept;
    for (int i = 0; i < 20; ++i) kept += "\\n";
    EXPECT_EQ(formatted(escapes, 64), "1.000000000 1 2 3 4 t\t" + kept + "\n");
}

}  // namespace
}  // namespace android
