/*
 * Turns the words after "run" into a RunOptions, starting from the struct's defaults. The option
 * table gives each word an id, the switch maps the id to a field, and parseMillis fills the fields
 * that take a time. An error ends the parse with a message and no options, so a caller never sees
 * a half-filled struct.
 */
#include "run/RunOptions.h"

#include <stdint.h>
#include <zuhost/DecimalText.h>

#include "cli/CommandLine.h"

namespace zudevice {

namespace {

// Milliseconds from 0 to one day; anything else is refused.
bool parseMillis(const std::string& text, std::chrono::milliseconds* out) {
    uint64_t value = 0;
    // On failure |out| keeps its value. The upper bound is 24 * 60 * 60 * 1000, and the error text
    // in parseRunOptions repeats it as a number, so the two must change together.
    if (!android::parseDecimal(text.c_str(), &value, uint64_t{0}, uint64_t{86400000})) return false;
    *out = std::chrono::milliseconds(value);
    return true;
}

}  // namespace

// The 200 and the "at least 1" are typed by hand here; they mirror the default in RunOptions and
// the check that ends parseRunOptions.
const char* runUsage() {
    return "usage: zudiagnose-device [--root DIR] run [OPTIONS]\n"
           "Plays init, the modem logger and the copy services until SIGTERM or SIGINT.\n"
           "  --oem-copy-delay MS    the copy to /sdcard/oem_log/diag_logs answers MS later\n"
           "  --oem-copy-silent      that copy never answers\n"
           "  --qxdm-copy-delay MS   copy_qxdm_log answers MS later\n"
           "  --qxdm-copy-silent     copy_qxdm_log never answers\n"
           "  --log-interval MS      the modem logger appends every MS (default 200, at least 1)\n"
           "  --log-to-stderr        each log line (init's: services started, their exit\n"
           "                         status, control requests, the stop) also on standard\n"
           "                         error, as make run shows them\n";
}

std::optional<RunOptions> parseRunOptions(const std::vector<std::string>& args,
                                          std::string* error) {
    // These ids tie each table row to its case in the switch below; a new option needs all three,
    // and a line in runUsage.
    enum { kHelp, kOemSilent, kQxdmSilent, kOemDelay, kQxdmDelay, kLogInterval, kLogToStderr };
    static const std::vector<zucli::Option> kTable = {
        zucli::helpOption(kHelp),
        {kOemSilent, "oem-copy-silent", 0, nullptr},
        {kQxdmSilent, "qxdm-copy-silent", 0, nullptr},
        {kOemDelay, "oem-copy-delay", 0, "a number of milliseconds"},
        {kQxdmDelay, "qxdm-copy-delay", 0, "a number of milliseconds"},
        {kLogInterval, "log-interval", 0, "a number of milliseconds"},
        {kLogToStderr, "log-to-stderr", 0, nullptr},
    };
    zucli::ParsedLine line;
    if (!zucli::parseCommandLine(args, kTable, zucli::Operands::kEndOptions, &line, error)) {
        return std::nullopt;
    }
    if (!line.operands.empty()) {
        *error = "unexpected argument \"" + line.operands[0] + "\"";
        return std::nullopt;
    }
    RunOptions options;
    for (const zucli::ParsedOption& option : line.options) {
        std::chrono::milliseconds* millis = nullptr;
        const char* name = nullptr;
        // Flags are set right here, while the options with a time only pick their target and name,
        // so that one parse and one message after the switch serve all three. Help does not end
        // the loop: a bad time listed beside it is still refused.
        switch (option.id) {
            case kHelp:
                options.help = true;
                break;
            case kOemSilent:
                options.oemCopySilent = true;
                break;
            case kQxdmSilent:
                options.qxdmCopySilent = true;
                break;
            case kLogToStderr:
                options.logToStderr = true;
                break;
            case kOemDelay:
                millis = &options.oemCopyDelay;
                name = "--oem-copy-delay";
                break;
            case kQxdmDelay:
                millis = &options.qxdmCopyDelay;
                name = "--qxdm-copy-delay";
                break;
            case kLogInterval:
                millis = &options.logInterval;
                name = "--log-interval";
                break;
        }
        if (millis != nullptr && !parseMillis(option.value, millis)) {
            *error = std::string(name) + " takes milliseconds from 0 to 86400000, not \"" +
                     option.value + "\"";
            return std::nullopt;
        }
    }
    // Checked apart because 0 is a fine delay for a copy but would leave no pause between the
    // logger's packets. It looks at the final value, so a 0 that a later 5 overwrote passes.
    if (options.logInterval.count() == 0) {
        *error = "--log-interval must be at least 1 ms";
        return std::nullopt;
    }
    return options;
}

}  // namespace zudevice
