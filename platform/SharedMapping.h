// Which files a process may map shared. A mapping keeps its inode whatever happens to the name,
// and once the file is shrunk under it, the next touch of a page past the new end kills the
// process with SIGBUS. So a file is mapped only when no user who might be hostile can shrink it.
#pragma once

#include <sys/stat.h>

namespace android {

// True when the file |st| describes may be mapped shared: for writing (and grown) only when it
// is this process's own (its effective uid) and neither its group nor others may write it;
// for reading also when root owns it so. Any thread.
bool safeToMapShared(const struct stat& st, bool forWriting);

}  // namespace android
