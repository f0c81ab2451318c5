#include "BufferCommands.h"

#include <diagnose/OpenBeneath.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/LogBufferSize.h>
#include <zuhost/PropertyStore.h>

#include <utility>

#include "LogStatistics.h"
#include "LogStoreReader.h"
#include "cli/CommandLine.h"

namespace android {
namespace logcat {

namespace {

// logd's limits on one entry (LOGGER_ENTRY_MAX_LEN, LOGGER_ENTRY_MAX_PAYLOAD).
constexpr int kMaxEntry = 5 * 1024;
// Both limits are only printed in the size line; nothing here enforces them.
constexpr int kMaxPayload = 4068;

// |value| in the largest of B, KiB, MiB, GiB that leaves at least 1, as logcat shows sizes.
std::pair<size_t, const char*> sizeIn(size_t value) {
    static const char* const kUnits[] = {"", "Ki", "Mi", "Gi"};
    size_t unit = 0;
    // Each division drops the remainder, so 1536 shows as 1 Ki and 1048576, by way of 1024, as 1
    // Mi. The bound on |unit| keeps larger values in Gi.
    for (; unit + 1 < sizeof(kUnits) / sizeof(kUnits[0]) && value >= 1024; ++unit) value /= 1024;
    return {value, kUnits[unit]};
}

// Best effort: a failed or short write is dropped and does not change the exit status.
void writeText(int fd, const std::string& text) {
    ssize_t ignored = write(fd, text.data(), text.size());
    (void)ignored;
}

// The store's two files of |buffer|, as device paths: the current one and the one before.
std::vector<std::string> ringFiles(const char* buffer) {
    std::string current = std::string("/dev/log/") + buffer;
    return {current, current + ".1"};
}

// Empties the device path |file| below |root| in place, never through a link at any folder
// below the root or at the file (a linked R/dev/log would have another tree's files emptied);
// a missing file is empty already.
bool emptyFile(const std::string& root, const std::string& file, std::string* error) {
    std::string path = root + file;
    int fd = openBeneath(root.c_str(), file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        *error = "cannot clear " + path + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    bool emptied = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) == 0;
    if (!emptied) {
        *error = "cannot clear " + path + ": " +
                 (S_ISREG(st.st_mode) ? strerror(errno) : "not a regular file");
    }
    close(fd);
    return emptied;
}

size_t consumed(const std::string& root, const char* buffer) {
    size_t bytes = 0;
    for (const std::string& file : ringFiles(buffer)) {
        std::string path = root + file;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            bytes += static_cast<size_t>(st.st_size);
        }
    }
    return bytes;
}

// The statistics of |buffer|'s entries (those of --pid only, when given); false with |error|
// when a file of the buffer cannot be read.
bool readStatistics(const std::string& root, const char* buffer, const LogcatOptions& options,
                    BufferStatistics* statistics, std::string* error) {
    LogStoreReader reader(root + "/dev/log/" + buffer);
    if (!reader.readMore(error)) return false;
    for (; reader.hasEntry(); reader.pop()) {
        if (!options.pid || reader.front().pid == *options.pid) statistics->add(reader.front());
    }
    return true;
}

}  // namespace

std::string bufferSizeLine(const char* buffer, size_t ringBytes, size_t consumedBytes) {
    auto [ring, ringUnit] = sizeIn(ringBytes);
    auto [used, usedUnit] = sizeIn(consumedBytes);
    char line[256];
    snprintf(line, sizeof(line),
             "%s: ring buffer is %zu %sB (%zu %sB consumed), max entry is %d B, max payload is "
             "%d B\n",
             buffer, ring, ringUnit, used, usedUnit, kMaxEntry, kMaxPayload);
    return line;
}

int runBufferCommand(const LogcatOptions& options, const std::string& root, int outFd, int errFd,
                     const std::string& errorPrefix) {
    // The property store is found through the environment, as in every program.
    zucli::useRoot(root);
    std::vector<const char*> buffers;
    for (log_id_t id : options.buffers) {
        if (id != LOG_ID_KERNEL) buffers.push_back(bufferName(id));
    }
    int status = 0;
    if (!options.setSize.empty()) {
        std::vector<std::string> keys;
        if (!options.buffersGiven) keys.push_back("persist.logd.size");
        for (const char* buffer : buffers) {
            if (options.buffersGiven) keys.push_back(std::string("persist.logd.size.") + buffer);
        }
        for (const std::string& key : keys) {
            hostprops::SetResult result = hostprops::setProperty(key, options.setSize);
            if (result != hostprops::SetResult::Ok) {
                writeText(errFd, errorPrefix + "cannot set " + key + ": " +
                                     hostprops::toString(result) + "\n");
                status = 1;
            }
        }
    }
    if (options.clear) {
        for (const char* buffer : buffers) {
            for (const std::string& file : ringFiles(buffer)) {
                std::string error;
                if (!emptyFile(root, file, &error)) {
                    writeText(errFd, errorPrefix + error + "\n");
                    status = 1;
                }
            }
        }
    }
    if (options.printSizes) {
        std::string text;
        for (const char* buffer : buffers) {
            text += bufferSizeLine(buffer, logBufferSize(buffer), consumed(root, buffer));
        }
        writeText(outFd, text);
    }
    if (options.statistics) {
        std::vector<BufferStatistics> statistics;
        for (const char* buffer : buffers) {
            statistics.emplace_back(buffer, logBufferSize(buffer));
            std::string error;
            if (!readStatistics(root, buffer, options, &statistics.back(), &error)) {
                writeText(errFd, errorPrefix + error + "\n");
                status = 1;
            }
        }
        writeText(outFd, formatStatistics(statistics));
    }
    return status;
}

}  // namespace logcat
}  // namespace android
