// Writing a whole buffer to a descriptor, for host tools and stand-ins that write small files.
#pragma once

#include <string>

namespace android {

// Writes all of |contents| to |fd|, going on after short writes and EINTR. False on any other
// failure, with errno set by write(2) (or 0 when it wrote nothing).
bool writeAll(int fd, const std::string& contents);

}  // namespace android
