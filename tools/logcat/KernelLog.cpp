#include "KernelLog.h"

#include <android/log.h>
#include <errno.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <charconv>

namespace android {
namespace logcat {

namespace {

// The mapping logd uses for the kernel's syslog levels.
int androidPriority(int level) {
    switch (level) {
        case LOG_EMERG:
        case LOG_ALERT:
        case LOG_CRIT:
            return ANDROID_LOG_FATAL;
        case LOG_ERR:
            return ANDROID_LOG_ERROR;
        case LOG_WARNING:
            return ANDROID_LOG_WARN;
        case LOG_DEBUG:
            return ANDROID_LOG_DEBUG;
        default:
            return ANDROID_LOG_INFO;
    }
}

bool takeField(std::string_view* text, char stop, int64_t* value) {
    size_t end = text->find(stop);
    if (end == std::string_view::npos || end == 0) return false;
    auto [ptr, ec] = std::from_chars(text->data(), text->data() + end, *value);
    if (ec != std::errc() || ptr != text->data() + end) return false;
    text->remove_prefix(end + 1);
    return true;
}

}  // namespace

bool parseKmsgRecord(std::string_view record, int64_t bootRealtimeNs, StoreEntry* entry) {
    size_t semicolon = record.find(';');
    if (semicolon == std::string_view::npos) return false;
    std::string_view header = record.substr(0, semicolon);
    std::string_view text = record.substr(semicolon + 1);
    int64_t prio, seq, usec;
    if (!takeField(&header, ',', &prio) || !takeField(&header, ',', &seq)) return false;
    // The time field ends at the flags' comma.
    if (!takeField(&header, ',', &usec) || prio < 0 || usec < 0) return false;
    // The text ends at the first newline; continuation lines (" KEY=VALUE") are dropped.
    size_t newline = text.find('\n');
    if (newline != std::string_view::npos) text = text.substr(0, newline);
    // The kernel escapes unprintable bytes; a NUL is no record of it, and liblog's printable
    // format never ends on one.
    if (text.find('\0') != std::string_view::npos) return false;
    int64_t ns;
    // A time that does not fit 64 bits of nanoseconds cannot be shown.
    if (__builtin_mul_overflow(usec, 1000, &ns) ||
        __builtin_add_overflow(ns, bootRealtimeNs, &ns)) {
        return false;
    }
    entry->sec = static_cast<time_t>(ns / 1000000000);
    entry->nsec = static_cast<long>(ns % 1000000000);
    entry->pid = 0;
    entry->tid = 0;
    entry->uid = 0;
    entry->priority = androidPriority(static_cast<int>(prio & LOG_PRIMASK));
    entry->tag = "kernel";
    entry->message.assign(text.data(), text.size());
    return true;
}

int64_t bootRealtimeNs() {
    timespec real, mono;
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    return (static_cast<int64_t>(real.tv_sec) - mono.tv_sec) * 1000000000 +
           (real.tv_nsec - mono.tv_nsec);
}

void readKmsgRecords(int fd, int64_t bootRealtimeNs, std::vector<StoreEntry>* entries) {
    char record[8192];
    for (;;) {
        ssize_t n = read(fd, record, sizeof(record));
        if (n < 0 && errno == EINTR) continue;
        // EPIPE: records were overwritten while we read; the next read goes on after them.
        if (n < 0 && errno == EPIPE) continue;
        if (n <= 0) return;  // EAGAIN: nothing more now; any other error ends the buffer too
        StoreEntry entry;
        if (parseKmsgRecord(std::string_view(record, static_cast<size_t>(n)), bootRealtimeNs,
                            &entry)) {
            entries->push_back(std::move(entry));
        }
    }
}

int openKmsg() { return open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

}  // namespace logcat
}  // namespace android
