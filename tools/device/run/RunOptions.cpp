#include "run/RunOptions.h"

#include <stdint.h>
#include <zuhost/DecimalText.h>

namespace zudevice {

namespace {

// Milliseconds from 0 to one day; anything else is refused.
bool parseMillis(const std::string& text, std::chrono::milliseconds* out) {
    uint64_t value = 0;
    if (!android::parseDecimal(text.c_str(), &value, uint64_t{0}, uint64_t{86400000})) return false;
    *out = std::chrono::milliseconds(value);
    return true;
}

}  // namespace

const char* runUsage() {
    return "usage: zudiagnose-device [--root DIR] run [OPTIONS]\n"
           "Plays init, the modem logger and the copy services until SIGTERM or SIGINT.\n"
           "  --oem-copy-delay MS    the copy to /sdcard/oem_log/diag_logs answers MS later\n"
           "  --oem-copy-silent      that copy never answers\n"
           "  --qxdm-copy-delay MS   copy_qxdm_log answers MS later\n"
           "  --qxdm-copy-silent     copy_qxdm_log never answers\n"
           "  --log-interval MS      the modem logger appends every MS (default 200, at least 1)\n";
}

std::optional<RunOptions> parseRunOptions(const std::vector<std::string>& args,
                                          std::string* error) {
    RunOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::chrono::milliseconds* millis = nullptr;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--oem-copy-silent") {
            options.oemCopySilent = true;
        } else if (arg == "--qxdm-copy-silent") {
            options.qxdmCopySilent = true;
        } else if (arg == "--oem-copy-delay") {
            millis = &options.oemCopyDelay;
        } else if (arg == "--qxdm-copy-delay") {
            millis = &options.qxdmCopyDelay;
        } else if (arg == "--log-interval") {
            millis = &options.logInterval;
        } else {
            *error = "run: unknown option \"" + arg + "\"";
            return std::nullopt;
        }
        if (millis == nullptr) continue;
        if (i + 1 == args.size()) {
            *error = "run: " + arg + " needs a number of milliseconds";
            return std::nullopt;
        }
        const std::string& value = args[++i];
        if (!parseMillis(value, millis)) {
            *error =
                "run: " + arg + " takes milliseconds from 0 to 86400000, not \"" + value + "\"";
            return std::nullopt;
        }
    }
    if (options.logInterval.count() == 0) {
        *error = "run: --log-interval must be at least 1 ms";
        return std::nullopt;
    }
    return options;
}

}  // namespace zudevice
