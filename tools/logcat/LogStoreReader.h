// Reads one buffer file of the host log store as it grows, entry by entry.
#pragma once

#include <deque>
#include <string>

#include "LogStoreLine.h"

namespace android {
namespace logcat {

class LogStoreReader {
public:
    explicit LogStoreReader(std::string path) : mPath(std::move(path)) {}
    ~LogStoreReader();
    LogStoreReader(const LogStoreReader&) = delete;
    LogStoreReader& operator=(const LogStoreReader&) = delete;

    // Reads whatever has been appended since the last call, opening the file first if it was
    // not there before. Malformed lines are skipped; a last line without its newline waits for
    // the rest. False with |error| set when the file exists but cannot be read.
    bool readMore(std::string* error);

    bool hasEntry() const { return !mEntries.empty(); }
    const StoreEntry& front() const { return mEntries.front(); }
    void pop() { mEntries.pop_front(); }

    const std::string& path() const { return mPath; }

private:
    std::string mPath;
    int mFd = -1;
    std::string mPartial;  // bytes after the last newline read so far
    std::deque<StoreEntry> mEntries;
};

}  // namespace logcat
}  // namespace android
