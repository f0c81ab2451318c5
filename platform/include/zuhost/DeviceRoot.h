// The device root: on the host every absolute device path lives under one directory R, which
// stands for the device's "/". On a device R is empty and paths are used as they are.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <string>

namespace android {

// R: the environment variable ZUDIAGNOSE_ROOT when set and not empty, else
// ${XDG_STATE_HOME:-$HOME/.local/state}/zudiagnose/device, always made absolute (absoluteRoot),
// so every device path joined into a shell command line begins with "/" and no root such as
// "a=b" can read as something else. Read afresh at every call, so a program's --root (which
// sets ZUDIAGNOSE_ROOT) and each test's own root take effect at once.
std::string deviceRoot();

// |root| made absolute: unchanged when it begins with "/" (or is empty); else the real path of
// the existing directory, or, when it does not exist yet, the working directory joined with it.
std::string absoluteRoot(const std::string& root);

// R joined with the absolute device path |path| ("/data" -> "R/data").
std::string devicePath(const char* path);

// open(2) of the host path |path| (R joined to a device path), reached from R without following
// a link at any component below it (<diagnose/OpenBeneath.h>): ELOOP for a link, EXDEV when
// |path| is not below R. O_CLOEXEC always. With |followLastLink| a link at the last component
// is followed (a reader's choice: a link there leads a read elsewhere, never a change).
int openBelowRoot(const std::string& path, int flags, mode_t mode = 0, bool followLastLink = false);
// The folder of |path| opened so (O_RDONLY | O_DIRECTORY), for work inside it; |*leaf| is the
// last component.
int openFolderBelowRoot(const std::string& path, std::string* leaf);
// unlinkat(2) of |path|'s last component inside its folder, opened so.
int unlinkBelowRoot(const std::string& path);
// fdopendir(3) of |path| opened so; null with errno set.
DIR* openDirBelowRoot(const std::string& path);
// Makes the folder |path| and the missing ones between R and it (|mode|), each made and
// entered without following a link, and opens it (O_RDONLY | O_DIRECTORY). R itself must
// exist. -1 with errno set (ENOTDIR where a non-folder stands, ELOOP at a link) and, when given,
// |*failed| the host path of the component that failed.
int makeFolderBelowRoot(const std::string& path, mode_t mode, std::string* failed = nullptr);
// The same below the root |root| instead of R.
int makeFolderBeneath(const std::string& root, const std::string& path, mode_t mode,
                      std::string* failed = nullptr);

}  // namespace android
