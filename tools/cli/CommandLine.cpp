/*
 * Turns a program's argument words into options and operands by translating an option table into
 * getopt_long's short and long forms. Each table row gets one integer code, used both to register
 * the option and to find its row again when getopt_long returns it. Parsing stops at the first
 * error and words its message from that row; usageErrorLine then puts the program's name and the
 * help hint around such a message. getopt's globals are set before the loop and put back after it,
 * on failure too.
 */
#include "cli/CommandLine.h"

#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>

#include "Version.h"

namespace zucli {

namespace {

// getopt_long's code for a long option without a letter: past every letter.
constexpr int kLongOnlyBase = 256;

// Both spellings of an option share its letter as code. Without a letter the row's index makes it
// unique: row 2 gets 258. The cast keeps a letter above 127 from turning negative.
int codeOf(const Option& option, size_t index) {
    return option.letter != 0 ? static_cast<unsigned char>(option.letter)
                              : kLongOnlyBase + static_cast<int>(index);
}

// The result points into |table| and is null when no row has the code.
const Option* findByCode(const std::vector<Option>& table, int code) {
    for (size_t i = 0; i < table.size(); ++i) {
        if (codeOf(table[i], i) == code) return &table[i];
    }
    return nullptr;
}

// The option as the user wrote it: "--root" for the long form, "-b" for the letter.
std::string spelled(const Option& option, bool longForm) {
    if (longForm && option.longName != nullptr) return std::string("--") + option.longName;
    if (option.letter != 0) return std::string("-") + option.letter;
    return std::string("--") + option.longName;
}

}  // namespace

Option rootOption(int id) { return {id, "root", 0, "a directory"}; }

Option helpOption(int id) { return {id, "help", 'h', nullptr}; }

Option versionOption(int id) { return {id, "version", 0, nullptr}; }

// The two macros must be string literals, as they are joined with their neighbours before the +
// applies.
std::string versionText(const std::string& program) {
    return program + " (" ZU_PROJECT_NAME ") " ZU_PROJECT_VERSION "\n";
}

// Results are appended to |line|, which is not cleared first; after a failure it still holds what
// was parsed before the error.
bool parseCommandLine(const std::vector<std::string>& args, const std::vector<Option>& table,
                      Operands operands, ParsedLine* line, std::string* error) {
    // '+' stops at the first operand; '-' hands each operand over in its place (no permuting,
    // whatever POSIXLY_CORRECT says); ':' tells a missing value from an unknown option.
    std::string shortOptions = operands == Operands::kEndOptions ? "+:" : "-:";
    std::vector<struct option> longOptions;
    for (size_t i = 0; i < table.size(); ++i) {
        const Option& option = table[i];
        int hasArg = option.value == nullptr ? no_argument
                     : option.optionalValue  ? optional_argument
                                             : required_argument;
        if (option.letter != 0) {
            shortOptions += option.letter;
            if (hasArg == required_argument) shortOptions += ':';
            if (hasArg == optional_argument) shortOptions += "::";
        }
        if (option.longName != nullptr) {
            longOptions.push_back({option.longName, hasArg, nullptr, codeOf(option, i)});
        }
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // getopt skips the first word as the program's name, so a placeholder fills it. argv points
    // into these strings, so |words| must not change from here on.
    std::vector<std::string> words = {"program"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());

    int savedOpterr = opterr;
    opterr = 0;  // the messages are ours
    optind = 0;  // start afresh: an earlier parse left getopt's state behind
    bool parsed = true;
    for (;;) {
        int code =
            getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (code == -1) break;
        if (code == 1) {  // an operand, in its place
            line->operands.push_back(optarg);
            continue;
        }
        // The word that held the option: getopt has moved past it.
        std::string word = optind > 0 && optind <= argc ? words[optind - 1] : "";
        bool longForm = word.rfind("--", 0) == 0;
        if (code == '?' || code == ':') {
            // optopt is 0 for an unknown long option, a code no row has. A known row under '?'
            // means an unwanted value, as in "--help=3".
            const Option* option = findByCode(table, optopt);
            if (option == nullptr) {
                std::string name = longForm ? word.substr(0, word.find('=')) : "";
                if (!longForm) name = std::string("-") + static_cast<char>(optopt);
                *error = "unknown option '" + name + "'";
            } else if (code == ':') {
                *error = "option '" + spelled(*option, longForm) + "' needs " + option->value;
            } else {
                *error = "option '" + spelled(*option, longForm) + "' takes no value";
            }
            parsed = false;
            break;
        }
        const Option& option = *findByCode(table, code);
        std::string value = option.value != nullptr && optarg != nullptr ? optarg : "";
        // getopt accepts "--root=" as having a value, so the empty one is caught here. For an
        // optional value, empty equals left out.
        if (option.value != nullptr && !option.optionalValue && value.empty()) {
            *error = "option '" + spelled(option, longForm) + "' needs " + option.value;
            parsed = false;
            break;
        }
        line->options.push_back({option.id, value});
    }
    if (parsed) {
        // getopt leaves the words after "--", or from the first operand on under kEndOptions,
        // unread.
        for (int i = optind; i < argc; ++i) line->operands.push_back(words[i]);
    }
    opterr = savedOpterr;
    optind = 1;
    return parsed;
}

std::vector<std::string> argumentsOf(int argc, char** argv) {
    // The test also covers an argc of 0, where argv + 1 would lie past the end of the range.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::string usageErrorLine(const CommandName& name, const std::string& message) {
    std::string who = name.program;
    if (!name.command.empty()) who += " " + name.command;
    std::string prefix = name.program + ": ";
    if (!name.command.empty()) prefix += name.command + ": ";
    return prefix + message + " (see " + who + " --help)\n";
}

int usageError(const CommandName& name, const std::string& message) {
    fputs(usageErrorLine(name, message).c_str(), stderr);
    return kUsageExit;
}

// Replaces a value already set; child processes inherit it.
void useRoot(const std::string& dir) { setenv("ZUDIAGNOSE_ROOT", dir.c_str(), 1); }

}  // namespace zucli
