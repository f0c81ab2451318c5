#include "LogcatOptions.h"

#include <algorithm>
#include <sstream>

namespace android {
namespace logcat {

namespace {

struct BufferName {
    const char* name;
    log_id_t id;
};

constexpr BufferName kBuffers[] = {
    {"main", LOG_ID_MAIN},     {"radio", LOG_ID_RADIO}, {"events", LOG_ID_EVENTS},
    {"system", LOG_ID_SYSTEM}, {"crash", LOG_ID_CRASH}, {"kernel", LOG_ID_KERNEL},
};
constexpr log_id_t kDefaultBuffers[] = {LOG_ID_MAIN, LOG_ID_SYSTEM, LOG_ID_CRASH};

void addBuffer(log_id_t id, std::vector<log_id_t>* buffers) {
    if (std::find(buffers->begin(), buffers->end(), id) == buffers->end()) {
        buffers->insert(std::upper_bound(buffers->begin(), buffers->end(), id), id);
    }
}

std::vector<std::string> splitList(const std::string& value) {
    std::vector<std::string> parts;
    std::stringstream in(value);
    for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
    if (!value.empty() && value.back() == ',') parts.push_back("");
    return parts;
}

}  // namespace

const char kLogcatUsage[] =
    "Usage: logcat [--root DIR] [-d] [-s] [-b BUFFER]... [-v FORMAT]... [FILTERSPEC]...\n"
    "Prints the host log store of the device root (the Android system log of the device\n"
    "simulator) the way Android's logcat does.\n"
    "  --root DIR   the device root (default: $ZUDIAGNOSE_ROOT, else the root this program\n"
    "               is installed in as R/system/bin/logcat, else the default root)\n"
    "  -d           print the entries present and end, instead of following new ones\n"
    "  -b BUFFER    main, system, crash, events, radio, kernel, all or default; repeatable\n"
    "               and comma-separated (default: main,system,crash)\n"
    "  -v FORMAT    brief, process, tag, thread, raw, time, threadtime (default), long, and\n"
    "               the modifiers color, usec, nsec, printable, year, zone, epoch,\n"
    "               monotonic, uid\n"
    "  -s           silence every tag not named by a filter spec (same as *:S)\n"
    "  FILTERSPEC   TAG[:PRIORITY], PRIORITY one of V D I W E F S, e.g. '*:V' or\n"
    "               'ZuDiagnoseService:I *:S'\n"
    "  -h, --help   this text\n"
    "The kernel buffer shows this host's /dev/kmsg where it is readable, nothing otherwise.\n";

const char* bufferName(log_id_t id) {
    for (const BufferName& buffer : kBuffers) {
        if (buffer.id == id) return buffer.name;
    }
    return "unknown";
}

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
        if (known == std::end(kBuffers)) {
            *error = "unknown buffer '" + name +
                     "' (known: main, system, crash, events, radio, kernel, all, default)";
            return false;
        }
        addBuffer(known->id, buffers);
    }
    return true;
}

bool parseLogcatOptions(const std::vector<std::string>& args, LogcatOptions* options,
                        std::string* error) {
    bool silent = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            options->help = true;
            continue;
        }
        if (arg == "--root" || arg.rfind("--root=", 0) == 0) {
            if (arg == "--root" && i + 1 >= args.size()) {
                *error = "option '--root' needs a directory";
                return false;
            }
            options->root = arg == "--root" ? args[++i] : arg.substr(7);
            if (options->root.empty()) {
                *error = "option '--root' needs a directory";
                return false;
            }
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
            if (arg == "--") {
                for (++i; i < args.size(); ++i) options->filters.push_back(args[i]);
                break;
            }
            options->filters.push_back(arg);
            continue;
        }
        if (arg[1] == '-') {
            *error = "unknown option '" + arg + "'";
            return false;
        }
        // A cluster of short options, as getopt reads them: "-d", "-dv threadtime", "-bmain".
        for (size_t c = 1; c < arg.size(); ++c) {
            char flag = arg[c];
            if (flag == 'd') {
                options->dump = true;
            } else if (flag == 's') {
                silent = true;
            } else if (flag == 'h') {
                options->help = true;
            } else if (flag == 'b' || flag == 'v') {
                std::string value;
                if (c + 1 < arg.size()) {
                    value = arg.substr(c + 1);
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    *error = std::string("option '-") + flag + "' needs an argument";
                    return false;
                }
                if (flag == 'b') {
                    if (!addBuffers(value, &options->buffers, error)) return false;
                } else {
                    for (const std::string& format : splitList(value)) {
                        options->formats.push_back(format);
                    }
                }
                break;
            } else {
                *error = std::string("unknown option '-") + flag + "'";
                return false;
            }
        }
    }
    if (options->buffers.empty()) {
        for (log_id_t id : kDefaultBuffers) addBuffer(id, &options->buffers);
    }
    if (silent) options->filters.insert(options->filters.begin(), "*:S");
    return true;
}

}  // namespace logcat
}  // namespace android
