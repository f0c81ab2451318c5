#include "BenchSupport.h"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <map>

namespace android {
namespace bench {

namespace {

// Keeps each run's mean real time per iteration while printing the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration) {
                mSeconds[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& seconds() const { return mSeconds; }

private:
    std::map<std::string, double> mSeconds;
};

}  // namespace

BenchRoot::BenchRoot() {
    char dir[] = "/tmp/zudiagnose-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    mPath = dir;
    setenv("ZUDIAGNOSE_ROOT", dir, 1);
}

BenchRoot::~BenchRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
}

int runWithRatios(int argc, char** argv, const std::vector<RatioPair>& pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const RatioPair& pair : pairs) {
        auto measured = reporter.seconds().find(pair.measured);
        auto floor = reporter.seconds().find(pair.floor);
        if (measured == reporter.seconds().end() || floor == reporter.seconds().end()) continue;
        double ratio = pair.higherIsBetter ? floor->second / measured->second
                                           : measured->second / floor->second;
        printf("ratio %s / %s = %.2f", pair.measured.c_str(), pair.floor.c_str(), ratio);
        if (pair.goal > 0) {
            printf(" (goal: %s %.2f)", pair.higherIsBetter ? "at least" : "at most", pair.goal);
        }
        printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
}  // namespace android
