// getBoolFeature over the host property store, without a system call in the common case.
//
// Each thread keeps, per feature number, the answer, the serial of the property's slot in the
// root's property area read before the value (properties/PropertyArea.h) and the root it
// belongs to; while the serial stands and the root is the same, the answer is current for
// every write made through the store, in any process, and is given from memory. A property
// file changed by hand (the store's writers always bump the serial) is caught by reading the
// property the full way at least every kHandEditCheck, and at once when the serial moves.

#include <cutils/properties.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zuf/feature.h>
#include <zuhost/DeviceRoot.h>

#include <string>

#include "properties/PropertyArea.h"

namespace {

using android::hostprops::PropertyArea;

constexpr long long kHandEditCheckNs = 50LL * 1000 * 1000;  // kHandEditCheck: 50 ms
constexpr int kCachedFeatures = 4;

struct CachedFeature {
    int id = 0;
    bool valid = false;
    bool on = false;
    std::string key;   // built once: "persist.vendor.zuf.feature.<id>"
    std::string root;  // ZUDIAGNOSE_ROOT as it was when the answer was read
    PropertyArea* area = nullptr;
    size_t slot = 0;
    uint32_t serial = 0;
    long long checkBy = 0;  // CLOCK_MONOTONIC_COARSE ns; read the full way after this
};

// Per thread, so no lock is taken (and none can be left held in a forked child).
thread_local CachedFeature tFeatures[kCachedFeatures];

long long coarseNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);  // from the vDSO: no system call
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

CachedFeature& entryFor(int id) {
    for (CachedFeature& entry : tFeatures) {
        if (entry.id == id && !entry.key.empty()) return entry;
    }
    // A small table: the service asks one number; others take the last place in turn.
    CachedFeature& entry = tFeatures[static_cast<unsigned>(id) % kCachedFeatures];
    entry = CachedFeature();
    entry.id = id;
    char key[PROPERTY_KEY_MAX + 16];
    snprintf(key, sizeof(key), "persist.vendor.zuf.feature.%d", id);
    entry.key = key;
    entry.slot = PropertyArea::slotOf(entry.key);
    return entry;
}

bool readAfresh(CachedFeature& entry, const char* configuredRoot) {
    // Only an absolute root set in the environment is told apart by its text alone.
    bool cacheable = configuredRoot != nullptr && configuredRoot[0] == '/';
    entry.valid = false;
    entry.area = cacheable ? PropertyArea::forRoot(android::deviceRoot(), true) : nullptr;
    if (entry.area != nullptr) entry.serial = entry.area->serial(entry.slot);
    if (entry.area != nullptr && !entry.area->usable()) entry.area = nullptr;
    char value[PROPERTY_VALUE_MAX];
    property_get(entry.key.c_str(), value, "0");
    entry.on = strcmp(value, "1") == 0;
    if (entry.area != nullptr) {
        entry.root = configuredRoot;
        entry.checkBy = coarseNow() + kHandEditCheckNs;
        entry.valid = true;
    }
    return entry.on;
}

}  // namespace

int getBoolFeature(int id) {
    CachedFeature& entry = entryFor(id);
    const char* root = getenv("ZUDIAGNOSE_ROOT");
    if (entry.valid && root != nullptr && entry.root == root &&
        entry.area->serial(entry.slot) == entry.serial && entry.area->usable() &&
        coarseNow() < entry.checkBy) {
        return entry.on;
    }
    return readAfresh(entry, root);
}
