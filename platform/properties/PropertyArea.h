// The property area: what a device's property service keeps in shared memory, on the host one
// mapped file, R/dev/.property_serials, shared by every process on the same root. Each
// property has a serial number (a slot picked by a hash of its key; keys that share a slot
// share its serial) that every write through the store bumps after its rename. So a reader
// that kept a value together with the serial it read before reading the value knows, by
// reading memory alone, that the value is still current as far as the store's writes go: a
// write that completed before the read began has bumped the serial. A serial that moved
// means only "read the file again", never a wrong value.
//
// Not seen: a property file edited, renamed or removed by hand, and the area itself replaced
// (its directory recreated); readers that rely on the area look at the files themselves now
// and then for those (see Feature.cpp).
#pragma once

#include <stdint.h>

#include <atomic>
#include <string>

namespace android {
namespace hostprops {

class PropertyArea {
public:
    static constexpr size_t kSlots = 4096;

    // The area of |root| (absolute), mapped once and kept for the life of the process; made,
    // at its full size, when it is missing. With |recheck| the file is looked at again and
    // mapped anew when another file now stands at its name. nullptr when it cannot be had, or
    // when a user who might be hostile could truncate it (see SharedMapping.h).
    static PropertyArea* forRoot(const std::string& root, bool recheck);

    static size_t slotOf(const std::string& key);
    uint32_t serial(size_t slot) const { return mSerials[slot].load(std::memory_order_acquire); }
    // False once the area's file was shrunk under this mapping (SharedMapping.h): a serial read
    // from it then tells nothing, and the reader reads the file. Asked after the serial.
    bool usable() const;
    void bump(size_t slot) { mSerials[slot].fetch_add(1, std::memory_order_release); }

private:
    std::atomic<uint32_t> mSerials[kSlots];
};
static_assert(sizeof(PropertyArea) == PropertyArea::kSlots * 4, "the file's layout");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "shared between processes");

// Bumps |key|'s serial in the area of the current root, after a write of its file.
void bumpPropertySerial(const std::string& key);

}  // namespace hostprops
}  // namespace android
