#include "SharedMapping.h"

#include <unistd.h>

namespace android {

bool safeToMapShared(const struct stat& st, bool forWriting) {
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;  // others may truncate it
    if (st.st_uid == geteuid()) return true;
    // A reader may not own what it reads, and its owner can still truncate it. Root's file is
    // taken: root may kill the reader anyway, so a mapping gives it no new power. Any other
    // owner might be hostile. A mapping for writing is of this process's own file alone: the
    // file is grown and written, and nothing that belongs to another user is.
    return !forWriting && st.st_uid == 0;
}

}  // namespace android
