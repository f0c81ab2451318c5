// Shared mappings of files that other processes may shrink. A mapping keeps its inode whatever
// happens to the name, and once the file is shrunk under it, the next touch of a page past the
// new end would kill the process with SIGBUS. So a file is mapped only when no user who might
// be hostile can shrink it, and even then (its owner, root, may still truncate it) every such
// mapping is guarded: a SIGBUS inside it puts private zero pages in its place and marks it
// broken, and the faulting access completes on them. Users check mappingBroken after reading
// through the mapping and, when it is, no longer trust it and fall back to the files, as
// journald does with truncated journal files.
#pragma once

#include <stddef.h>
#include <sys/stat.h>

namespace android {

// True when the file |st| describes may be mapped shared: for writing (and grown) only when it
// is this process's own (its effective uid) and neither its group nor others may write it;
// for reading also when root owns it so. Any thread.
bool safeToMapShared(const struct stat& st, bool forWriting);

// mmap(2) of the first |size| bytes of |fd|, shared, with |protection|, guarded as above;
// MAP_FAILED with errno set when it cannot be mapped or guarded (the table of guarded mappings
// holds 256, and they are never unmapped). Any thread.
void* mapSharedGuarded(int fd, size_t size, int protection);

// True once a guarded mapping made at |base| met a truncated file: what it holds is zeros of
// this process alone from then on. Async-signal-safe, lock-free, any thread.
bool mappingBroken(const void* base);

}  // namespace android
