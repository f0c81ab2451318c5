// Writing text to a descriptor someone else reads, with a time limit: a caller's pipe that
// nobody reads must not hold the writing thread (a binder thread) for ever.
#pragma once

#include <stddef.h>

#include <chrono>
#include <string>

namespace android {

// Writes |text| to |fd| within |limit|: waits with poll for room, then writes at most PIPE_BUF
// bytes at a time (a write that small never blocks once a pipe or socket has room), so the
// descriptor's own flags, shared with its owner, stay as they are. True when all was written;
// false with errno set (ETIMEDOUT when the limit passed, EPIPE when the reader went) and
// |*written| telling how much got out. Any thread; takes no lock.
bool writeWithin(int fd, const std::string& text, std::chrono::milliseconds limit, size_t* written);

}  // namespace android
