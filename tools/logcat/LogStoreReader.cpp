#include "LogStoreReader.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace android {
namespace logcat {

namespace {

constexpr int kRingAttempts = 3;

}  // namespace

LogStoreReader::~LogStoreReader() { closeFile(&mCurrent); }

void LogStoreReader::closeFile(File* file) {
    if (file->fd >= 0) close(file->fd);
    file->fd = -1;
}

// Opens |path| without following a link and without blocking; a missing file is no error.
bool LogStoreReader::open(const std::string& path, File* file, std::string* error) {
    *file = File();
    file->fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file->fd < 0) {
        if (errno == ENOENT) return true;  // nobody has logged to this buffer yet
        *error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = path + " is not a regular file";
        closeFile(file);
        return false;
    }
    file->known = true;
    file->dev = st.st_dev;
    file->ino = st.st_ino;
    // Of a file longer than any ring, only the end is read; the line cut there is dropped.
    if (st.st_size > kReadLimit) {
        lseek(file->fd, st.st_size - kReadLimit, SEEK_SET);
        char c = '\0';
        while (read(file->fd, &c, 1) == 1 && c != '\n') {
        }
    }
    return true;
}

// The current file and the one before it, as they stood together: opened current first, and
// again when a rotation came between the two opens.
bool LogStoreReader::openRing(File* current, File* previous, std::string* error) {
    for (int attempt = 1;; ++attempt) {
        if (!open(mPath, current, error)) return false;
        if (!open(mPath + ".1", previous, error)) {
            closeFile(current);
            return false;
        }
        if (current->fd < 0 || isCurrent(*current) || attempt == kRingAttempts) return true;
        closeFile(current);
        closeFile(previous);
    }
}

namespace {

// Enough of the last line to tell it from any other: lines begin with their time.
constexpr off_t kReadEndBytes = 64;

}  // namespace

bool LogStoreReader::isCurrent(const File& file) const {
    struct stat st;
    return lstat(mPath.c_str(), &st) == 0 && st.st_dev == file.dev && st.st_ino == file.ino;
}

// Reads |file| from where it stands to its end, at most kReadLimit bytes.
bool LogStoreReader::drain(const File& file, const std::string& path, std::string* error) {
    char chunk[65536];
    for (off_t done = 0; done < kReadLimit;) {
        ssize_t n = read(file.fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = "cannot read " + path + ": " + strerror(errno);
            return false;
        }
        if (n == 0) break;
        done += n;
        mPartial.append(chunk, static_cast<size_t>(n));
        size_t start = 0;
        for (size_t newline; (newline = mPartial.find('\n', start)) != std::string::npos;
             start = newline + 1) {
            StoreEntry entry;
            std::string_view line(mPartial.data() + start, newline - start);
            if (parseStoreLine(line, &entry)) mEntries.push_back(std::move(entry));
        }
        mPartial.erase(0, start);
    }
    return true;
}

bool LogStoreReader::readMore(std::string* error) {
    if (mCurrent.fd >= 0) {
        // Looked at before reading, so lines that reached the file just before it was
        // rotated are read too.
        bool rotated = !isCurrent(mCurrent);
        if (emptiedSinceRead(mCurrent)) {
            lseek(mCurrent.fd, 0, SEEK_SET);  // emptied in place: read it from the start again
            mPartial.clear();
        }
        if (!drain(mCurrent, mPath, error)) return false;
        noteReadEnd(mCurrent);
        if (!rotated) return true;
        closeFile(&mCurrent);
        mLastDone = mCurrent;
        mPartial.clear();  // a torn line is never printed
    }
    File current, previous;
    if (!openRing(&current, &previous, error)) return false;
    bool ok = true;
    // The file before is new to us unless it is the one just read: several rotations came
    // since the last call, or this is the first.
    if (previous.fd >= 0 && !previous.same(mLastDone) && !previous.same(current)) {
        ok = drain(previous, mPath + ".1", error);
        mPartial.clear();
    }
    closeFile(&previous);
    if (previous.known && !previous.same(current)) mLastDone = previous;
    mCurrent = current;
    if (!ok || (mCurrent.fd >= 0 && !drain(mCurrent, mPath, error))) return false;
    noteReadEnd(mCurrent);
    return true;
}

// Shorter than where reading stands, or other bytes just before it: the file was emptied in
// place, perhaps written again beyond that point before this look.
bool LogStoreReader::emptiedSinceRead(const File& file) const {
    const off_t at = lseek(file.fd, 0, SEEK_CUR);
    struct stat st;
    if (fstat(file.fd, &st) != 0 || at < 0) return false;
    if (st.st_size < at) return true;
    std::string now(mReadEnd.size(), '\0');
    const off_t from = at - static_cast<off_t>(mReadEnd.size());
    return pread(file.fd, now.data(), now.size(), from) != static_cast<ssize_t>(now.size()) ||
           now != mReadEnd;
}

void LogStoreReader::noteReadEnd(const File& file) {
    mReadEnd.clear();
    if (file.fd < 0) return;
    const off_t at = lseek(file.fd, 0, SEEK_CUR);
    const off_t length = std::min<off_t>(at, kReadEndBytes);
    mReadEnd.resize(static_cast<size_t>(std::max<off_t>(length, 0)));
    if (pread(file.fd, mReadEnd.data(), mReadEnd.size(), at - length) !=
        static_cast<ssize_t>(mReadEnd.size())) {
        mReadEnd.clear();
    }
}

}  // namespace logcat
}  // namespace android
