// Small files that readers in other processes only ever see whole: a value is written to a
// temporary dot-file in the same directory and then moved into place.
#pragma once

#include <optional>
#include <string>

namespace android {
namespace hostprops {

enum class PublishResult { Ok, Exists, IoError };

// Publishes |contents| as |dir|/|name|. With |exclusive| an existing file is kept and Exists
// returned; the check and the publication are one step (link(2)), so of several writers at
// once exactly one wins. Otherwise an existing file is replaced (rename(2)).
PublishResult publishFile(const std::string& dir, const std::string& name,
                          const std::string& contents, bool exclusive);

// Reads at most |limit| bytes of the regular file |path|. nullopt when it does not exist or
// cannot be read (an error is logged for anything but a missing file). Never blocks on a FIFO.
std::optional<std::string> readSmallFile(const std::string& path, size_t limit);

// A name for a temporary file that no other thread or process uses at the same time.
std::string uniqueTempName();

}  // namespace hostprops
}  // namespace android
