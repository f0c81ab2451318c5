#include <diagnose/OpenBeneath.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace android {

namespace {

// One component of a path: |name| of |length| bytes, not NUL-terminated.
struct Component {
    const char* name;
    size_t length;
};

const char* skipSlashes(const char* p) {
    while (*p == '/') ++p;
    return p;
}

// The component at |p| (after its leading slashes); length 0 at the end of the path.
Component componentAt(const char* p) {
    p = skipSlashes(p);
    const char* end = strchrnul(p, '/');
    return {p, static_cast<size_t>(end - p)};
}

bool isDotDot(Component c) { return c.length == 2 && c.name[0] == '.' && c.name[1] == '.'; }

// EXDEV for a ".." anywhere in |path|: no device path climbs, and refusing it keeps both
// lookups alike (openat2 would take a ".." that stays below the root).
bool climbs(const char* path) {
    for (Component c = componentAt(path); c.length != 0; c = componentAt(c.name + c.length)) {
        if (isDotDot(c)) return true;
    }
    return false;
}

// Copies |c| into |buffer| (NAME_MAX + 1 bytes); false with ENAMETOOLONG when it does not fit.
bool copyName(Component c, char* buffer) {
    if (c.length > NAME_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(buffer, c.name, c.length);
    buffer[c.length] = '\0';
    return true;
}

void closeKeepingErrno(int fd) {
    int error = errno;
    close(fd);
    errno = error;
}

// A link at |name| in |dirFd| gives ELOOP, whatever error the open of it gave.
void linkIsLoop(int dirFd, const char* name) {
    int error = errno;
    struct stat status;
    bool link = fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
    errno = link ? ELOOP : error;
}

// The folder |name| inside |dirFd|, never through a link (ELOOP).
int openFolderNoLink(int dirFd, const char* name) {
    // O_PATH needs only search permission, as a lookup through the folder does; with
    // O_NOFOLLOW a link would be opened itself, which O_DIRECTORY refuses (ENOTDIR).
    int fd = openat(dirFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) linkIsLoop(dirFd, name);
    return fd;
}

int openLeaf(int dirFd, const char* name, int flags, mode_t mode, LastComponent last) {
    if (last == LastComponent::kNoLink) flags |= O_NOFOLLOW;
    int fd = openat(dirFd, name, flags | O_CLOEXEC, mode);
    if (fd < 0 && last == LastComponent::kNoLink) linkIsLoop(dirFd, name);
    return fd;
}

long openat2Call(int dirFd, const char* path, int flags, mode_t mode, uint64_t resolve) {
    struct open_how how = {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    // openat2 refuses a mode without a creation.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) how.mode = mode;
    how.resolve = resolve;
    // EAGAIN: a rename raced a ".." of the lookup (a link's target may hold one); it is asked
    // again a few times.
    long fd = -1;
    for (int attempt = 0; attempt < 4; ++attempt) {
        fd = syscall(SYS_openat2, dirFd, path, &how, sizeof(how));
        if (fd >= 0 || errno != EAGAIN) break;
    }
    return fd;
}

constexpr uint64_t kBeneathNoLinks = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
constexpr uint64_t kInRootNoMagicLinks = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;

// Whether the kernel has openat2; learnt at the first call that gets ENOSYS.
std::atomic<bool> gHasOpenat2{true};

}  // namespace

int keepFileOfKind(int fd, bool (*accept)(mode_t), int refusal, FstatCall fstatCall) {
    if (fd < 0) return -1;
    struct stat status;
    if (fstatCall(fd, &status) != 0) {
        closeKeepingErrno(fd);
        return -1;
    }
    if (accept(status.st_mode)) return fd;
    close(fd);
    errno = S_ISDIR(status.st_mode) ? EISDIR : refusal;
    return -1;
}

int keepRegularFile(int fd, FstatCall fstatCall) {
    return keepFileOfKind(
        fd, [](mode_t mode) { return S_ISREG(mode); }, kWrongKindErrno, fstatCall);
}

int openRegularAt(int dirFd, const char* name, int flags, mode_t mode) {
    return keepRegularFile(
        openat(dirFd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
}

int openBeneathByResolve(int rootFd, const char* path, int flags, mode_t mode, LastComponent last) {
    if (climbs(path)) {
        errno = EXDEV;
        return -1;
    }
    const char* relative = skipSlashes(path);
    if (*relative == '\0') relative = ".";
    if (last == LastComponent::kNoLink) {
        return static_cast<int>(openat2Call(rootFd, relative, flags, mode, kBeneathNoLinks));
    }
    // The folders without links, then the last component as open(2) looks it up.
    const char* leaf = strrchr(relative, '/');
    if (leaf == nullptr) return openLeaf(rootFd, relative, flags, mode, last);
    char folder[PATH_MAX];
    size_t length = static_cast<size_t>(leaf - relative);
    if (length >= sizeof(folder)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(folder, relative, length);
    folder[length] = '\0';
    int dirFd =
        static_cast<int>(openat2Call(rootFd, folder, O_PATH | O_DIRECTORY, 0, kBeneathNoLinks));
    if (dirFd < 0) return -1;
    int fd = openLeaf(dirFd, leaf + 1, flags, mode, last);
    closeKeepingErrno(dirFd);
    return fd;
}

int openBeneathByWalk(int rootFd, const char* path, int flags, mode_t mode, LastComponent last) {
    if (climbs(path)) {
        errno = EXDEV;
        return -1;
    }
    Component c = componentAt(path);
    if (c.length == 0) return openLeaf(rootFd, ".", flags, mode, LastComponent::kLink);
    int dirFd = rootFd;
    char name[NAME_MAX + 1];
    for (;;) {
        Component next = componentAt(c.name + c.length);
        int fd = -1;
        if (copyName(c, name)) {
            fd = next.length == 0 ? openLeaf(dirFd, name, flags, mode, last)
                                  : openFolderNoLink(dirFd, name);
        }
        if (dirFd != rootFd) closeKeepingErrno(dirFd);
        if (fd < 0 || next.length == 0) return fd;
        dirFd = fd;
        c = next;
    }
}

int openBeneathAt(int rootFd, const char* path, int flags, mode_t mode, LastComponent last) {
    if (gHasOpenat2.load(std::memory_order_relaxed)) {
        int fd = openBeneathByResolve(rootFd, path, flags, mode, last);
        if (fd >= 0 || errno != ENOSYS) return fd;
        gHasOpenat2.store(false, std::memory_order_relaxed);
    }
    return openBeneathByWalk(rootFd, path, flags, mode, last);
}

int openDeviceRootDirectory(const char* root) {
    return open(root[0] == '\0' ? "/" : root, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int openBeneath(const char* root, const char* path, int flags, mode_t mode, LastComponent last) {
    int rootFd = openDeviceRootDirectory(root);
    if (rootFd < 0) return -1;
    int fd = openBeneathAt(rootFd, path, flags, mode, last);
    closeKeepingErrno(rootFd);
    return fd;
}

namespace {

// |path|'s folder copied into |folder| (PATH_MAX bytes) and its last component in |*leaf|;
// false with errno set when it has no last component or is too long.
bool splitParent(const char* path, char* folder, const char** leaf) {
    const char* end = path + strlen(path);
    while (end > path && end[-1] == '/') --end;
    const char* name = end;
    while (name > path && name[-1] != '/') --name;
    if (name == end) {
        errno = EINVAL;
        return false;
    }
    *leaf = name;
    size_t length = static_cast<size_t>(name - path);
    if (length >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(folder, path, length);
    folder[length] = '\0';
    return true;
}

}  // namespace

bool isSystemRoot(const char* root) { return root[0] == '\0' || strcmp(root, "/") == 0; }

int openParentBeneath(const char* root, const char* path, const char** leaf) {
    char folder[PATH_MAX];
    if (!splitParent(path, folder, leaf)) return -1;
    return openBeneath(root, folder, O_RDONLY | O_DIRECTORY);
}

namespace {

// The raw partition's folder |folder| (a device path) below |rootFd|, its links resolved as
// openPartitionAt says.
int openPartitionFolderAt(int rootFd, bool systemRoot, const char* folder) {
    if (climbs(folder)) {
        errno = EXDEV;
        return -1;
    }
    const char* relative = skipSlashes(folder);
    if (*relative == '\0') relative = ".";
    if (gHasOpenat2.load(std::memory_order_relaxed)) {
        int fd = static_cast<int>(
            openat2Call(rootFd, relative, O_RDONLY | O_DIRECTORY, 0, kInRootNoMagicLinks));
        if (fd >= 0 || errno != ENOSYS) return fd;
        gHasOpenat2.store(false, std::memory_order_relaxed);
    }
    return systemRoot ? openat(rootFd, relative, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                      : openBeneathByWalk(rootFd, relative, O_RDONLY | O_DIRECTORY, 0,
                                          LastComponent::kNoLink);
}

}  // namespace

int openPartitionAt(int rootFd, bool systemRoot, const char* path, int flags) {
    if (climbs(path)) {
        errno = EXDEV;
        return -1;
    }
    if (gHasOpenat2.load(std::memory_order_relaxed)) {
        // Below "/" the whole path is one lookup: a link resolved inside the root is resolved
        // as open(2) resolves it, the last one too. Below another root a link at the last
        // component must be followed as open(2) follows it (a host's by-name entry may lead to
        // a loop device), so the path is first asked with that link refused, and only a link
        // there costs the lookup of the folder apart.
        const char* relative = skipSlashes(path);
        int fd = static_cast<int>(openat2Call(rootFd, *relative == '\0' ? "." : relative,
                                              systemRoot ? flags : flags | O_NOFOLLOW, 0,
                                              kInRootNoMagicLinks));
        if (fd >= 0 || (errno != ENOSYS && (systemRoot || errno != ELOOP))) return fd;
        if (errno == ENOSYS) gHasOpenat2.store(false, std::memory_order_relaxed);
    }
    char folder[PATH_MAX];
    const char* leaf = nullptr;
    if (!splitParent(path, folder, &leaf)) return -1;
    int dirFd = openPartitionFolderAt(rootFd, systemRoot, folder);
    if (dirFd < 0) return -1;
    int fd = openat(dirFd, leaf, flags | O_CLOEXEC);
    closeKeepingErrno(dirFd);
    return fd;
}

}  // namespace android
