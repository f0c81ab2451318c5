// The command line every program shares: options read by getopt_long from a table, the device
// root and help options they all take, and the one form of a usage error:
//
//     PROGRAM: MESSAGE (see PROGRAM --help)
//     PROGRAM: COMMAND: MESSAGE (see PROGRAM COMMAND --help)   for a command's own arguments
//
// A usage error exits 2, --help exits 0. Parsing uses getopt's global state: call it from one
// thread at a time (a program's main thread).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zucli {

constexpr int kUsageExit = 2;

// Who speaks in a usage error, and whose --help the hint names.
struct CommandName {
    CommandName(std::string program, std::string command = "")
        : program(std::move(program)), command(std::move(command)) {}
    std::string program;  // "zudiagnose"
    std::string command;  // "dump"; empty for the program's own options
};

// One row of an option table: a long name ("--root"), a letter ("-d"), or both.
struct Option {
    int id;                // what the caller switches on
    const char* longName;  // without the dashes; null for a letter only
    char letter;           // 0 for a long name only
    const char* value;     // what the value is ("a directory"); null when it takes none
    // The value may be left out; it is given only as --name=VALUE (getopt's optional_argument).
    bool optionalValue = false;
};

// --root DIR or --root=DIR, the device root.
Option rootOption(int id);
// --help or -h.
Option helpOption(int id);
// --version.
Option versionOption(int id);

// What --version prints for |program|: "zudiagnose (libzudiagnoseservice) 0.1.0\n".
std::string versionText(const std::string& program);

enum class Operands {
    // The first word that is not an option ends the options: everything from there on is an
    // operand, so a command's words ("dump --json", a TYPE of "-1") are left to it.
    kEndOptions,
    // Options and operands in any order, as logcat takes them.
    kAmongOptions,
};

struct ParsedOption {
    int id;
    std::string value;  // empty for an option without a value
};

struct ParsedLine {
    std::vector<ParsedOption> options;  // in the order given
    std::vector<std::string> operands;  // in the order given; all of them after a "--"
};

// Parses |args|, the words after the program's or command's name. False with |error| set to
// the message of the usage error when an option is unknown, lacks its value (an empty value
// counts as none) or is given a value it does not take.
bool parseCommandLine(const std::vector<std::string>& args, const std::vector<Option>& table,
                      Operands operands, ParsedLine* line, std::string* error);

// The words after argv[0].
std::vector<std::string> argumentsOf(int argc, char** argv);

// The usage error line, ending in a newline.
std::string usageErrorLine(const CommandName& name, const std::string& message);
// Writes it to standard error; returns kUsageExit.
int usageError(const CommandName& name, const std::string& message);

// Makes |dir| the device root of everything that reads it from now on (ZUDIAGNOSE_ROOT).
void useRoot(const std::string& dir);

}  // namespace zucli
