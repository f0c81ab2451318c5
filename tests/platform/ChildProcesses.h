// Runs work in forked child processes, for tests of what several processes do at once.
#pragma once

#include <functional>

namespace android {
namespace testing {

// Forks |count| children; child i runs |work(i)| and exits 0 when it answered true. Returns
// true when every child was started and exited 0. Call only while no other thread runs.
bool runInChildren(int count, const std::function<bool(int)>& work);

}  // namespace testing
}  // namespace android
