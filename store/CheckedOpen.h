// Opening the store's files so that nothing else is ever read or written through them: the
// diagnose file only as a regular file reached without a link at any component below the device
// root, the raw partition only as a regular file or a block device. No open ever blocks (a FIFO
// at either path opens at once and is then refused). Heap-free, so a forked child may use them;
// the open of a file itself goes through the store's system call seam (service/OsSeam.h), the
// open of the folder that holds it through <diagnose/OpenBeneath.h>.
//
// A |path| here is a host path: the device root |root| (environment::deviceRoot()) joined to a
// device path, as environment::devicePath gives it; a path not below |root| gives EXDEV.
#pragma once

#include <diagnose/OpenBeneath.h>
#include <sys/types.h>

namespace android {

// A refused open of a file of the wrong kind gives kWrongKindErrno (<diagnose/OpenBeneath.h>).

// open(2) of |path| with |flags| (and |mode| when creating) that never follows a link at any
// component below |root| (ELOOP), never blocks and never leaks into a child program; -1 with
// errno set unless a regular file was opened.
int openRegularFile(const char* root, const char* path, int flags, mode_t mode = 0);
// The same inside the directory |dirFd|.
int openRegularFileAt(int dirFd, const char* name, int flags, mode_t mode = 0);

// The folder that holds |path|, reached as openRegularFile reaches it, for work inside it;
// |*leaf| is the file's name inside |path|.
int openFolderOf(const char* root, const char* path, const char** leaf);

// Opens the raw partition read-write. On a device its path is a by-name link to the block
// device, so this link, the last component, is followed on purpose; the folders above it are
// reached as the device names them, links resolved inside |root| (openPartitionAt), so none
// leads out of it. What it leads to must be a regular file or a block device (errno ENOTBLK).
int openRawPartition(const char* root, const char* path);

class StoreRoot;

// openRegularFile and openRawPartition of the device path |path| ("/mnt/...") from the kept
// root |root|: one lookup below it, where the two above open the root for it first.
// Not for a forked child (the root may be opened here).
int openRegularBelow(StoreRoot& root, const char* path, int flags, mode_t mode = 0);
int openRawPartitionBelow(StoreRoot& root, const char* path);

}  // namespace android
