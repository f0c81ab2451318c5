#include "LogStoreReader.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace android {
namespace logcat {

LogStoreReader::~LogStoreReader() {
    if (mFd >= 0) close(mFd);
}

bool LogStoreReader::readMore(std::string* error) {
    if (mFd < 0) {
        mFd = open(mPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (mFd < 0) {
            if (errno == ENOENT) return true;  // nobody has logged to this buffer yet
            *error = "cannot open " + mPath + ": " + strerror(errno);
            return false;
        }
    }
    char chunk[65536];
    for (;;) {
        ssize_t n = read(mFd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = "cannot read " + mPath + ": " + strerror(errno);
            return false;
        }
        if (n == 0) return true;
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
}

}  // namespace logcat
}  // namespace android
