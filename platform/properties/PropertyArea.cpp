#include "PropertyArea.h"

#include <diagnose/OpenBeneath.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>

#include <mutex>
#include <vector>

#include "../SharedMapping.h"
#include "PropertyPaths.h"

namespace android {
namespace hostprops {

namespace {

// Beside the property directories, not in one: a mapped file pins its directory, which then
// never reports its removal to the watches of property waiters.
constexpr const char* kAreaPath = "/dev/.property_serials";

struct Mapping {
    std::string root;
    dev_t dev;
    ino_t ino;
    PropertyArea* area;
};

// Every mapping made, never unmapped (readers on other threads may hold one); one per root
// and replacement, so they stay few. Nothing is logged while gLock is held, and it is held
// across fork(2), so a child finds it free.
std::mutex gLock;
std::vector<Mapping>* gMappings = new std::vector<Mapping>();  // guarded by gLock
void lockForFork() { gLock.lock(); }
void unlockAfterFork() { gLock.unlock(); }
[[maybe_unused]] const int gForkHandlers =
    pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork);

// Made where its directory exists; a root without one has no area yet.
// Reached from |root| without a link at any component: a linked R/dev would have the area made
// and grown in another tree.
PropertyArea* mapArea(const std::string& root, struct stat* st) {
    int fd = openBeneath(root.c_str(), kAreaPath, O_RDWR | O_CREAT | O_NONBLOCK, 0644);
    int protection = PROT_READ | PROT_WRITE;
    if (fd < 0 && errno == EACCES) {
        // A reader that may not write the area still reads it.
        fd = openBeneath(root.c_str(), kAreaPath, O_RDONLY | O_NONBLOCK);
        protection = PROT_READ;
    }
    if (fd < 0) return nullptr;
    void* mapped = MAP_FAILED;
    // Only a regular file of one link that no hostile user may truncate is the area (see
    // safeToMapShared: a reader takes root's too); a shorter one is grown with zeros.
    if (fstat(fd, st) == 0 && S_ISREG(st->st_mode) && st->st_nlink == 1 &&
        safeToMapShared(*st, (protection & PROT_WRITE) != 0) &&
        (static_cast<size_t>(st->st_size) >= sizeof(PropertyArea) ||
         ((protection & PROT_WRITE) != 0 && ftruncate(fd, sizeof(PropertyArea)) == 0))) {
        mapped = mapSharedGuarded(fd, sizeof(PropertyArea), protection);
    }
    close(fd);
    return mapped == MAP_FAILED ? nullptr : static_cast<PropertyArea*>(mapped);
}

}  // namespace

PropertyArea* PropertyArea::forRoot(const std::string& root, bool recheck) {
    if (root.empty() || root[0] != '/') return nullptr;
    std::lock_guard<std::mutex> lock(gLock);
    Mapping* known = nullptr;
    for (Mapping& mapping : *gMappings) {
        if (mapping.root == root) known = &mapping;
    }
    std::string path = root + kAreaPath;
    // A mapping whose file was shrunk under it holds zeros of this process alone: the area is
    // looked at and mapped anew.
    if (known != nullptr && mappingBroken(known->area)) known = nullptr;
    if (known != nullptr && !recheck) return known->area;
    struct stat st;
    if (known != nullptr && lstat(path.c_str(), &st) == 0 && st.st_dev == known->dev &&
        st.st_ino == known->ino) {
        return known->area;
    }
    PropertyArea* area = mapArea(root, &st);
    if (area == nullptr) return nullptr;
    gMappings->push_back({root, st.st_dev, st.st_ino, area});
    return area;
}

bool PropertyArea::usable() const { return !mappingBroken(this); }

size_t PropertyArea::slotOf(const std::string& key) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : key) hash = (hash ^ c) * 16777619u;
    return hash % kSlots;
}

void bumpPropertySerial(const std::string& key) {
    // The area lives beside the volatile directory, which a write of a persistent key has not
    // made.
    if (ensureDeviceDir(kVolatileDir).empty()) return;
    if (PropertyArea* area = PropertyArea::forRoot(deviceRoot(), false)) {
        area->bump(PropertyArea::slotOf(key));
    }
}

}  // namespace hostprops
}  // namespace android
