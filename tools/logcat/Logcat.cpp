#include "Logcat.h"

#include <android-base/file.h>
#include <android-base/strings.h>
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>

#include <algorithm>
#include <memory>

#include "BufferCommands.h"
#include "KernelLog.h"
#include "LogPrinter.h"
#include "LogStoreReader.h"
#include "LogcatOptions.h"

namespace android {

namespace {

using logcat::LogcatOptions;
using logcat::LogPrinter;
using logcat::LogStoreReader;

constexpr char kInstalledSuffix[] = "/system/bin/logcat";

// "logcat: ", or "zudiagnose: logcat: " when run as that command: the prefix of every error,
// as of the usage errors.
std::string errorPrefix(const zucli::CommandName& name) {
    return name.program + ": " + (name.command.empty() ? "" : name.command + ": ");
}

void printError(int errFd, const std::string& prefix, const std::string& message) {
    std::string line = prefix + message + "\n";
    ssize_t ignored = write(errFd, line.data(), line.size());
    (void)ignored;
}

// --root, else ZUDIAGNOSE_ROOT, else the root this program was copied into (R/system/bin/logcat
// -> R, so the capture's logcat finds its root without the environment), else the default;
// always absolute, as every program's root is.
std::string resolveRoot(const LogcatOptions& options) {
    if (!options.root.empty()) return absoluteRoot(options.root);
    const char* env = getenv("ZUDIAGNOSE_ROOT");
    if (env != nullptr && env[0] != '\0') return absoluteRoot(env);
    std::string exe = android::base::GetExecutablePath();
    const size_t suffix = sizeof(kInstalledSuffix) - 1;
    // Strictly longer than the suffix, so that something remains as root: "/r/system/bin/logcat"
    // gives "/r", while "/system/bin/logcat" itself would give an empty string and falls through
    // to the default.
    if (exe.size() > suffix && android::base::EndsWith(exe, kInstalledSuffix)) {
        return exe.substr(0, exe.size() - suffix);
    }
    return deviceRoot();
}

// One buffer's queue of unprinted entries, with the same interface over a store file and the
// kernel log. front() and pop() may be called only while hasEntry() is true, and the reference
// from front() ends with pop().
struct Source {
    log_id_t id;
    std::unique_ptr<LogStoreReader> store;  // null for the kernel buffer
    std::vector<StoreEntry> kernel;         // entries read from /dev/kmsg, oldest first
    size_t next = 0;                        // next kernel entry to print

    bool hasEntry() const { return store ? store->hasEntry() : next < kernel.size(); }
    const StoreEntry& front() const { return store ? store->front() : kernel[next]; }
    void pop() {
        if (store) {
            // Kernel entries are passed over by index rather than erased from the front, and the
            // vector is emptied once the last is taken, so a following run does not pile them up.
            store->pop();
        } else if (++next == kernel.size()) {
            kernel.clear();
            next = 0;
        }
    }
};

// Strict, so equal times compare false both ways; dump() relies on this to keep the source it
// found first.
bool earlier(const StoreEntry& a, const StoreEntry& b) {
    return a.sec != b.sec ? a.sec < b.sec : a.nsec < b.nsec;
}

class Logcat {
public:
    Logcat(const LogcatOptions& options, std::string root, int outFd, int errFd,
           std::string errorPrefix)
        : mOptions(options),
          mRoot(std::move(root)),
          mErrFd(errFd),
          mErrorPrefix(std::move(errorPrefix)),
          mOutput(outFd),
          mPrinter(&mOutput, options.buffers.size() > 1 || options.everyDivider,
                   options.everyDivider) {}
    ~Logcat() {
        if (mKmsgFd >= 0) close(mKmsgFd);
        if (mWatchFd >= 0) close(mWatchFd);
    }

    // False with |error| for a bad format or filter (a usage error); |outputError| when the
    // output file cannot be opened.
    bool setUp(std::string* error, bool* outputError) {
        if (!mPrinter.setFormats(mOptions.formats, error)) return false;
        if (!mPrinter.addFilters(mOptions.filters, error)) return false;
        mPrinter.setRegex(mOptions.regex, mOptions.printAnyway);
        if (!mOptions.file.empty() &&
            !mOutput.openFile(mOptions.file, mOptions.rotateKb, mOptions.rotateCount, error)) {
            *outputError = true;
            return false;
        }
        for (log_id_t id : mOptions.buffers) {
            Source source{id, nullptr, {}, 0};
            if (id == LOG_ID_KERNEL) {
                mKmsgFd = logcat::openKmsg();  // not readable here: the buffer stays empty
                mBootNs = logcat::bootRealtimeNs();
            } else {
                source.store = std::make_unique<LogStoreReader>(storePath(id));
            }
            mSources.push_back(std::move(source));
        }
        return true;
    }

    // Whether to carry on after a pass: kGoOn when more may follow, kDone when -m's count is
    // reached, kFailed when the output could not be written.
    enum class Pass { kGoOn, kDone, kFailed };

    // Prints every entry present, merged across buffers by time: those of --pid, from -t's
    // time on, the last -t N of the first pass, until -m's count is printed.
    Pass dump() {
        readAll();
        std::vector<std::pair<log_id_t, StoreEntry>> entries;
        for (;;) {
            // Picks the earliest head among the sources, each of which stays in its own order. On
            // a tie the source listed first wins, and the option parser lists buffers by ascending
            // id, so main comes before system.
            Source* oldest = nullptr;
            for (Source& source : mSources) {
                if (source.hasEntry() &&
                    (oldest == nullptr || earlier(source.front(), oldest->front()))) {
                    oldest = &source;
                }
            }
            if (oldest == nullptr) break;
            // Copied before the pop, which would end the reference. Unwanted entries are popped as
            // well, or the loop would never get past them.
            if (wanted(oldest->front())) entries.emplace_back(oldest->id, oldest->front());
            oldest->pop();
        }
        size_t first = 0;
        // Counts the entries that pass --pid and the time, before tag filters and the regex: with
        // 10 such entries and -t 3, first is 7, and fewer than 3 lines appear if print() holds
        // some back.
        if (mFirstPass && mOptions.tailCount > 0 && entries.size() > mOptions.tailCount) {
            first = entries.size() - mOptions.tailCount;
        }
        // Later passes print everything new; without this, -T N would cut each batch down to N
        // entries.
        mFirstPass = false;
        for (size_t i = first; i < entries.size(); ++i) {
            LogPrinter::Printed printed = mPrinter.print(entries[i].first, entries[i].second);
            if (printed == LogPrinter::Printed::kFailed) return Pass::kFailed;
            // Only a match counts towards -m; --print prints the others as well.
            if (printed == LogPrinter::Printed::kPrinted && mOptions.maxCount > 0 &&
                ++mPrintedCount >= mOptions.maxCount) {
                return Pass::kDone;
            }
        }
        return Pass::kGoOn;
    }

    // Watches the store for new entries; done before the first dump so none is missed.
    bool watch() {
        std::string logDir = mRoot + "/dev/log";
        // Made without links below the root, as the log sink makes it.
        int made = makeFolderBeneath(mRoot, logDir, 0755);
        if (made >= 0) close(made);
        mWatchFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (mWatchFd < 0 ||
            inotify_add_watch(mWatchFd, logDir.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO) < 0) {
            printError(mErrFd, mErrorPrefix, "cannot watch " + logDir + ": " + strerror(errno));
            return false;
        }
        return true;
    }

    // Prints new entries as they arrive; returns only when the output or the watch fails, or
    // -m's count is printed.
    bool follow() {
        for (;;) {
            pollfd fds[2] = {{mWatchFd, POLLIN, 0}, {mKmsgFd, POLLIN, 0}};
            // Waits without a time limit; the kernel descriptor is left out when there is none.
            int ready = poll(fds, mKmsgFd >= 0 ? 2 : 1, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return false;
            char events[4096];
            // The events serve only as a wake-up, so their content is thrown away. Emptying the
            // queue before dump() matters: an entry written during the dump raises a new event and
            // wakes the next poll(). The descriptor is non-blocking, so the loop ends when the
            // queue is empty.
            while (read(mWatchFd, events, sizeof(events)) > 0) {
            }
            Pass pass = dump();
            if (pass != Pass::kGoOn) return pass == Pass::kDone;
        }
    }

    bool readFailed() const { return mReadFailed; }

private:
    // What logd would hand out: the entries of --pid and --uid, from -t's time on.
    bool wanted(const StoreEntry& entry) const {
        if (mOptions.pid && entry.pid != *mOptions.pid) return false;
        if (!mOptions.uids.empty() &&
            std::find(mOptions.uids.begin(), mOptions.uids.end(), static_cast<uid_t>(entry.uid)) ==
                mOptions.uids.end()) {
            return false;
        }
        if (mOptions.since) {
            const logcat::LogTime& since = *mOptions.since;
            if (entry.sec < since.sec || (entry.sec == since.sec && entry.nsec < since.nsec)) {
                return false;
            }
        }
        return true;
    }

    std::string storePath(log_id_t id) const {
        return mRoot + "/dev/log/" + logcat::bufferName(id);
    }

    void readAll() {
        for (Source& source : mSources) {
            if (source.store) {
                std::string error;
                if (!source.store->readMore(&error)) {
                    printError(mErrFd, mErrorPrefix, error);
                    mReadFailed = true;
                }
            } else if (mKmsgFd >= 0) {
                logcat::readKmsgRecords(mKmsgFd, mBootNs, &source.kernel);
            }
        }
    }

    const LogcatOptions& mOptions;
    const std::string mRoot;
    const int mErrFd;
    const std::string mErrorPrefix;
    logcat::LogOutput mOutput;
    LogPrinter mPrinter;
    bool mFirstPass = true;
    size_t mPrintedCount = 0;
    std::vector<Source> mSources;
    int mKmsgFd = -1;
    int mWatchFd = -1;  // inotify on R/dev/log while following
    int64_t mBootNs = 0;
    bool mReadFailed = false;
};

}  // namespace

int logcatRun(const std::vector<std::string>& args, int outFd, int errFd,
              const zucli::CommandName& name) {
    auto usageError = [&](const std::string& message) {
        std::string line = zucli::usageErrorLine(name, message);
        ssize_t ignored = write(errFd, line.data(), line.size());
        (void)ignored;
        return zucli::kUsageExit;
    };
    LogcatOptions options;
    std::string error, warning;
    if (!logcat::parseLogcatOptions(args, &options, &error, getenv("ANDROID_LOG_TAGS"), &warning)) {
        return usageError(error);
    }
    if (options.help) {
        const std::string usage = logcat::logcatUsage(
            name.command.empty() ? name.program : name.program + " " + name.command);
        ssize_t ignored = write(outFd, usage.data(), usage.size());
        (void)ignored;
        return 0;
    }
    const std::string prefix = errorPrefix(name);
    if (!warning.empty()) {
        ssize_t ignored = write(errFd, warning.data(), warning.size());
        (void)ignored;
    }
    if (options.version) {
        const std::string version = zucli::versionText("logcat");
        ssize_t ignored = write(outFd, version.data(), version.size());
        (void)ignored;
        return 0;
    }
    std::string root = resolveRoot(options);
    bool kernelOnly = options.buffers.size() == 1 && options.buffers[0] == LOG_ID_KERNEL;
    struct stat st;
    if (!kernelOnly && (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        printError(errFd, prefix, "device root '" + root + "' is not a directory");
        return 2;
    }
    if (options.clear || options.printSizes || options.statistics || !options.setSize.empty()) {
        return logcat::runBufferCommand(options, root, outFd, errFd, prefix);
    }
    Logcat logcat(options, root, outFd, errFd, prefix);
    bool outputError = false;
    if (!logcat.setUp(&error, &outputError)) {
        if (!outputError) return usageError(error);
        printError(errFd, prefix, error);
        return 1;
    }
    if (!options.dump && !logcat.watch()) return 1;
    Logcat::Pass pass = logcat.dump();
    bool written = pass == Logcat::Pass::kDone ||
                   (pass == Logcat::Pass::kGoOn && (options.dump || logcat.follow()));
    return written && !logcat.readFailed() ? 0 : 1;
}

int logcatMain(int argc, char** argv) {
    // With an argc of 0 there is no program name to skip, and the list is empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return logcatRun(args, STDOUT_FILENO, STDERR_FILENO);
}

}  // namespace android
