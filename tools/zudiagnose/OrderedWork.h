// Work on a long list by several threads whose results are taken in the list's order, with a
// bounded number in flight: zudiagnose export decodes images on |jobs| threads while its own
// thread writes them out one after another, so the output is the same for any number of
// threads and memory does not grow with the list.
#pragma once

#include <stddef.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zudiagnose {

// How many results may wait to be taken, per thread: enough that one thread the scheduler puts
// off for a few milliseconds does not stop the others (on a busy host four were too few).
constexpr size_t kResultsPerJob = 64;

// Calls |make|(i, &slot) for every i below |count| (on |jobs| threads besides the caller's
// when |jobs| > 1, else on the caller's) and |take|(i, &slot) on the calling thread for i in
// order. A slot is reused once taken, and there are at most |jobs| * kResultsPerJob of them.
// When |take| returns false nothing more is taken and the threads end; returns how many were
// taken. |make| must be safe to call from several threads at once.
template <typename Slot>
size_t runInOrder(size_t count, unsigned jobs, const std::function<void(size_t, Slot*)>& make,
                  const std::function<bool(size_t, Slot*)>& take) {
    if (jobs <= 1) {
        Slot slot;
        for (size_t i = 0; i < count; ++i) {
            make(i, &slot);
            if (!take(i, &slot)) return i + 1;
        }
        return count;
    }
    const size_t window = jobs * kResultsPerJob;
    std::vector<Slot> slots(window);
    std::vector<char> ready(window, 0);  // guarded by lock
    std::mutex lock;
    std::condition_variable madeOne, tookOne;
    size_t nextToMake = 0, taken = 0;  // guarded by lock
    bool stop = false;                 // guarded by lock
    bool takerWaits = false;           // guarded by lock: the caller waits for slot |taken|
    auto work = [&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            tookOne.wait(
                hold, [&] { return stop || nextToMake == count || nextToMake < taken + window; });
            if (stop || nextToMake == count) return;
            size_t i = nextToMake++;
            hold.unlock();
            make(i, &slots[i % window]);
            hold.lock();
            ready[i % window] = 1;
            // Only the one result the caller waits for wakes it: results ready out of order
            // would wake it for nothing, one switch of threads each.
            if (takerWaits && i == taken) madeOne.notify_one();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < jobs; ++j) threads.emplace_back(work);
    size_t i = 0;
    for (; i < count; ++i) {
        {
            std::unique_lock<std::mutex> hold(lock);
            takerWaits = true;
            madeOne.wait(hold, [&] { return ready[i % window] != 0; });
            takerWaits = false;
        }
        bool more = take(i, &slots[i % window]);
        std::lock_guard<std::mutex> hold(lock);
        ready[i % window] = 0;
        // A maker waits only while the window is full, for the slot this take frees.
        if (nextToMake == taken + window) tookOne.notify_all();
        ++taken;
        if (!more) {
            stop = true;
            tookOne.notify_all();
            ++i;
            break;
        }
    }
    for (std::thread& thread : threads) thread.join();
    return i;
}

}  // namespace zudiagnose
