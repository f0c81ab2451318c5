// Writing a synthetic fleet to a folder as a lab's pulls would lie there: one image file per
// phone, "phone-000001" and so on, its raw mirror beside it as "phone-000001.reserve2" where it
// has one (1 MiB, as the partition is), and "images.list" naming each image (and after a tab
// its mirror) for zudiagnose export --images-from. Records that hold nothing are left as holes,
// so a phone takes a few blocks of the disk.
#pragma once

#include <stdint.h>

#include <string>

namespace zufleet {

struct FleetSummary {
    uint64_t reports = 0;
    uint32_t mirrors = 0;
    uint32_t mirrorsBehind = 0;
};

// Writes phones 0 to |count| - 1 of the fleet of |seed| into |dir| (made when missing) with
// |jobs| threads; the files are the same for any |jobs|. False with |error| naming the file
// that could not be written.
bool writeFleet(uint64_t seed, uint32_t count, const std::string& dir, unsigned jobs,
                FleetSummary* summary, std::string* error);

}  // namespace zufleet
