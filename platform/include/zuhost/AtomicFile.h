// Small files that readers in other processes only ever see whole: the contents are written to
// a temporary dot-file in the same directory, given their mode, and then moved into place. The
// property store, the control queue and the device simulator all write their files this way.
#pragma once

#include <sys/types.h>

#include <string>

namespace android {

enum class PublishResult { Ok, Exists, IoError };

// Publishes |contents| as |dir|/|name| with mode |mode|. |dir| is a folder below the device
// root, reached without a link at any component (<zuhost/DeviceRoot.h> openBelowRoot). With
// |exclusive| an existing file is kept and Exists returned; the check and the publication are one
// step (linkat(2)), so of several writers at once exactly one wins. Otherwise an existing file is
// replaced (renameat(2)). Every step works inside the folder's descriptor. On IoError |error|
// reads "<call> <path> failed: <reason>" and no temporary file is left.
PublishResult publishFile(const std::string& dir, const std::string& name,
                          const std::string& contents, mode_t mode, bool exclusive,
                          std::string* error);

// Replaces the file at |path| (a path with a directory part) as publishFile does; false with
// |error| set.
bool replaceFile(const std::string& path, const std::string& contents, mode_t mode,
                 std::string* error);

// A name for a temporary file that no other thread or process uses at the same time.
std::string uniqueTempName();

}  // namespace android
