// One phone of a synthetic fleet: its diagnose image as the service leaves it after weeks of
// use, made by the service's own record update and version rollover from a history drawn
// from a seed. A fleet has a few builds with upgrades between pulls; every phone boots many
// times (the boot-time types on each), and reports issues of the other types with a long
// tail (a few types common, most rare, a few phones with very many); descriptions come from a
// vocabulary of real-looking texts, some longer than a record keeps and some not UTF-8; some
// phones have a mirror, some of those behind their file.
#pragma once

#include <IssueStorageItem.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace zufleet {

struct FleetPhone {
    std::string name;          // "phone-000042"
    android::DiagImage image;  // the diagnose file
    bool hasMirror = false;
    bool mirrorBehind = false;  // the mirror misses the last reports
    android::DiagImage mirror;  // the raw partition's first 232928 bytes
    uint64_t reports = 0;       // how many reports the history held
};

// The builds a fleet goes through, oldest first.
extern const char* const kFleetBuilds[4];

// The fleet of one seed: which issue types are common in it, and its phones.
class FleetModel {
public:
    // Sets the process's log level to warnings: the service's record update, which makes the
    // phones, logs a line for every report.
    explicit FleetModel(uint64_t seed);

    // Makes phone |index| (0 onwards): the same for the same seed and index, whatever else is
    // made before or beside it. Can be called from several threads at once.
    void makePhone(uint32_t index, FleetPhone* phone) const;

private:
    int32_t drawType(uint64_t draw) const;

    uint64_t mSeed;               // immutable
    std::vector<int32_t> mTypes;  // immutable: the types that are not boot-time, commonest first
    std::vector<double> mCumulative;  // immutable: their Zipf weights (s = 1.2), summed to 1
};

}  // namespace zufleet
