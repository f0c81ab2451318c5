#include "SharedMapping.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace android {

namespace {

struct GuardedMapping {
    std::atomic<uintptr_t> base{0};
    std::atomic<size_t> length{0};  // whole pages
    std::atomic<bool> broken{false};
};

// Never emptied: mappings are never unmapped, and the handler reads the table without a lock.
// A slot is claimed, then filled; its base, stored last, tells a filled one (0: not yet).
constexpr size_t kMaxGuarded = 256;
GuardedMapping gGuarded[kMaxGuarded];
std::atomic<size_t> gClaimed{0};

size_t claimedSlots() { return std::min(gClaimed.load(std::memory_order_acquire), kMaxGuarded); }

struct sigaction gPrevious;
pthread_once_t gInstalled = PTHREAD_ONCE_INIT;
bool gInstallFailed = false;

// A SIGBUS of a guarded mapping (its file was shrunk under it): private zero pages take the
// mapping's place, so the access that faulted completes when the handler returns. Any other
// SIGBUS goes where it went before, and a default one still ends the process.
void onSigbus(int signal, siginfo_t* info, void* context) {
    uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (size_t i = 0, count = claimedSlots(); i < count; ++i) {
        GuardedMapping& mapping = gGuarded[i];
        uintptr_t base = mapping.base.load(std::memory_order_acquire);
        if (base == 0) continue;
        size_t length = mapping.length.load(std::memory_order_relaxed);
        if (address < base || address - base >= length) continue;
        int saved = errno;
        void* replaced = mmap(reinterpret_cast<void*>(base), length, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        errno = saved;
        if (replaced == MAP_FAILED) break;
        mapping.broken.store(true, std::memory_order_release);
        return;
    }
    if ((gPrevious.sa_flags & SA_SIGINFO) != 0 && gPrevious.sa_sigaction != nullptr) {
        gPrevious.sa_sigaction(signal, info, context);
    } else if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
        gPrevious.sa_handler(signal);
    } else {
        // The fault repeats on return and ends the process as it would have.
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigaction(SIGBUS, &fallback, nullptr);
    }
}

void installHandler() {
    struct sigaction action = {};
    action.sa_sigaction = onSigbus;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    gInstallFailed = sigaction(SIGBUS, &action, &gPrevious) != 0;
}

size_t pageRounded(size_t size) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

}  // namespace

bool safeToMapShared(const struct stat& st, bool forWriting) {
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;  // others may truncate it
    if (st.st_uid == geteuid()) return true;
    // A reader may not own what it reads, and its owner can still truncate it. Root's file is
    // taken: root may kill the reader anyway, so a mapping gives it no new power. Any other
    // owner might be hostile. A mapping for writing is of this process's own file alone: the
    // file is grown and written, and nothing that belongs to another user is.
    return !forWriting && st.st_uid == 0;
}

void* mapSharedGuarded(int fd, size_t size, int protection) {
    pthread_once(&gInstalled, installHandler);
    if (gInstallFailed) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    // Nothing touches the mapping before it is guarded: it is handed out only then.
    void* mapped = mmap(nullptr, size, protection, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) return MAP_FAILED;
    size_t slot = gClaimed.fetch_add(1);
    if (slot >= kMaxGuarded) {
        munmap(mapped, size);
        errno = ENOMEM;
        return MAP_FAILED;
    }
    gGuarded[slot].length.store(pageRounded(size), std::memory_order_relaxed);
    gGuarded[slot].base.store(reinterpret_cast<uintptr_t>(mapped), std::memory_order_release);
    return mapped;
}

bool mappingBroken(const void* base) {
    uintptr_t address = reinterpret_cast<uintptr_t>(base);
    for (size_t i = 0, count = claimedSlots(); i < count; ++i) {
        if (gGuarded[i].base.load(std::memory_order_acquire) == address) {
            return gGuarded[i].broken.load(std::memory_order_acquire);
        }
    }
    return false;
}

}  // namespace android
