// The command line of the host logcat.
#pragma once

#include <log/log_id.h>
#include <stddef.h>
#include <sys/types.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

namespace android {
namespace logcat {

// A point in time of -t/-T TIME, on the realtime clock.
struct LogTime {
    time_t sec = 0;
    long nsec = 0;
};

struct LogcatOptions {
    bool help = false;
    bool version = false;          // --version
    bool dump = false;             // -d: print what is there and end (also -t)
    bool clear = false;            // -c: empty the buffers and end
    bool printSizes = false;       // -g: print each buffer's size and end
    bool statistics = false;       // -S: print each buffer's statistics and end
    std::string setSize;           // -G SIZE: the ring size to set, as logd reads it
    size_t tailCount = 0;          // -t/-T N: only the last N entries (0: all)
    std::optional<LogTime> since;  // -t/-T TIME: only entries from TIME on
    size_t maxCount = 0;           // -m N: end after N printed lines (0: never)
    std::optional<pid_t> pid;      // --pid PID
    std::vector<uid_t> uids;       // --uid UID,...: only these writers (empty: all)
    std::string regex;             // -e: messages that match (ECMAScript); empty: all
    // --print with -e and -m: every entry printed, only the matches counted towards -m.
    bool printAnyway = false;
    bool everyDivider = false;         // -D: a divider at every change of buffer
    std::string file;                  // -f FILE: the output instead of standard output
    size_t rotateKb = 0;               // -r KB: rotate FILE at that size (0: never)
    size_t rotateCount = 4;            // -n COUNT: FILE.1 .. FILE.COUNT kept
    bool buffersGiven = false;         // -b was given (-G then sets the buffers' own sizes)
    std::vector<log_id_t> buffers;     // -b; in log id order, no duplicates
    std::vector<std::string> formats;  // -v; each a format or a modifier
    // TAG:PRIORITY specs; "*:S" first with -s; ANDROID_LOG_TAGS's when none is given
    std::vector<std::string> filters;
    std::string root;  // --root; empty when not given
};

// Parses |args| (without the program name). False with |error| naming what was wrong.
// |envTags| is ANDROID_LOG_TAGS (null when unset): the filter specs when none is given.
// |warning| gets what logcat warns of and goes on without (--print without -e and -m).
bool parseLogcatOptions(const std::vector<std::string>& args, LogcatOptions* options,
                        std::string* error, const char* envTags = nullptr,
                        std::string* warning = nullptr);

// -t's TIME: "MM-DD hh:mm:ss.mmm" (this year), "YYYY-MM-DD hh:mm:ss.mmm" in local time, or
// "SECONDS.mmm" since the epoch; the fraction may have 1 to 9 digits or be left out.
bool parseLogTime(const std::string& text, LogTime* time);

// The buffers named by one -b value ("main", "system,crash", "all", "default"); false when a
// name is unknown.
bool addBuffers(const std::string& value, std::vector<log_id_t>* buffers, std::string* error);

// The name logcat uses for |id|.
const char* bufferName(log_id_t id);

// The help text, its usage line naming |program| ("logcat", "zudiagnose logcat").
std::string logcatUsage(const std::string& program);

}  // namespace logcat
}  // namespace android
