// Shared pieces of the benchmarks: a temporary device root, and a main that prints, after the
// usual table, each measured operation's time as a ratio to its floor from the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace android {
namespace bench {

// A fresh device root (ZUDIAGNOSE_ROOT) for the whole program, removed when it goes.
class BenchRoot {
public:
    BenchRoot();
    ~BenchRoot();
    BenchRoot(const BenchRoot&) = delete;
    BenchRoot& operator=(const BenchRoot&) = delete;
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

struct RatioPair {
    std::string measured;  // benchmark name, as printed
    std::string floor;     // the floor's benchmark name
    double goal;           // the ratio aimed at, shown beside the result (0: none)
    bool higherIsBetter;   // for throughput pairs: measured rate over floor rate
};

// Runs the registered benchmarks and then prints "ratio <measured>/<floor> = X" lines, one per
// pair whose two benchmarks ran. Returns the process's exit status.
int runWithRatios(int argc, char** argv, const std::vector<RatioPair>& pairs);

}  // namespace bench
}  // namespace android
