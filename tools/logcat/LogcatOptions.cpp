#include "LogcatOptions.h"

#include <algorithm>
#include <sstream>

#include "cli/CommandLine.h"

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
    "  --root DIR   the device root, also --root=DIR (default: $ZUDIAGNOSE_ROOT, else the\n"
    "               root this program is installed in as R/system/bin/logcat, else the\n"
    "               default root)\n"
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
    "  --version    the version\n"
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
    enum { kRoot, kHelp, kVersion, kDump, kSilent, kBuffer, kFormat };
    static const std::vector<zucli::Option> kTable = {
        zucli::rootOption(kRoot),
        zucli::helpOption(kHelp),
        zucli::versionOption(kVersion),
        {kDump, nullptr, 'd', nullptr},
        {kSilent, nullptr, 's', nullptr},
        {kBuffer, nullptr, 'b', "an argument"},
        {kFormat, nullptr, 'v', "an argument"},
    };
    // As logcat's own getopt_long does: options and filter specs in any order, letters in
    // clusters ("-dv threadtime", "-bmain"), everything after "--" a filter spec.
    zucli::ParsedLine line;
    if (!zucli::parseCommandLine(args, kTable, zucli::Operands::kAmongOptions, &line, error)) {
        return false;
    }
    bool silent = false;
    for (const zucli::ParsedOption& option : line.options) {
        switch (option.id) {
            case kRoot:
                options->root = option.value;
                break;
            case kHelp:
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
                break;
            case kFormat:
                for (const std::string& format : splitList(option.value)) {
                    options->formats.push_back(format);
                }
                break;
        }
    }
    options->filters = line.operands;
    if (options->buffers.empty()) {
        for (log_id_t id : kDefaultBuffers) addBuffer(id, &options->buffers);
    }
    if (silent) options->filters.insert(options->filters.begin(), "*:S");
    return true;
}

}  // namespace logcat
}  // namespace android
