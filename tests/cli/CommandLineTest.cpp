// The shared command-line layer: what getopt_long makes of each kind of word, and the one form
// of a usage error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace zucli {
namespace {

enum { kRoot, kHelp, kDump, kBuffer, kThreads, kSize };

const std::vector<Option> kTable = {
    rootOption(kRoot),
    helpOption(kHelp),
    {kDump, nullptr, 'd', nullptr},
    {kBuffer, nullptr, 'b', "an argument"},
    {kThreads, "threads", 0, "a number"},
    {kSize, "size", 0, "a size", true},
};

struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    Operands order;
    std::string parsed;  // "id=value" per option, then "| operand" per operand; or the error
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

// The parse as one line, so a table row can say all of it.
std::string describe(const ParsedLine& line) {
    // Each item adds a trailing space, which the rows must repeat. Options come first even if
    // operands preceded them: "a -d b" gives "2= | a | b ".
    std::string text;
    for (const ParsedOption& option : line.options) {
        text += std::to_string(option.id) + "=" + option.value + " ";
    }
    for (const std::string& operand : line.operands) text += "| " + operand + " ";
    return text;
}

// With kEnd the first operand stops option reading, so a later "-1" or "--root" stays an operand.
// With kAmong options are still read after operands, until "--".
constexpr Operands kEnd = Operands::kEndOptions;
constexpr Operands kAmong = Operands::kAmongOptions;

const ParseCase kParseCases[] = {
    {"Nothing", {}, kEnd, ""},
    {"RootSeparate", {"--root", "/r"}, kEnd, "0=/r "},
    {"RootJoined", {"--root=/r"}, kEnd, "0=/r "},
    {"RootAbbreviated", {"--ro", "/r"}, kEnd, "0=/r "},
    {"RootValueLooksLikeAnOption", {"--root", "-1"}, kEnd, "0=-1 "},
    {"HelpLongAndShort", {"--help", "-h"}, kEnd, "1= 1= "},
    {"LetterCluster", {"-dbmain", "-b", "crash"}, kEnd, "2= 3=main 3=crash "},
    {"OperandEndsOptions", {"-d", "cmd", "-1", "--root", "x"}, kEnd, "2= | cmd | -1 | --root | x "},
    {"OperandsAmongOptionsInOrder", {"a", "-d", "b", "--", "-c"}, kAmong, "2= | a | b | -c "},
    {"DoubleDashEndsOptions", {"--", "-d"}, kEnd, "| -d "},
    {"LoneDashIsAnOperand", {"-", "-d"}, kAmong, "2= | - "},
    {"UnknownLong", {"--frob", "x"}, kEnd, "unknown option '--frob'"},
    {"UnknownLongWithValue", {"--frob=1"}, kEnd, "unknown option '--frob'"},
    {"UnknownLetterInCluster", {"-dx"}, kAmong, "unknown option '-x'"},
    {"RootWithoutValue", {"--root"}, kEnd, "option '--root' needs a directory"},
    {"RootEmptyJoined", {"--root="}, kEnd, "option '--root' needs a directory"},
    {"RootEmptySeparate", {"--root", ""}, kEnd, "option '--root' needs a directory"},
    {"LetterWithoutValue", {"-d", "-b"}, kAmong, "option '-b' needs an argument"},
    {"LongWithoutValue", {"--threads"}, kEnd, "option '--threads' needs a number"},
    {"ValueForAFlag", {"--help=yes"}, kEnd, "option '--help' takes no value"},
    // An optional value comes only after '=': the next word stays an operand.
    {"OptionalValueLeftOut", {"--size", "1M"}, kAmong, "5= | 1M "},
    {"OptionalValueJoined", {"--size=1M"}, kAmong, "5=1M "},
    {"OptionalValueEmpty", {"--size="}, kAmong, "5= "},
};

class CommandLineParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParseTest, ReadsTheWordsAsGetoptDoes) {
    const ParseCase& c = GetParam();
    ParsedLine line;
    std::string error;
    bool parsed = parseCommandLine(c.args, kTable, c.order, &line, &error);
    EXPECT_EQ(parsed ? describe(line) : error, c.parsed);
    // Ties the return value to the message. Without it the "Nothing" row would also accept a
    // failure that left the error empty.
    EXPECT_EQ(parsed, error.empty());
}

INSTANTIATE_TEST_SUITE_P(Words, CommandLineParseTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// getopt keeps its state in globals: a second parse starts afresh, also after an error in the
// middle of a cluster.
TEST(CommandLineTest, EachParseStartsAfresh) {
    ParsedLine first, second;
    std::string error;
    // The parse stops at x with a d still unread in the cluster. A kept position would disturb the
    // next parse, which must report exactly one d.
    EXPECT_FALSE(parseCommandLine({"-dxd"}, kTable, kAmong, &first, &error));
    EXPECT_TRUE(parseCommandLine({"-d", "a"}, kTable, kAmong, &second, &error)) << error;
    EXPECT_EQ(describe(second), "2= | a ");
}

TEST(CommandLineTest, UsageErrorLineNamesWhereTheHelpIs) {
    EXPECT_EQ(usageErrorLine({"zudiagnosed"}, "unknown option '--x'"),
              "zudiagnosed: unknown option '--x' (see zudiagnosed --help)\n");
    // The same words are joined with ": " in front of the message and with spaces in the hint.
    EXPECT_EQ(usageErrorLine({"zudiagnose", "dump"}, "unknown option '--x'"),
              "zudiagnose: dump: unknown option '--x' (see zudiagnose dump --help)\n");
}

TEST(CommandLineTest, ArgumentsOfSkipTheProgramName) {
    char program[] = "p", a[] = "a", b[] = "--b";
    char* argv[] = {program, a, b, nullptr};
    EXPECT_EQ(argumentsOf(3, argv), (std::vector<std::string>{"a", "--b"}));
    // The count decides, not the array: argv still holds words here, yet 0 gives an empty list.
    EXPECT_EQ(argumentsOf(0, argv), std::vector<std::string>());
}

}  // namespace
}  // namespace zucli
