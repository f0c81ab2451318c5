/*
 * Makes directory trees and reads size-limited files for the device simulator. makeDirectories
 * takes one of two ways: a path below the device root goes to makeFolderBelowRoot, any other is
 * built one component at a time by makeOne. readWholeFile checks the opened descriptor and only
 * then lets readBounded fetch the bytes.
 */
#include "DeviceFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>

#include <string>

namespace android {

namespace {

bool makeOne(const std::string& dir, std::string* error) {
    if (mkdir(dir.c_str(), 0755) == 0) return true;
    // Saved because the stat below may overwrite errno before the message is built.
    int saved = errno;
    struct stat st;
    if (saved == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    *error = saved == EEXIST ? dir + " exists and is not a directory"
                             : "cannot create " + dir + ": " + strerror(saved);
    return false;
}

// Reads |fd| to its end, failing once more than |limit| bytes came (a file that grows).
bool readBounded(int fd, size_t limit, std::string* contents, std::string* reason) {
    // A failure part way leaves the chunks read so far in |contents|, so callers must go by the
    // result.
    contents->clear();
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *reason = strerror(errno);
            return false;
        }
        if (n == 0) return true;
        // Checked again while reading, since a file can grow after fstat or report a size of 0, as
        // those in /proc do.
        if (contents->size() + static_cast<size_t>(n) > limit) {
            *reason = "longer than " + std::to_string(limit) + " bytes";
            return false;
        }
        contents->append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace

bool makeDirectories(const std::string& path, std::string* error) {
    // Below the device root every folder is made and entered without a link: a link in the
    // tree would have the skeleton, and all that goes into it, made in another one.
    std::string root = deviceRoot();
    // The slash test keeps a sibling out: with root /tmp/r, /tmp/r2/x is not below it.
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
        path[root.size()] == '/') {
        // The root is not longer than itself, so this call takes the loop below and recurses no
        // further.
        if (!makeDirectories(root, error)) return false;
        std::string failed;
        int dir = makeFolderBelowRoot(path, 0755, &failed);
        if (dir >= 0) {
            close(dir);
            return true;
        }
        *error = errno == ENOTDIR ? failed + " exists and is not a directory"
                                  : "cannot create " + failed + ": " + strerror(errno);
        return false;
    }
    // For /a/b/c the loop makes /a and /a/b, and the return line makes /a/b/c.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (path[slash - 1] == '/') continue;
        if (!makeOne(path.substr(0, slash), error)) return false;
    }
    return path.empty() || path.back() == '/' || makeOne(path, error);
}

bool readWholeFile(const std::string& path, size_t limit, std::string* contents,
                   std::string* reason) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *reason = strerror(errno);
        return false;
    }
    struct stat st;
    bool done = false;
    if (fstat(fd, &st) != 0) {
        *reason = strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        *reason = "not a regular file";
    } else if (static_cast<unsigned long long>(st.st_size) > limit) {
        *reason = "longer than " + std::to_string(limit) + " bytes";
    } else {
        done = readBounded(fd, limit, contents, reason);
    }
    close(fd);
    return done;
}

}  // namespace android
