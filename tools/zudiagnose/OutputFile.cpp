/*
 * Replaces a file in one step by filling a temporary file in the same directory and renaming it
 * over the target, so a reader sees either the old contents or the new.
 */
#include "OutputFile.h"

#include <android-base/file.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace zudiagnose {

bool replaceFile(const std::string& path, const std::string& contents, std::string* error) {
    std::string pattern = path + ".XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable, NUL-terminated buffer.
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    android::base::unique_fd fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (fd < 0) {
        *error = "cannot write '" + path + "': " + strerror(errno);
        return false;
    }
    // umask can only be read by setting it, so it is put back at once. mkostemp creates the file
    // with mode 0600; with a umask of 022 the fchmod below makes it 0644.
    mode_t mask = umask(0);
    umask(mask);
    // fsync comes before the rename, so that the name does not pass to contents that have not
    // reached the disk.
    bool written = fchmod(fd, 0666 & ~mask) == 0 && android::base::WriteStringToFd(contents, fd) &&
                   fsync(fd) == 0;
    // Saved before unlink can overwrite errno; if the write succeeded and the rename failed, the
    // rename's errno is taken instead.
    int writeErrno = errno;
    if (!written || rename(temporary.data(), path.c_str()) != 0) {
        if (written) writeErrno = errno;
        unlink(temporary.data());
        *error = "cannot write '" + path + "': " + strerror(writeErrno);
        return false;
    }
    return true;
}

}  // namespace zudiagnose
