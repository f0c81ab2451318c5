// The command line of the host logcat.
#pragma once

#include <log/log_id.h>

#include <string>
#include <vector>

namespace android {
namespace logcat {

struct LogcatOptions {
    bool help = false;
    bool version = false;              // --version
    bool dump = false;                 // -d: print what is there and end
    std::vector<log_id_t> buffers;     // -b; in log id order, no duplicates
    std::vector<std::string> formats;  // -v; each a format or a modifier
    std::vector<std::string> filters;  // TAG:PRIORITY specs; "*:S" first with -s
    std::string root;                  // --root; empty when not given
};

// Parses |args| (without the program name). False with |error| naming what was wrong.
bool parseLogcatOptions(const std::vector<std::string>& args, LogcatOptions* options,
                        std::string* error);

// The buffers named by one -b value ("main", "system,crash", "all", "default"); false when a
// name is unknown.
bool addBuffers(const std::string& value, std::vector<log_id_t>* buffers, std::string* error);

// The name logcat uses for |id|.
const char* bufferName(log_id_t id);

extern const char kLogcatUsage[];

}  // namespace logcat
}  // namespace android
