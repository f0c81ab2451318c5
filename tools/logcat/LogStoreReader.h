// Reads one buffer of the host log store as it grows, entry by entry: a ring of two files, the
// current one (<buffer>) and the one before (<buffer>.1), which platform/HostLog.cpp rotates.
#pragma once

#include <sys/types.h>
#include <zuhost/LogStoreLine.h>

#include <deque>
#include <string>

namespace android {
namespace logcat {

class LogStoreReader {
public:
    // |path| is the current file; |path|.1 the one before it.
    explicit LogStoreReader(std::string path) : mPath(std::move(path)) {}
    ~LogStoreReader();
    LogStoreReader(const LogStoreReader&) = delete;
    LogStoreReader& operator=(const LogStoreReader&) = delete;

    // Reads whatever has been written since the last call, in the order written: at the first
    // call the file before, then the current one; after a rotation the rest of the old current
    // file, then its successor. Malformed lines are skipped; a last line without its newline
    // waits for the rest. At most kReadLimit bytes of a file are read in one call (of a longer
    // file, its end). False with |error| set when a file is there but cannot be read, or is not
    // a regular file.
    bool readMore(std::string* error);

    bool hasEntry() const { return !mEntries.empty(); }
    const StoreEntry& front() const { return mEntries.front(); }
    void pop() { mEntries.pop_front(); }

    const std::string& path() const { return mPath; }

    // The largest ring logd keeps: no file of a sound store is longer.
    static constexpr off_t kReadLimit = 256 * 1024 * 1024;

private:
    struct File {
        int fd = -1;
        bool known = false;  // dev and ino name a file (which stays known once closed)
        dev_t dev = 0;
        ino_t ino = 0;
        bool same(const File& other) const {
            return known && other.known && dev == other.dev && ino == other.ino;
        }
    };

    bool open(const std::string& path, File* file, std::string* error);
    bool openRing(File* current, File* previous, std::string* error);
    bool isCurrent(const File& file) const;
    bool drain(const File& file, const std::string& path, std::string* error);
    bool emptiedSinceRead(const File& file) const;
    void noteReadEnd(const File& file);
    static void closeFile(File* file);

    std::string mPath;
    File mCurrent;         // the file being followed, -1 until there is one
    File mLastDone;        // identity of the last file read to its end (its descriptor closed)
    std::string mPartial;  // bytes after the last newline read so far
    // The last bytes read from mCurrent, just before where reading goes on: bytes there that
    // differ show a file emptied in place (logcat -c) and written again past that point.
    std::string mReadEnd;
    std::deque<StoreEntry> mEntries;
};

}  // namespace logcat
}  // namespace android
