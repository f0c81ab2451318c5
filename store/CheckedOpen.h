// Opening the store's files so that nothing else is ever read or written through them: the
// diagnose file only as a regular file reached without a link, the raw partition only as a
// regular file or a block device. No open ever blocks (a FIFO at either path opens at once and
// is then refused). Heap-free, so a forked child may use them; every call goes through the
// store's system call seam (StoreSyscalls.h).
#pragma once

#include <errno.h>
#include <sys/types.h>

namespace android {

// The errno of a refused open whose path holds a file of the wrong kind (a FIFO, a socket, a
// device). A directory gives EISDIR and a link at the last component ELOOP, as open(2) does.
constexpr int kWrongKindErrno = EINVAL;

// open(2) of |path| with |flags| (and |mode| when creating) that never follows a link at the
// last component, never blocks and never leaks into a child program; -1 with errno set unless
// a regular file was opened. Links in the directories above are followed as open(2) does.
int openRegularFile(const char* path, int flags, mode_t mode = 0);
// The same inside the directory |dirFd|.
int openRegularFileAt(int dirFd, const char* name, int flags, mode_t mode = 0);

// Opens the raw partition read-write. On a device its path is a by-name link to the block
// device, so this link is followed on purpose; what it leads to must be a regular file or a
// block device (errno ENOTBLK otherwise).
int openRawPartition(const char* path);

}  // namespace android
