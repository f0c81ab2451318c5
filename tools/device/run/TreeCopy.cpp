/*
 * Opens the top folders of source and destination as descriptors, then walks the source depth
 * first and copies entry by entry with calls relative to those descriptors; below the top, path
 * strings serve messages alone. Folders are merged into existing ones, while files and links are
 * built under a temporary name and renamed over the old entry. The first failure fills the
 * caller's error string and unwinds the recursion as false; entries copied before it stay in the
 * destination.
 */
#include "run/TreeCopy.h"

#include <android-base/file.h>
#include <android-base/unique_fd.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/AtomicFile.h>
#include <zuhost/DeviceRoot.h>

#include <memory>
#include <vector>

namespace zudevice {

namespace {

using android::base::unique_fd;

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One copy: the host paths of its two ends, for messages, and the first failure.
struct Copy {
    std::string* error;
    // Reads errno, so it has to run before another call can change it. The constant false lets a
    // caller return or assign the result directly.
    bool fail(const std::string& what, const std::string& path) {
        *error = what + " " + path + ": " + strerror(errno);
        return false;
    }
};

std::vector<std::string> entriesOf(int dirFd) {
    std::vector<std::string> names;
    // closedir() also closes the descriptor it was given, so the stream gets a duplicate and the
    // caller's descriptor stays usable for the openat() calls that follow.
    int fd = dup(dirFd);
    if (fd < 0) return names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(fd), closedir);
    if (!dir) {
        close(fd);
        return names;
    }
    // The duplicate shares its read position with dirFd, so an earlier listing would otherwise
    // leave this one starting at the end.
    rewinddir(dir.get());
    while (struct dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return names;
}

// Copies the regular file |name| of |fromDir| over the one of |toDir|: written aside and renamed
// into place, so a link standing at the destination is replaced, never written through.
bool copyFile(Copy& copy, int fromDir, int toDir, const std::string& name, const std::string& from,
              const std::string& to) {
    // O_NONBLOCK keeps the open from hanging if the name has become a FIFO since copyFolder looked
    // at it.
    unique_fd source(openat(fromDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (source < 0 || fstat(source, &st) != 0) return copy.fail("can't read", from);
    std::string temporary = android::uniqueTempName();
    // Mode 0600 keeps the half-written copy private to its owner until the final mode is set.
    unique_fd target(openat(toDir, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (target < 0) return copy.fail("can't create", to);
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = TEMP_FAILURE_RETRY(read(source, buffer, sizeof(buffer)));
        if (n == 0) break;
        if (n < 0 || !android::base::WriteFully(target, buffer, static_cast<size_t>(n))) {
            ok = copy.fail("can't copy to", to);
            break;
        }
    }
    // Set after the last write, since writing can clear the setuid and setgid bits, and by
    // fchmod() since the umask would trim a mode given at creation. The mask drops the file type:
    // 0100755 becomes 0755.
    if (ok && fchmod(target, st.st_mode & 07777) != 0) ok = copy.fail("can't chmod", to);
    if (ok && renameat(toDir, temporary.c_str(), toDir, name.c_str()) != 0) {
        ok = copy.fail("can't replace", to);
    }
    if (!ok) unlinkat(toDir, temporary.c_str(), 0);
    return ok;
}

// Copies the link |name| as a link, replacing what stands at the destination (not a folder).
bool copyLink(Copy& copy, int fromDir, int toDir, const std::string& name, const std::string& from,
              const std::string& to) {
    char target[PATH_MAX];
    // readlinkat() adds no terminator; one byte is held back so that the index below stays inside
    // the array even for a full read.
    ssize_t length = readlinkat(fromDir, name.c_str(), target, sizeof(target) - 1);
    if (length < 0) return copy.fail("can't read", from);
    target[length] = '\0';
    std::string temporary = android::uniqueTempName();
    if (symlinkat(target, toDir, temporary.c_str()) != 0) return copy.fail("can't create", to);
    if (renameat(toDir, temporary.c_str(), toDir, name.c_str()) != 0) {
        unlinkat(toDir, temporary.c_str(), 0);
        return copy.fail("can't replace", to);
    }
    return true;
}

bool copyFolder(Copy& copy, int fromDir, int toDir, const std::string& from,
                const std::string& to) {
    for (const std::string& name : entriesOf(fromDir)) {
        std::string fromPath = from + "/" + name, toPath = to + "/" + name;
        struct stat st;
        if (fstatat(fromDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // gone since the listing
            return copy.fail("can't read", fromPath);
        }
        if (S_ISDIR(st.st_mode)) {
            unique_fd source(openat(fromDir, name.c_str(), kDirectoryFlags));
            if (source < 0) return copy.fail("can't read", fromPath);
            // An existing folder is accepted and keeps its own mode and its other entries. EEXIST
            // may also mean that a file stands there, which the O_DIRECTORY open below rejects.
            if (mkdirat(toDir, name.c_str(), st.st_mode & 07777) != 0 && errno != EEXIST) {
                return copy.fail("can't create", toPath);
            }
            // A link standing where the folder belongs is refused (ELOOP), never entered.
            unique_fd target(openat(toDir, name.c_str(), kDirectoryFlags));
            if (target < 0) return copy.fail("can't create", toPath);
            if (!copyFolder(copy, source, target, fromPath, toPath)) return false;
        } else if (S_ISREG(st.st_mode)) {
            if (!copyFile(copy, fromDir, toDir, name, fromPath, toPath)) return false;
        } else if (S_ISLNK(st.st_mode)) {
            if (!copyLink(copy, fromDir, toDir, name, fromPath, toPath)) return false;
        } else {
            // No call has failed here, so errno is set to give fail() a reason to print.
            errno = EINVAL;
            return copy.fail("can't copy the special file", fromPath);
        }
    }
    return true;
}

}  // namespace

bool copyTree(const std::string& from, const std::string& to, std::string* error) {
    unique_fd source(android::openBelowRoot(from, O_RDONLY | O_DIRECTORY));
    if (source < 0) {
        *error = from + " is not a directory";
        return false;
    }
    std::string failed;
    unique_fd target(android::makeFolderBelowRoot(to, 0755, &failed));
    if (target < 0) {
        *error = "can't create " + failed + ": " + strerror(errno);
        return false;
    }
    Copy copy{error};
    return copyFolder(copy, source, target, from, to);
}

}  // namespace zudevice
