// The log tree below the log root, reached only through descriptors, so that no link placed in
// it ever leads a capture outside it.
//
// The directory above the log root (/data) belongs to the device and is opened by its path,
// following links as the device's own layout may. From the log root down nothing is followed:
// the log root and each type's directory are opened with O_DIRECTORY | O_NOFOLLOW relative to
// the directory above; log files are renamed with renameat and their modes set with fchmod on
// a descriptor opened with O_NOFOLLOW. An entry that is not the tree's own (a symbolic link, a
// FIFO, socket or device node, or a regular file with a second hard link, which may be a file
// elsewhere) is removed where a log file or a directory belongs: the entry itself, never what
// it leads to.
#pragma once

#include <android-base/unique_fd.h>

#include <string>

namespace android {

// The directory |name| in |parentFd| (|hostPath| names it in messages). With |create|, as
// rotate_logs makes sure its directories exist: an existing directory is opened as it is;
// otherwise "does not exist, create it", then it is made with mode 0770. Without, it is only
// opened. An invalid descriptor, with errno set, when there is no directory to work in.
android::base::unique_fd openLogDirectory(const char* operation, int parentFd,
                                          const std::string& name, const std::string& hostPath,
                                          bool create);

// The log root, the device path |logRoot|, opened or made as by openLogDirectory.
android::base::unique_fd openLogRoot(const char* operation, const char* logRoot, bool create);

// The directory of |type| below the log root |logRoot|, "<log root>/<type>", whose device path
// goes into |dir| (cut to |dirSize| less one, NUL-terminated): the log root, then the type's
// directory, each opened or made as by openLogDirectory. Invalid, with errno set, when either
// cannot be opened.
android::base::unique_fd openTypeDirectory(const char* operation, const char* logRoot, int type,
                                           bool create, char* dir, size_t dirSize);

// Removes the entry |name| of |dirFd| with a warning when it is not the tree's own (see above).
// A regular file of its own, a directory or nothing is left as it is.
void removeForeignEntry(const char* operation, int dirFd, const std::string& name,
                        const std::string& hostPath);

// Gives the log file (or directory) |name| of |dirFd| mode 0770 on a descriptor; a foreign
// entry is removed first. Warns "can not chmod" when there is nothing of its own to change.
void setLogMode(const char* operation, int dirFd, const std::string& name,
                const std::string& hostPath);

// Makes |name| in |dirFd| a regular file of its own, mode 0770, ready for a command line's
// redirection to write; a foreign entry is removed first. False with errno set when it cannot.
bool prepareLogFile(const char* operation, int dirFd, const std::string& name,
                    const std::string& hostPath);

}  // namespace android
