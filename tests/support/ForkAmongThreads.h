// Whether a child forked while other threads of the process allocate may hang: this toolchain's
// AddressSanitizer allocator takes no lock around fork(2), so a child forked while another
// thread is inside malloc can wait forever in its own first malloc, whatever the code under
// test does. The normal and ThreadSanitizer builds run the tests that fork among such threads.
#pragma once

namespace android {
namespace testing {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kForkAmongAllocatingThreadsMayHang = true;
#else
constexpr bool kForkAmongAllocatingThreadsMayHang = false;
#endif

constexpr const char* kForkAmongAllocatingThreadsSkip =
    "AddressSanitizer's allocator is not fork-safe with threads allocating";

}  // namespace testing
}  // namespace android
