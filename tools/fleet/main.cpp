// zudiagnose-fleet: writes a synthetic fleet of diagnose images (see FleetPhone.h and
// FleetFiles.h), the same for the same seed on every machine, for trying export and report at
// the scale of a test lab or a maker's field data.
#include <android-base/parseint.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "FleetFiles.h"
#include "cli/CommandLine.h"

namespace {

constexpr char kUsage[] =
    "Usage: zudiagnose-fleet [--seed N] [-j JOBS] COUNT DIR\n"
    "Writes COUNT diagnose images as phones of a fleet leave them into DIR (made when\n"
    "missing): DIR/phone-000001 ..., a raw mirror DIR/phone-NNNNNN.reserve2 beside some, and\n"
    "DIR/images.list naming them for 'zudiagnose export --images-from'. Builds with upgrades\n"
    "between pulls, the boot-time types on every phone, the other types with a long tail,\n"
    "descriptions some long and some not UTF-8, times over weeks, some mirrors behind their\n"
    "file. The same SEED (default 1) gives the same files; unused records are holes.\n"
    "  --seed N   the fleet's seed, 0 to 18446744073709551615\n"
    "  -j JOBS    threads that write (default: the cores)\n";

enum { kHelpOption, kSeedOption, kJobsOption };

// The result becomes the exit status of main.
int usageError(const std::string& message) {
    return zucli::usageError({"zudiagnose-fleet"}, message);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<zucli::Option> table = {
        zucli::helpOption(kHelpOption),
        {kSeedOption, "seed", 0, "a number"},
        {kJobsOption, "jobs", 'j', "a number"},
    };
    zucli::ParsedLine line;
    std::string error;
    if (!zucli::parseCommandLine(zucli::argumentsOf(argc, argv), table,
                                 zucli::Operands::kAmongOptions, &line, &error)) {
        return usageError(error);
    }
    uint64_t seed = 1;
    // hardware_concurrency() may return 0 when the number is unknown, and a job count of 0 is
    // refused below.
    uint64_t jobs = std::max(1u, std::thread::hardware_concurrency());
    for (const zucli::ParsedOption& option : line.options) {
        // Answered before the operands are checked, so --help works without COUNT and DIR.
        if (option.id == kHelpOption) {
            fputs(kUsage, stdout);
            return 0;
        }
        // With help handled, the two ids left make this choice complete; another option would need
        // its own case, or its value would go to jobs.
        uint64_t* value = option.id == kSeedOption ? &seed : &jobs;
        // No maximum is passed, so the seed may use all 64 bits; the narrower range of jobs is
        // checked after the loop.
        if (!android::base::ParseUint(option.value, value)) {
            return usageError("not a number: '" + option.value + "'");
        }
    }
    uint64_t count = 0;
    if (line.operands.size() != 2) return usageError("takes COUNT and DIR");
    // The limit is inclusive and matches the six digits of the phone names: 999999 passes, 1000000
    // does not. Zero parses as a number, so it is refused separately.
    if (!android::base::ParseUint(line.operands[0], &count, uint64_t(999999)) || count == 0) {
        return usageError("COUNT is 1 to 999999, not '" + line.operands[0] + "'");
    }
    // Checked at 64 bits, before the cast to unsigned below: 4294967297 would turn into 1 there
    // and pass unnoticed.
    if (jobs == 0 || jobs > 256) return usageError("JOBS is 1 to 256");
    zufleet::FleetSummary summary;
    if (!zufleet::writeFleet(seed, uint32_t(count), line.operands[1], unsigned(jobs), &summary,
                             &error)) {
        // writeFleet sets the summary on success alone, so nothing of it is printed here.
        fprintf(stderr, "zudiagnose-fleet: %s\n", error.c_str());
        return 1;
    }
    printf("fleet: %llu phones in '%s' (%llu reports, %u mirrors, %u of them behind)\n",
           (unsigned long long)count, line.operands[1].c_str(), (unsigned long long)summary.reports,
           summary.mirrors, summary.mirrorsBehind);
    return 0;
}
