// Opening a device path below the device root so that no link anywhere below the root leads
// the open elsewhere: a link at a folder (R/data a link to another tree) is as dangerous as one
// at the file, since everything opened, created, renamed or removed inside the folder would
// land in the other tree. Every component below the root is looked up without following a link
// and without leaving the root: openat2(2) with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the
// kernel has it, else one openat(2) with O_NOFOLLOW per component. The root itself is opened as
// given: it is the device's "/" ("" or "/" on a device), chosen by whoever starts the program.
//
// Heap-free and lock-free, so a forked child may use every function here. Safe on any thread.
#pragma once

#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace android {

// The errno of a refused open whose path holds a file of the wrong kind (a FIFO, a socket, a
// device). A directory gives EISDIR and a link at the last component ELOOP, as open(2) does.
constexpr int kWrongKindErrno = EINVAL;

using FstatCall = int (*)(int fd, struct stat* status);

// Keeps |fd| when |fstatCall| (fstat(2) unless a seam gives its own) finds a file that |accept|
// takes; otherwise closes it and gives -1 with errno |refusal| (EISDIR for a directory) or the
// fstat's error. A negative |fd| is passed on.
int keepFileOfKind(int fd, bool (*accept)(mode_t), int refusal, FstatCall fstatCall = fstat);
// keepFileOfKind for a regular file, refusal kWrongKindErrno.
int keepRegularFile(int fd, FstatCall fstatCall = fstat);

// openat(2) of |name| in |dirFd| (AT_FDCWD: a path) as every file of ours is opened: never
// through a link at |name| (ELOOP), never blocking on a FIFO, never becoming a controlling
// terminal, never inherited by a program; kept only when it is a regular file (keepRegularFile).
int openRegularAt(int dirFd, const char* name, int flags, mode_t mode = 0);

// How the last component of a path is looked up.
enum class LastComponent {
    kNoLink,  // a link there is refused (ELOOP), as at every folder
    kLink,    // a link there is followed on purpose (the raw partition's by-name link)
};

// open(2) of the device path |path| ("/data/zudiagnose/55") below the directory |root|, with
// |flags| (O_CLOEXEC always added) and |mode| when creating. -1 with errno set: ELOOP for a
// link at any component below the root (at the last one only with kNoLink), EXDEV for a ".."
// component, ENOTDIR for a folder that is a file, and open(2)'s own errors.
int openBeneath(const char* root, const char* path, int flags, mode_t mode = 0,
                LastComponent last = LastComponent::kNoLink);
// The same from the root's descriptor |rootFd|.
int openBeneathAt(int rootFd, const char* path, int flags, mode_t mode = 0,
                  LastComponent last = LastComponent::kNoLink);

// The folder that holds the last component of |path|, opened as above (O_RDONLY |
// O_DIRECTORY), for work inside it (openat, renameat, unlinkat, bind). |*leaf| points at the
// last component inside |path|. -1 with errno set, or EINVAL when |path| names no component.
int openParentBeneath(const char* root, const char* path, const char** leaf);

// open(2) of the raw partition's device path |path| below the root's descriptor |rootFd| with
// |flags| (O_CLOEXEC always added). On a device /dev/block/bootdevice is itself a link that
// ueventd makes, so links at the folders are followed, but resolved as if |rootFd| were "/"
// (openat2's RESOLVE_IN_ROOT), so none leads out of the root; the last component's link (the
// by-name entry) is followed as open(2) follows it. |systemRoot| says that |rootFd| is the
// system's "/" (a device), where the whole path is one lookup. Without openat2, below "/" the
// path is looked up as it stands (the same), below any other root no link at a folder is
// followed. EXDEV for a ".." component.
int openPartitionAt(int rootFd, bool systemRoot, const char* path, int flags);

// Whether the device root |root| is the system's own "/" ("" or "/").
bool isSystemRoot(const char* root);

// The device root's own descriptor (O_PATH | O_DIRECTORY), links in |root| followed; "" is "/".
int openDeviceRootDirectory(const char* root);

// The two lookups openBeneathAt chooses between, for tests: openat2(2) (-1 with ENOSYS where
// the kernel lacks it) and the walk of one O_NOFOLLOW openat(2) per component.
int openBeneathByResolve(int rootFd, const char* path, int flags, mode_t mode, LastComponent last);
int openBeneathByWalk(int rootFd, const char* path, int flags, mode_t mode, LastComponent last);

}  // namespace android
