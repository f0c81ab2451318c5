// The size of each ring of the host log store, taken as logd takes it.
#pragma once

#include <stddef.h>

#include <string>

namespace android {

// logd's bounds on a buffer's size, and the size a buffer has when nothing says otherwise.
constexpr size_t kLogBufferSizeMin = 64 * 1024;
constexpr size_t kLogBufferSizeMax = 256 * 1024 * 1024;
constexpr size_t kLogBufferSizeDefault = 1024 * 1024;

// |text| as logd reads a size property: decimal bytes, optionally followed by one K or M
// (either case) for KiB or MiB. 0 when it is anything else or outside logd's bounds.
size_t parseLogBufferSize(const std::string& text);

// The ring size of |buffer| ("main", ...): "persist.logd.size.<buffer>", else
// "persist.logd.size", else kLogBufferSizeDefault; a value that is not a size logd takes
// counts as unset, as logd does. Reads the property store: call it rarely, never while logging.
size_t logBufferSize(const std::string& buffer);

}  // namespace android
