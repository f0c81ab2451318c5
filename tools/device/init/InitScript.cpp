/*
 * Turns the text of init scripts into services and actions. splitLines cuts the text into lines of
 * words, and parseInitScript tracks which section each line belongs to, checks its word count
 * against the rule tables and then its values. The count check has to come first, because
 * applyOption, parseLimit and checkCommand index the words without testing their number. A fault
 * is added to the error list and parsing goes on, so one pass reports as many faults as it can.
 */
#include "init/InitScript.h"

#include <android-base/parseint.h>
#include <android-base/strings.h>
#include <ctype.h>

#include <limits>

#include "init/AndroidIds.h"

namespace zudevice {

namespace {

// Marks a rule without an upper bound; countText words such a rule as "at least".
constexpr size_t kMany = std::numeric_limits<size_t>::max();

// How many words follow an option's or a command's name, and whether the host applies it.
struct Rule {
    const char* name;
    // Both bounds are inclusive and leave out the name itself: socket with 3 to 6 accepts lines of
    // 4 to 7 words.
    size_t min;
    size_t max;
};

// Init's service options; class, disabled, oneshot, setenv and rlimit are applied on the host.
constexpr Rule kServiceOptions[] = {
    {"capabilities", 0, kMany},
    {"class", 1, kMany},
    {"console", 0, 1},
    {"critical", 0, 2},
    {"disabled", 0, 0},
    {"enter_namespace", 2, 2},
    {"file", 2, 2},
    {"group", 1, 13},
    {"interface", 2, 2},
    {"ioprio", 2, 2},
    {"keycodes", 1, kMany},
    {"memcg.limit_in_bytes", 1, 1},
    {"memcg.limit_percent", 1, 1},
    {"memcg.limit_property", 1, 1},
    {"memcg.soft_limit_in_bytes", 1, 1},
    {"memcg.swappiness", 1, 1},
    {"namespace", 1, 2},
    {"oneshot", 0, 0},
    {"onrestart", 1, kMany},
    {"oom_score_adjust", 1, 1},
    {"override", 0, 0},
    {"priority", 1, 1},
    {"reboot_on_failure", 1, 1},
    {"restart_period", 1, 1},
    {"rlimit", 3, 3},
    {"seclabel", 1, 1},
    {"setenv", 2, 2},
    {"shutdown", 1, 1},
    {"sigstop", 0, 0},
    {"socket", 3, 6},
    {"stdio_to_kmsg", 0, 0},
    {"task_profiles", 1, kMany},
    {"timeout_period", 1, 1},
    {"updatable", 0, 0},
    {"user", 1, 1},
    {"writepid", 1, kMany},
};

// The commands the simulated init runs.
constexpr Rule kRunCommands[] = {
    {"mkdir", 1, 6}, {"chmod", 2, 2}, {"chown", 2, 3},       {"setprop", 2, 2},
    {"start", 1, 1}, {"stop", 1, 1},  {"class_start", 1, 1},
};

// The other commands of init, read and skipped on the host.
constexpr const char* kSkippedCommands[] = {
    "bootchart",
    "chdir",
    "chroot",
    "class_reset",
    "class_restart",
    "class_stop",
    "copy",
    "copy_per_line",
    "domainname",
    "enable",
    "exec",
    "exec_background",
    "exec_start",
    "export",
    "hostname",
    "ifup",
    "init_user0",
    "insmod",
    "installkey",
    "interface_restart",
    "interface_start",
    "interface_stop",
    "load_exports",
    "load_persist_props",
    "load_system_props",
    "loglevel",
    "mark_post_data",
    "mount",
    "mount_all",
    "perform_apex_config",
    "readahead",
    "restart",
    "restorecon",
    "restorecon_recursive",
    "rm",
    "rmdir",
    "setrlimit",
    "swapon_all",
    "symlink",
    "sysclktz",
    "trigger",
    "umount",
    "umount_all",
    "verity_update_state",
    "wait",
    "wait_for_prop",
    "write",
};

// The names are in lower case because parseLimit lowers the script's word before comparing.
constexpr std::pair<const char*, int> kResources[] = {
    {"cpu", RLIMIT_CPU},           {"fsize", RLIMIT_FSIZE},
    {"data", RLIMIT_DATA},         {"stack", RLIMIT_STACK},
    {"core", RLIMIT_CORE},         {"rss", RLIMIT_RSS},
    {"nproc", RLIMIT_NPROC},       {"nofile", RLIMIT_NOFILE},
    {"memlock", RLIMIT_MEMLOCK},   {"as", RLIMIT_AS},
    {"locks", RLIMIT_LOCKS},       {"sigpending", RLIMIT_SIGPENDING},
    {"msgqueue", RLIMIT_MSGQUEUE}, {"nice", RLIMIT_NICE},
    {"rtprio", RLIMIT_RTPRIO},     {"rttime", RLIMIT_RTTIME},
};

const Rule* findRule(const Rule* begin, const Rule* end, const std::string& name) {
    for (const Rule* rule = begin; rule != end; ++rule) {
        if (name == rule->name) return rule;
    }
    return nullptr;
}

// Gives "2 arguments" for setenv, "at least 1 argument" for class and "0 to 2 arguments" for
// critical.
std::string countText(const Rule& rule) {
    auto arguments = [](size_t n) {
        return std::to_string(n) + (n == 1 ? " argument" : " arguments");
    };
    if (rule.min == rule.max) return arguments(rule.min);
    if (rule.max == kMany) return "at least " + arguments(rule.min);
    return std::to_string(rule.min) + " to " + arguments(rule.max);
}

// Empty when the words after the name fit |rule|, else the error.
std::string checkCount(const Rule& rule, const std::vector<std::string>& words) {
    // splitLines drops lines without words, so the subtraction cannot wrap below zero.
    const size_t given = words.size() - 1;
    if (given >= rule.min && given <= rule.max) return "";
    return "\"" + words[0] + "\" takes " + countText(rule) + ", not " + std::to_string(given);
}

bool isName(const std::string& name) {
    return !name.empty() && name.find_first_not_of(
                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "0123456789_-.@") == std::string::npos;
}

bool isAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// A "." or ".." component, which the file commands refuse too: a program path that climbs out
// of the device root would run a program of the host.
bool hasDotComponent(const std::string& path) {
    // Whole components are compared, so a name that merely contains dots, such as
    // /system/bin/a..b, passes.
    for (const std::string& part : android::base::Split(path, "/")) {
        if (part == "." || part == "..") return true;
    }
    return false;
}

// Only asks whether the name resolves; the id itself is dropped here.
std::string checkId(const char* kind, const std::string& name) {
    return androidId(name) ? "" : std::string("unknown ") + kind + " \"" + name + "\"";
}

bool parseLimitValue(const std::string& text, rlim_t* value) {
    // "-1" has to be caught before ParseUint, which refuses a minus sign.
    if (text == "unlimited" || text == "-1") {
        *value = RLIM_INFINITY;
        return true;
    }
    unsigned long long number = 0;
    if (!android::base::ParseUint(text, &number)) return false;
    *value = static_cast<rlim_t>(number);
    return true;
}

// The line reads rlimit RESOURCE SOFT HARD, and its three arguments must have been counted
// already. |limit| may be partly filled when an error comes back, so the caller stores it only on
// success.
std::string parseLimit(const ScriptLine& line, ResourceLimit* limit) {
    std::string name = line.words[1];
    // The prefix is removed before the name is lowered, and only in capitals: RLIMIT_NOFILE
    // becomes NOFILE and then nofile, while rlimit_nofile keeps its prefix and is unknown.
    if (android::base::StartsWith(name, "RLIMIT_")) {
        name = name.substr(7);
    } else if (android::base::StartsWith(name, "RLIM_")) {
        name = name.substr(5);
    }
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // The resource numbers of the table are not negative, so -1 can mean that no name matched.
    limit->resource = -1;
    for (const auto& [known, resource] : kResources) {
        if (name == known) limit->resource = resource;
    }
    if (limit->resource < 0) return "rlimit: unknown resource \"" + line.words[1] + "\"";
    for (size_t i = 2; i <= 3; ++i) {
        if (!parseLimitValue(line.words[i], i == 2 ? &limit->soft : &limit->hard)) {
            return "rlimit: \"" + line.words[i] + "\" is no limit (a number or unlimited)";
        }
    }
    // RLIM_INFINITY is the largest rlim_t on Linux, so a plain comparison also refuses an
    // unlimited soft limit under a hard limit of 1024.
    if (limit->soft > limit->hard) {
        return "rlimit: the soft limit " + line.words[2] + " exceeds the hard limit " +
               line.words[3];
    }
    limit->line = line;
    return "";
}

// Checks the words of a service option that the host reads or that can be checked; empty
// when fine, else the error.
std::string applyOption(const ScriptLine& line, ServiceDefinition* service) {
    const std::vector<std::string>& w = line.words;
    const std::string& option = w[0];
    if (option == "class") {
        for (size_t i = 1; i < w.size(); ++i) {
            if (!isName(w[i])) return "\"" + w[i] + "\" is not a class name";
        }
        // Replaces the whole list, the preset "default" included: after "class main late" the
        // service is in main and late only. All names were checked first, so a bad line leaves the
        // classes unchanged.
        service->classes.assign(w.begin() + 1, w.end());
    } else if (option == "disabled") {
        service->disabled = true;
    } else if (option == "oneshot") {
        service->oneshot = true;
    } else if (option == "setenv") {
        // Entries are kept in script order, and a repeated name is not merged with the earlier
        // one.
        service->environment.emplace_back(w[1], w[2]);
    } else if (option == "rlimit") {
        ResourceLimit limit;
        if (std::string error = parseLimit(line, &limit); !error.empty()) return error;
        service->limits.push_back(limit);
    } else {
        // These options have no effect on the service's other fields. The values of user, group
        // and priority are checked, and the line is then kept in |hostless|; for the rest the word
        // count was the only check.
        if (option == "user") {
            if (std::string error = checkId("user", w[1]); !error.empty()) return error;
        } else if (option == "group") {
            for (size_t i = 1; i < w.size(); ++i) {
                if (std::string error = checkId("group", w[i]); !error.empty()) return error;
            }
        } else if (option == "priority") {
            int priority = 0;
            if (!android::base::ParseInt(w[1], &priority, -20, 19)) {
                return "priority takes -20 to 19, not \"" + w[1] + "\"";
            }
        }
        service->hostless.push_back(line);
    }
    return "";
}

// Looks only at commands from kRunCommands whose word count fits. It checks the form of the
// arguments and does not look at the file system or at the services defined so far.
std::string checkCommand(const std::vector<std::string>& w) {
    const std::string& name = w[0];
    if (name == "mkdir") {
        // The order is PATH, MODE, OWNER, GROUP and then the encryption settings. Each part is
        // optional after the path but needs those before it, which is why the tests go by
        // position.
        if (!isAbsolute(w[1])) return "mkdir: \"" + w[1] + "\" is not an absolute path";
        if (w.size() > 2 && parseMode(w[2]) < 0) return "mkdir: \"" + w[2] + "\" is no mode";
        if (w.size() > 3) {
            if (std::string error = checkId("user", w[3]); !error.empty()) return error;
        }
        if (w.size() > 4) {
            if (std::string error = checkId("group", w[4]); !error.empty()) return error;
        }
        for (size_t i = 5; i < w.size(); ++i) {
            if (!android::base::StartsWith(w[i], "encryption=") &&
                !android::base::StartsWith(w[i], "key=")) {
                return "mkdir: unexpected \"" + w[i] + "\"";
            }
        }
    } else if (name == "chmod") {
        if (parseMode(w[1]) < 0) return "chmod: \"" + w[1] + "\" is no mode";
        if (!isAbsolute(w[2])) return "chmod: \"" + w[2] + "\" is not an absolute path";
    } else if (name == "chown") {
        if (std::string error = checkId("user", w[1]); !error.empty()) return error;
        // "chown USER PATH" has three words and "chown USER GROUP PATH" four, so the path is taken
        // from the end.
        if (w.size() == 4) {
            if (std::string error = checkId("group", w[2]); !error.empty()) return error;
        }
        if (!isAbsolute(w.back())) return "chown: \"" + w.back() + "\" is not an absolute path";
    } else if (name == "start" || name == "stop" || name == "class_start") {
        if (!isName(w[1])) return name + ": \"" + w[1] + "\" is not a name";
    } else if (name == "setprop") {
        // A key written as "" reaches this point as an empty word. An empty value is accepted.
        if (w[1].empty()) return "setprop: the key is empty";
    }
    return "";
}

std::string checkTriggers(const std::vector<std::string>& words) {
    if (words.size() < 2) return "on needs a trigger: on TRIGGER [&& TRIGGER]...";
    // The triggers stand at the odd places, "&&" at the even ones between them.
    for (size_t i = 1; i < words.size(); ++i) {
        // A full list has an even number of words: "on boot && property:a=1" has 4. "on boot &&"
        // has 3 and is refused for its length, and "on a b c" has 4 but fails at index 2.
        if ((i % 2 == 0) != (words[i] == "&&") || words.size() % 2 != 0) {
            return "bad trigger list: \"&&\" must stand between two triggers";
        }
        if (android::base::StartsWith(words[i], "property:") &&
            words[i].find('=') == std::string::npos) {
            return "bad trigger \"" + words[i] + "\": property:KEY=VALUE";
        }
    }
    return "";
}

struct RawLine {
    // The physical line, counted from 1, on which the first word ends. A statement continued over
    // several lines is thus reported where it begins, not at its last line.
    int number;
    std::vector<std::string> words;
};

// Splits |text| into lines of words, as init's tokenizer does.
std::vector<RawLine> splitLines(const std::string& text, const std::string& file,
                                std::vector<std::string>* errors) {
    std::vector<RawLine> lines;
    RawLine line{1, {}};
    std::string word;
    bool inWord = false, inQuote = false;
    int physical = 1;
    // Goes by |inWord| and not by the text, so that a quoted "" still counts as an empty word.
    auto endWord = [&] {
        if (inWord) {
            if (line.words.empty()) line.number = physical;
            line.words.push_back(word);
        }
        word.clear();
        inWord = false;
    };
    auto endLine = [&] {
        // A quote cannot run past its line unless the line break is escaped. The whole statement
        // is dropped, since a cut one could parse as something else.
        if (inQuote) {
            errors->push_back(file + ":" + std::to_string(physical) + ": unterminated quote");
            inQuote = false;
            word.clear();
            inWord = false;
            line.words.clear();
        }
        endWord();
        if (!line.words.empty()) lines.push_back(line);
        line.words.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            // Ends the line before the count moves on, so that its words and errors carry its own
            // number.
            endLine();
            ++physical;
        } else if (c == '#' && !inWord && !inQuote) {
            while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
        } else if ((c == ' ' || c == '\t' || c == '\r') && !inQuote) {
            endWord();
        } else if (c == '"') {
            // Quotes only switch the mode and do not split words: a"b c"d is the single word ab
            // cd.
            inQuote = !inQuote;
            if (!inWord && line.words.empty()) line.number = physical;
            inWord = true;
        } else if (c == '\\' && i + 1 < text.size()) {
            // Escapes work inside quotes too. A backslash as the very last character of the text
            // has nothing to escape and is taken literally below.
            const char next = text[++i];
            if (next == '\n') {
                ++physical;  // the line goes on; the next line's leading blanks are dropped
                while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) ++i;
                // |inWord| is left as it was, so a word split by the line break is joined again:
                // "ab\" followed by "  cd" gives abcd.
                continue;
            }
            if (!inWord && line.words.empty()) line.number = physical;
            // Any other escaped character stands for itself, which is how a literal quote, blank
            // or leading '#' gets into a word.
            word += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
            inWord = true;
        } else {
            if (!inWord && line.words.empty()) line.number = physical;
            word += c;
            inWord = true;
        }
    }
    // The last line may lack its line break.
    endLine();
    return lines;
}

}  // namespace

// The pointer leads into the |services| vector and goes stale when a service is added.
const ServiceDefinition* InitConfig::findService(const std::string& name) const {
    for (const ServiceDefinition& service : services) {
        if (service.name == name) return &service;
    }
    return nullptr;
}

// An action's command list also holds the skipped commands; this tells the two kinds apart.
bool isRunCommand(const std::string& name) {
    return findRule(std::begin(kRunCommands), std::end(kRunCommands), name) != nullptr;
}

// Takes three or four octal digits: "755" and "0755" both give 493, and "7777" gives the maximum
// of 4095. The digits are checked beforehand, so stoul has no reason to throw, and -1 cannot be a
// real mode.
int parseMode(const std::string& word) {
    if (word.size() < 3 || word.size() > 4 ||
        word.find_first_not_of("01234567") != std::string::npos) {
        return -1;
    }
    return static_cast<int>(std::stoul(word, nullptr, 8));
}

// Adds to what |config| already holds, so a service defined in one file is also a duplicate in the
// next.
void parseInitScript(const std::string& file, const std::string& text, InitConfig* config,
                     std::vector<std::string>* errors) {
    // kNone holds only until the first section keyword. kSkipped covers the body of a refused
    // section: its lines match no branch below, so one bad header does not bring an error for
    // every line after it.
    enum class Section { kNone, kService, kAction, kSkipped } section = Section::kNone;
    // The whole text is split first, so errors about quotes come ahead of all others from the same
    // file.
    for (const RawLine& raw : splitLines(text, file, errors)) {
        const ScriptLine line{raw.words, file + ":" + std::to_string(raw.number)};
        const std::vector<std::string>& w = line.words;
        auto fail = [&](const std::string& message) {
            errors->push_back(line.where + ": " + message);
        };
        if (w[0] == "service") {
            // Assumed bad until every check has passed; only the last branch switches to kService.
            section = Section::kSkipped;
            if (w.size() < 3) {
                fail("service needs a name and a program: service NAME PATH [ARG]...");
            } else if (!isName(w[1])) {
                fail("\"" + w[1] +
                     "\" is not a service name (letters, digits, '_', '-', '.', '@')");
            } else if (!isAbsolute(w[2])) {
                fail("the program of service '" + w[1] + "' must be an absolute path, not \"" +
                     w[2] + "\"");
            } else if (hasDotComponent(w[2])) {
                fail("the program of service '" + w[1] + "' may hold no \".\" or \"..\": \"" +
                     w[2] + "\"");
            } else if (const ServiceDefinition* first = config->findService(w[1])) {
                fail("service '" + w[1] + "' is defined twice (first at " + first->where + ")");
            } else {
                ServiceDefinition service;
                service.name = w[1];
                // The program comes first, followed by its arguments. The check for three words
                // means that command[0] exists, and callers read it without a test.
                service.command.assign(w.begin() + 2, w.end());
                service.classes = {"default"};
                service.where = line.where;
                // Stored before its options are read; they are applied to the last element. A
                // service with a faulty option therefore stays in the config without that option.
                config->services.push_back(std::move(service));
                section = Section::kService;
            }
        } else if (w[0] == "on") {
            section = Section::kSkipped;
            if (std::string error = checkTriggers(w); !error.empty()) {
                fail(error);
            } else {
                ActionDefinition action;
                // Steps over the "&&" words: "on a && b" takes the words at 1 and 3.
                for (size_t i = 1; i < w.size(); i += 2) action.triggers.push_back(w[i]);
                action.where = line.where;
                config->actions.push_back(std::move(action));
                section = Section::kAction;
            }
        } else if (w[0] == "import") {
            section = Section::kSkipped;
            fail("import is not supported on the host");
        } else if (section == Section::kService) {
            const Rule* rule =
                findRule(std::begin(kServiceOptions), std::end(kServiceOptions), w[0]);
            // Fetched anew for each line, since the vector may have moved its elements as it grew.
            ServiceDefinition* service = &config->services.back();
            std::string error = rule == nullptr ? "unknown option \"" + w[0] + "\" of service '" +
                                                      service->name + "'"
                                                : checkCount(*rule, w);
            if (error.empty()) error = applyOption(line, service);
            if (!error.empty()) fail(error);
        } else if (section == Section::kAction) {
            const Rule* rule = findRule(std::begin(kRunCommands), std::end(kRunCommands), w[0]);
            bool skipped = false;
            for (const char* name : kSkippedCommands) skipped = skipped || w[0] == name;
            std::string error;
            if (rule != nullptr) {
                error = checkCount(*rule, w);
                if (error.empty()) error = checkCommand(w);
            } else if (!skipped) {
                error = "unknown command \"" + w[0] + "\"";
            }
            if (error.empty()) {
                // Skipped commands are stored as well, without a check of their arguments, while a
                // faulty command is left out and the rest of its action kept.
                config->actions.back().commands.push_back(line);
            } else {
                fail(error);
            }
        } else if (section == Section::kNone) {
            fail("\"" + w[0] + "\" is no section keyword (\"service\", \"on\" or \"import\")");
        }
    }
}

}  // namespace zudevice
