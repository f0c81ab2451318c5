/*
 * Turns logcat's command line into the LogcatOptions that the rest of the tool runs on, and maps
 * buffer names to log ids and back. parseLogcatOptions lets zucli::parseCommandLine split the
 * arguments, stores the options one after another, then applies the rules that need the whole
 * line: filters from the environment, default buffers, -s in front, and options that depend on
 * others. A bad value ends parsing with false and a text in |error|; |options| may then be partly
 * filled. Nothing is printed here: errors, the usage text and the warning go back to the caller,
 * which writes them.
 */
#include "LogcatOptions.h"

#include <stdlib.h>
#include <string.h>
#include <zuhost/DecimalText.h>
#include <zuhost/LogBufferSize.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "cli/CommandLine.h"

namespace android {
namespace logcat {

namespace {

struct BufferName {
    const char* name;
    log_id_t id;
};

// Serves lookups in both directions. The names also become file names, since the reader opens
// R/dev/log/<name>, so changing one changes which file is read. The order of the rows has no
// effect, because addBuffer sorts by id.
constexpr BufferName kBuffers[] = {
    {"main", LOG_ID_MAIN},     {"radio", LOG_ID_RADIO}, {"events", LOG_ID_EVENTS},
    {"system", LOG_ID_SYSTEM}, {"crash", LOG_ID_CRASH}, {"kernel", LOG_ID_KERNEL},
};
// Used for the word "default" in -b and for a command line that chooses no buffer.
constexpr log_id_t kDefaultBuffers[] = {LOG_ID_MAIN, LOG_ID_SYSTEM, LOG_ID_CRASH};

// Keeps |buffers| sorted by id and free of duplicates, which upper_bound relies on: "-b crash -b
// main,crash" gives main, crash. The order shows in the output, because the merge in Logcat::dump
// takes the earlier buffer in this list when two entries have the same time.
void addBuffer(log_id_t id, std::vector<log_id_t>* buffers) {
    if (std::find(buffers->begin(), buffers->end(), id) == buffers->end()) {
        buffers->insert(std::upper_bound(buffers->begin(), buffers->end(), id), id);
    }
}

// Keeps empty parts, so that a stray comma reaches the caller's check instead of vanishing: "a,,b"
// gives "a", "", "b". An empty value gives no parts at all.
std::vector<std::string> splitList(const std::string& value) {
    std::vector<std::string> parts;
    std::stringstream in(value);
    for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
    // getline reports no last part after a final comma, so it is added by hand: "main," gives
    // "main" and "", and addBuffers then refuses the empty name.
    if (!value.empty() && value.back() == ',') parts.push_back("");
    return parts;
}

}  // namespace

// |program| may be two words, such as "zudiagnose logcat". The text is written by hand, so a
// change to the option table, the buffer names or the defaults has to be repeated here.
std::string logcatUsage(const std::string& program) {
    return "Usage: " + program + " [--root DIR] [OPTION]... [FILTERSPEC]...\n" +
           R"(Prints the host log store of the device root (the Android system log of the device
simulator) the way Android's logcat does.
  --root DIR   the device root, also --root=DIR (default: $ZUDIAGNOSE_ROOT, else the
               root this program is installed in as R/system/bin/logcat, else the
               default root)
  -d           print the entries present and end, instead of following new ones
  -c, --clear  clear (empty) the buffers and end
  -t N, -t TIME  print the last N entries, or those since TIME ('MM-DD hh:mm:ss.mmm',
               'YYYY-MM-DD hh:mm:ss.mmm' or 'SECONDS.mmm'), and end (implies -d)
  -T N, -T TIME  the same, then follow new entries
  -m N, --max-count=N  end after printing N lines
  --pid PID    only the entries of process PID
  --uid UIDS   only the entries of the users in the comma-separated list of numeric ids
  -e REGEX, --regex=REGEX  only the entries whose message matches REGEX (ECMAScript)
  --print      with -e and -m: print every entry, end after N matches
  -f FILE, --file=FILE  write to FILE instead of standard output
  -r KB, --rotate-kbytes=KB  with -f: rotate FILE every KB kilobytes, into FILE.1 ...
  -n N, --rotate-count=N  with -r: keep N rotated files (default 4)
  -g, --buffer-size  print the size of each buffer's ring and end
  -G SIZE, --buffer-size=SIZE  set the ring size ("256K", "1M" or bytes, 64K to 256M)
               of the -b buffers, or of all (persist.logd.size); programs read it when
               they start
  -S, --statistics  print, per buffer, the entries and bytes kept (a message's bytes as
               logd counts them: priority, tag and message, each text with its NUL), the
               ring's size and the five busiest pids and tags, and end; with --pid only
               that process's entries
  -b BUFFER, --buffer=BUFFER  main, system, crash, events, radio, kernel, all or
               default; repeatable and comma-separated (default: main,system,crash)
  -D, --dividers  a divider line at every change of buffer ("--------- switch to main")
  -v FORMAT, --format=FORMAT  brief, process, tag, thread, raw, time, threadtime
               (default), long, and the modifiers color, usec, nsec, printable, year,
               zone, epoch, monotonic (seconds since boot), uid
  -s           silence every tag not named by a filter spec (same as *:S)
  FILTERSPEC   TAG[:PRIORITY], PRIORITY one of V D I W E F S, e.g. '*:V' or
               'ZuDiagnoseService:I *:S'; without one, those of $ANDROID_LOG_TAGS
  -h, --help   this text
  --version    the version
The kernel buffer shows this host's /dev/kmsg where it is readable, nothing otherwise.
)";
}

// Returns a string literal, which the caller must not free; an id outside the table gives
// "unknown" rather than null.
const char* bufferName(log_id_t id) {
    for (const BufferName& buffer : kBuffers) {
        if (buffer.id == id) return buffer.name;
    }
    return "unknown";
}

// Adds to what |buffers| already holds, so repeated -b options accumulate. Names are handled from
// left to right, and those before an unknown one stay added: "main,bogus" returns false with main
// in the list.
bool addBuffers(const std::string& value, std::vector<log_id_t>* buffers, std::string* error) {
    for (const std::string& name : splitList(value)) {
        if (name == "all") {
            for (const BufferName& buffer : kBuffers) addBuffer(buffer.id, buffers);
            continue;
        }
        if (name == "default") {
            for (log_id_t id : kDefaultBuffers) addBuffer(id, buffers);
            continue;
        }
        auto known = std::find_if(std::begin(kBuffers), std::end(kBuffers),
                                  [&](const BufferName& buffer) { return name == buffer.name; });
        // The names in this message are spelled out, not taken from kBuffers, so a new buffer must
        // be added to both.
        if (known == std::end(kBuffers)) {
            *error = "unknown buffer '" + name +
                     "' (known: main, system, crash, events, radio, kernel, all, default)";
            return false;
        }
        addBuffer(known->id, buffers);
    }
    return true;
}

// Accepts epoch seconds or a date in local time, each with an optional fraction. |time| is written
// only on success.
bool parseLogTime(const std::string& text, LogTime* time) {
    std::string whole = text, fraction;
    // The fraction is cut off first because the strptime formats below stop at whole seconds. A
    // dot must be followed by one to nine digits, so "12:00:00." is refused.
    size_t dot = text.rfind('.');
    if (dot != std::string::npos) {
        whole = text.substr(0, dot);
        fraction = text.substr(dot + 1);
        if (fraction.empty() || fraction.size() > 9 ||
            fraction.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
    }
    long nsec = 0;
    // Pads the fraction with zeros to nine digits, which makes it nanoseconds: "25" becomes
    // 250000000. Without a fraction the result is 0, and with nine digits at most it stays below
    // one second.
    for (size_t i = 0; i < 9; ++i) nsec = nsec * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    if (whole.find_first_not_of("0123456789") == std::string::npos) {
        long long seconds = 0;
        if (!parseDecimal(whole.c_str(), &seconds, 0LL, 253402300799LL)) return false;
        *time = {static_cast<time_t>(seconds), nsec};
        return true;
    }
    struct tm local = {};
    const char* end = strptime(whole.c_str(), "%Y-%m-%d %H:%M:%S", &local);
    // 19 is the length of "YYYY-MM-DD hh:mm:ss". strptime also takes a year of fewer digits, so a
    // shorter text is not trusted as a full date and is tried again without a year. The reset that
    // follows drops fields the first attempt may have filled.
    if (end == nullptr || *end != '\0' || whole.size() < 19) {
        // Without a year, as logcat's threadtime lines show it: this year.
        local = {};
        end = strptime(whole.c_str(), "%m-%d %H:%M:%S", &local);
        if (end == nullptr || *end != '\0') return false;
        // The parameter |time| hides the C function of that name, hence the "::".
        time_t now = ::time(nullptr);
        struct tm today;
        localtime_r(&now, &today);
        local.tm_year = today.tm_year;
    }
    // Lets mktime work out whether daylight saving time applies on that date; the 0 left by the
    // initialiser would claim standard time and shift summer times by an hour.
    local.tm_isdst = -1;
    time_t seconds = mktime(&local);
    if (seconds == static_cast<time_t>(-1)) return false;
    *time = {seconds, nsec};
    return true;
}

// |envTags| and |warning| may be null. A warning does not make the call fail, so the caller has to
// look at it even when the result is true.
bool parseLogcatOptions(const std::vector<std::string>& args, LogcatOptions* options,
                        std::string* error, const char* envTags, std::string* warning) {
    enum {
        kRoot,
        kHelp,
        kVersion,
        kDump,
        kSilent,
        kBuffer,
        kFormat,
        kClear,
        kTail,
        kTailFollow,
        kMax,
        kPid,
        kRegex,
        kFile,
        kRotateKb,
        kRotateCount,
        kSizes,
        kSetSize,
        kBufferSize,
        kStatistics,
        kDividers,
        kUid,
        kPrint,
    };
    static const std::vector<zucli::Option> kTable = {
        zucli::rootOption(kRoot),
        zucli::helpOption(kHelp),
        zucli::versionOption(kVersion),
        {kDump, nullptr, 'd', nullptr},
        {kSilent, nullptr, 's', nullptr},
        {kBuffer, "buffer", 'b', "an argument"},
        {kFormat, "format", 'v', "an argument"},
        {kClear, "clear", 'c', nullptr},
        {kTail, "tail", 't', "a count or a time"},
        {kTailFollow, nullptr, 'T', "a count or a time"},
        {kMax, "max-count", 'm', "a count"},
        {kPid, "pid", 0, "a process id"},
        {kRegex, "regex", 'e', "an expression"},
        {kFile, "file", 'f', "a file"},
        {kRotateKb, "rotate-kbytes", 'r', "a size in kilobytes"},
        {kRotateCount, "rotate-count", 'n', "a count"},
        // As logcat: --buffer-size alone is -g, --buffer-size=SIZE is -G SIZE.
        {kSizes, nullptr, 'g', nullptr},
        {kSetSize, nullptr, 'G', "a size"},
        {kBufferSize, "buffer-size", 0, "a size", true},
        {kStatistics, "statistics", 'S', nullptr},
        {kDividers, "dividers", 'D', nullptr},
        {kUid, "uid", 0, "a list of user ids"},
        {kPrint, "print", 0, nullptr},
    };
    // Reads a count from |min| to INT32_MAX; a larger number gets the same message as one that is
    // too small. The callers pass 1 as |min| because 0 in these fields means that the option was
    // not given.
    auto count = [&](const zucli::ParsedOption& option, const char* name, size_t min, size_t* out) {
        if (parseDecimal(option.value.c_str(), out, min, static_cast<size_t>(INT32_MAX))) {
            return true;
        }
        *error = std::string(name) + " takes a count of at least " + std::to_string(min) +
                 ", not '" + option.value + "'";
        return false;
    };
    // As logcat's own getopt_long does: options and filter specs in any order, letters in
    // clusters ("-dv threadtime", "-bmain"), everything after "--" a filter spec.
    zucli::ParsedLine line;
    if (!zucli::parseCommandLine(args, kTable, zucli::Operands::kAmongOptions, &line, error)) {
        return false;
    }
    bool silent = false;
    // Where an option holds a single value, a later one replaces an earlier one; buffers, user ids
    // and formats accumulate.
    for (const zucli::ParsedOption& option : line.options) {
        switch (option.id) {
            case kRoot:
                options->root = option.value;
                break;
            case kHelp:
                // Only sets a flag, so the rest of the line is still checked: a bad value next to
                // --help is reported as an error, and no help is shown.
                options->help = true;
                break;
            case kVersion:
                options->version = true;
                break;
            case kDump:
                options->dump = true;
                break;
            case kSilent:
                silent = true;
                break;
            case kBuffer:
                if (!addBuffers(option.value, &options->buffers, error)) return false;
                // Records that the user chose, which the list itself cannot tell once the defaults
                // are filled in below.
                options->buffersGiven = true;
                break;
            case kClear:
                options->clear = true;
                break;
            case kTail:
            case kTailFollow: {
                const std::string& value = option.value;
                const char* name = option.id == kTail ? "-t" : "-T";
                // Digits alone are a count and anything else is a time, so "-t 100" means the last
                // 100 entries and "-t 100.0" means those since second 100.
                if (value.find_first_not_of("0123456789") == std::string::npos) {
                    if (!count(option, name, 1, &options->tailCount)) return false;
                    // A count and a time exclude each other: each branch clears the other's field,
                    // so the last -t or -T decides.
                    options->since.reset();
                } else {
                    LogTime time;
                    if (!parseLogTime(value, &time)) {
                        *error = std::string(name) + " takes a count or a time such as '" +
                                 "01-31 12:00:00.000', not '" + value + "'";
                        return false;
                    }
                    options->since = time;
                    options->tailCount = 0;
                }
                // -T does not take this back: "-t 5 -T 10" prints the last 10 entries and ends.
                if (option.id == kTail) options->dump = true;
                break;
            }
            case kMax:
                if (!count(option, "-m", 1, &options->maxCount)) return false;
                break;
            case kPid: {
                pid_t pid = 0;
                if (!parseDecimal(option.value.c_str(), &pid, 1, INT32_MAX)) {
                    *error = "--pid takes a process id, not '" + option.value + "'";
                    return false;
                }
                options->pid = pid;
                break;
            }
            case kRegex:
                try {
                    // Compiled only to find a bad expression now, as a usage error, before an
                    // output file is opened; the object is dropped and the text is kept.
                    std::regex checked(option.value, std::regex::ECMAScript);
                } catch (const std::regex_error& bad) {
                    *error = "invalid regular expression '" + option.value + "': " + bad.what();
                    return false;
                }
                options->regex = option.value;
                break;
            case kFile:
                options->file = option.value;
                break;
            case kRotateKb:
                if (!count(option, "-r", 1, &options->rotateKb)) return false;
                break;
            case kRotateCount:
                if (!count(option, "-n", 1, &options->rotateCount)) return false;
                break;
            case kSizes:
                options->printSizes = true;
                break;
            case kBufferSize:
                // An empty value means the option stood alone and acts as -g. With a value it
                // falls through to -G, which is why the error text there picks its name by
                // option.id.
                if (option.value.empty()) {
                    options->printSizes = true;
                    break;
                }
                [[fallthrough]];
            case kSetSize:
                // 0 is the parser's sign for a refused size. The text is stored, not the number,
                // and a non-empty setSize is what makes logcatRun take the buffer command path.
                if (parseLogBufferSize(option.value) == 0) {
                    *error = std::string(option.id == kSetSize ? "-G" : "--buffer-size") +
                             " takes a size from 64K to 256M (\"256K\", \"1M\" or bytes), not '" +
                             option.value + "'";
                    return false;
                }
                options->setSize = option.value;
                break;
            case kStatistics:
                options->statistics = true;
                break;
            case kDividers:
                options->everyDivider = true;
                break;
            case kPrint:
                options->printAnyway = true;
                break;
            case kUid:
                for (const std::string& text : splitList(option.value)) {
                    uid_t uid = 0;
                    if (!parseDecimal(text.c_str(), &uid, static_cast<uid_t>(0),
                                      static_cast<uid_t>(INT32_MAX))) {
                        *error = "--uid takes numeric user ids, not '" + text + "'";
                        return false;
                    }
                    options->uids.push_back(uid);
                }
                break;
            case kFormat:
                // The names are not checked here; LogPrinter::setFormats does that later, in
                // Logcat::setUp.
                for (const std::string& format : splitList(option.value)) {
                    options->formats.push_back(format);
                }
                break;
        }
    }
    options->filters = line.operands;
    // As logcat: the environment's specs only when the command line gives none.
    if (options->filters.empty() && envTags != nullptr && envTags[0] != '\0') {
        // The whole variable goes in as one element, even when it holds several specs.
        options->filters.push_back(envTags);
    }
    // Checked after the loop because -f may follow -r on the command line.
    if (options->rotateKb > 0 && options->file.empty()) {
        *error = "-r needs -f FILE";
        return false;
    }
    // From here on the list is never empty.
    if (options->buffers.empty()) {
        for (log_id_t id : kDefaultBuffers) addBuffer(id, &options->buffers);
    }
    // Must come after the environment check, or -s alone would make the list non-empty and keep
    // $ANDROID_LOG_TAGS out. With -s and "Foo:I" in the environment the filters are "*:S",
    // "Foo:I".
    if (silent) options->filters.insert(options->filters.begin(), "*:S");
    // As logcat: --print means nothing without both, and is ignored with a warning.
    if (options->printAnyway && (options->regex.empty() || options->maxCount == 0)) {
        options->printAnyway = false;
        if (warning != nullptr) {
            *warning =
                "WARNING: --print ignored, to be used in combination with\n"
                "         --regex <expr> and --max-count <N>\n";
        }
    }
    return true;
}

}  // namespace logcat
}  // namespace android
