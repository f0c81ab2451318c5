// The host log store: one file per log buffer under R/dev/log, one line per entry:
//   <sec>.<nsec> <pid> <tid> <uid> <priority> <tag>\t<message>\n
// with backslash, newline and tab in tag and message escaped as \\, \n and \t, so the first tab
// always ends the tag (tools/logcat reads this format). Each line is built on the stack and
// written with a single write(2) to an O_APPEND descriptor, so concurrent writers
// (threads, forked children, other processes) never interleave within a line and no lock is
// taken: a child forked while another thread was logging can still log. The one exception is
// the echo to standard error, see gFormatLock.

#include <android/log.h>
#include <errno.h>
#include <fcntl.h>
#include <log/logprint.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/HostLog.h>

#include <atomic>
#include <mutex>
#include <string>

namespace android {

namespace {

constexpr const char* kBufferNames[] = {"main", "radio", "events", "system", "crash"};
constexpr size_t kLineMax = 8192;

std::atomic<int> gBufferFds[5] = {-1, -1, -1, -1, -1};
std::atomic<bool> gAlsoStderr{false};
AndroidLogFormat* gStderrFormat = nullptr;  // written once before the logger is installed

// The echo's formatting calls localtime_r, which takes the C library's time-zone lock, and
// fork(2) does not reset that lock: a child forked while another thread held it would hang at
// its first echoed line. So the formatting runs under this lock, which is held across fork.
// It is registered when the library is loaded, before any other fork handler of ours: prepare
// handlers run in the reverse order of registration, so a forking thread takes it last, after
// locks (such as the property cache's) under which a thread may log and so wait for it.
std::mutex gFormatLock;
void lockFormatBeforeFork() { gFormatLock.lock(); }
void unlockFormatAfterFork() { gFormatLock.unlock(); }
[[maybe_unused]] const int gFormatForkHandlers =
    pthread_atfork(lockFormatBeforeFork, unlockFormatAfterFork, unlockFormatAfterFork);

int bufferIndex(int bufferId) {
    if (bufferId == LOG_ID_DEFAULT) return LOG_ID_MAIN;
    if (bufferId >= LOG_ID_MAIN && bufferId <= LOG_ID_CRASH) return bufferId;
    return LOG_ID_MAIN;
}

// Appends |text| to |out| with \\, \n and \t escaped, never past |end|.
char* appendEscaped(char* out, char* end, const char* text) {
    for (; *text != '\0' && out + 2 < end; ++text) {
        if (*text == '\\' || *text == '\n' || *text == '\t') {
            *out++ = '\\';
            *out++ = *text == '\n' ? 'n' : *text == '\t' ? 't' : '\\';
        } else {
            *out++ = *text;
        }
    }
    return out;
}

void writeToStderr(const __android_logger_data* data, const char* message, timespec now, pid_t pid,
                   pid_t tid) {
    AndroidLogEntry entry = {};
    entry.tv_sec = now.tv_sec;
    entry.tv_nsec = now.tv_nsec;
    entry.priority = static_cast<android_LogPriority>(data->priority);
    entry.pid = pid;
    entry.tid = tid;
    entry.tag = data->tag != nullptr ? data->tag : "";
    entry.tagLen = strlen(entry.tag);
    entry.message = message;
    entry.messageLen = strlen(message);
    char buffer[1024];
    size_t length = 0;
    char* line;
    {
        std::lock_guard<std::mutex> lock(gFormatLock);
        line = android_log_formatLogLine(gStderrFormat, buffer, sizeof(buffer), &entry, &length);
    }
    if (line == nullptr) return;
    ssize_t ignored = write(STDERR_FILENO, line, length);
    (void)ignored;
    if (line != buffer) free(line);
}

void hostLogger(const __android_logger_data* data, const char* message) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    pid_t pid = getpid();
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    int fd = gBufferFds[bufferIndex(data->buffer_id)].load();
    if (fd >= 0) {
        char line[kLineMax];
        char* end = line + sizeof(line) - 1;  // room for the newline
        int head = snprintf(line, sizeof(line), "%lld.%09ld %d %d %u %d ",
                            static_cast<long long>(now.tv_sec), now.tv_nsec, pid, tid,
                            static_cast<unsigned>(getuid()), data->priority);
        char* out = line + head;
        out = appendEscaped(out, end, data->tag != nullptr ? data->tag : "");
        if (out < end) *out++ = '\t';
        out = appendEscaped(out, end, message);
        *out++ = '\n';
        ssize_t ignored = write(fd, line, static_cast<size_t>(out - line));
        (void)ignored;
    }
    if (gAlsoStderr.load() && gStderrFormat != nullptr) {
        writeToStderr(data, message, now, pid, tid);
    }
}

}  // namespace

std::string hostLogFile(const std::string& buffer) {
    for (const char* name : kBufferNames) {
        if (buffer == name) return devicePath("/dev/log/") + name;
    }
    return "";
}

void installHostLogSink(bool alsoStderr) {
    std::string dir = devicePath("/dev/log");
    mkdir(devicePath("/dev").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    for (int id = LOG_ID_MAIN; id <= LOG_ID_CRASH; ++id) {
        std::string path = hostLogFile(kBufferNames[id]);
        int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            fprintf(stderr, "log store %s: %s\n", path.c_str(), strerror(errno));
        }
        int old = gBufferFds[id].exchange(fd);
        if (old >= 0) close(old);
    }
    if (gStderrFormat == nullptr) {
        gStderrFormat = android_log_format_new();
        android_log_setPrintFormat(gStderrFormat, FORMAT_THREADTIME);
    }
    gAlsoStderr.store(alsoStderr);
    __android_log_set_logger(hostLogger);
}

}  // namespace android
