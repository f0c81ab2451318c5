// export_bench: zudiagnose export, report and a ClickHouse load of a generated fleet, the real
// programs as a lab runs them, each against what it cannot beat, in the same run:
//   - JSON Lines on one thread against the floor of reading every image and writing as many
//     bytes as the export wrote (goal: at most 5 times the floor);
//   - SQLite on one thread against the floor of reading the images and writing the database's
//     bytes (goal: at most 10 times);
//   - JSON Lines with -j 4 against -j 1 (goal: at least 3 times the rate), byte for byte the same;
//   - the report of the database (goal: under 5 s and a page under 2 MB);
//   - with clickhouse-server installed: the README's load of the lines, the three questions
//     (goal: each under 1 s) and the compressed bytes per phone.
// --phones=N sets the fleet's size (default 1000, as make test runs it; 100000 for figures) and
// --fleet-dir=DIR where the fleet is written (default a tmpfs root; 100,000 phones take about
// 11 GB, so give a folder on a disk). The peak memory of each kind of run is printed.
#include <android-base/file.h>
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ClickHouseServer.h"
#include "FleetFiles.h"

namespace {

using android::testing::ClickHouseServer;

uint32_t gPhones = 1000;
std::string gDir;  // the fleet and the outputs

std::string fleetList() { return gDir + "/fleet/images.list"; }
std::string jsonl(int jobs) { return gDir + "/fleet-j" + std::to_string(jobs) + ".jsonl"; }
std::string database() { return gDir + "/fleet.db"; }

// The highest peak memory of each kind of run ("export -j 1", "report", ...), in kilobytes.
std::map<std::string, long> gPeakKb;

// Runs |argv| to its end with its output in |dir|/program.out and .err; its exit status, or -1.
// Its peak memory counts for |kind| when given.
int run(const std::vector<std::string>& argv, const std::string& kind = "") {
    pid_t child = fork();
    if (child == 0) {
        int out = open((gDir + "/program.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open((gDir + "/program.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(126);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        std::vector<char*> words;
        for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
        words.push_back(nullptr);
        execv(words[0], words.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return -1;
    if (!kind.empty()) gPeakKb[kind] = std::max(gPeakKb[kind], usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool exportFleet(const std::vector<std::string>& options, const std::string& output) {
    std::vector<std::string> argv = {ZUDIAGNOSE_BIN, "export"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {output, "--images-from", fleetList()});
    std::string kind = "export";
    for (const std::string& option : options) kind += " " + option;
    if (run(argv, kind) == 0) return true;
    std::string err;
    android::base::ReadFileToString(gDir + "/program.err", &err);
    fprintf(stderr, "export failed: %s", err.c_str());
    return false;
}

off_t sizeOf(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// What every export does at least: every image read whole, and |output|'s bytes read and
// written as a copy.
bool floorOf(const std::string& output) {
    static std::vector<char> buffer(1 << 20);
    for (uint32_t i = 1; i <= gPhones; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "/fleet/phone-%06u", i);
        android::base::unique_fd fd(open((gDir + name).c_str(), O_RDONLY | O_CLOEXEC));
        if (fd < 0 || read(fd, buffer.data(), 232928) != 232928) return false;
    }
    android::base::unique_fd in(open(output.c_str(), O_RDONLY | O_CLOEXEC));
    android::base::unique_fd out(
        open((gDir + "/floor.copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (in < 0 || out < 0) return false;
    for (ssize_t n; (n = read(in, buffer.data(), buffer.size())) > 0;) {
        if (!android::base::WriteFully(out, buffer.data(), size_t(n))) return false;
    }
    return fsync(out) == 0;
}

void BM_ExportJsonLines(benchmark::State& state) {
    const int jobs = int(state.range(0));
    for (auto _ : state) {
        if (!exportFleet({"--format", "jsonl", "-j", std::to_string(jobs)}, jsonl(jobs))) {
            state.SkipWithError("export failed");
        }
    }
    state.counters["images/s"] =
        benchmark::Counter(double(gPhones), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ExportJsonLines)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_FloorJsonLines(benchmark::State& state) {
    if (sizeOf(jsonl(1)) < 0) exportFleet({"--format", "jsonl"}, jsonl(1));
    for (auto _ : state) {
        if (!floorOf(jsonl(1))) state.SkipWithError("the floor could not read or write");
    }
}
BENCHMARK(BM_FloorJsonLines)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ExportSqlite(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        unlink(database().c_str());
        state.ResumeTiming();
        if (!exportFleet({}, database())) state.SkipWithError("export failed");
    }
}
BENCHMARK(BM_ExportSqlite)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FloorSqlite(benchmark::State& state) {
    if (sizeOf(database()) < 0) exportFleet({}, database());
    for (auto _ : state) {
        if (!floorOf(database())) state.SkipWithError("the floor could not read or write");
    }
}
BENCHMARK(BM_FloorSqlite)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Report(benchmark::State& state) {
    if (sizeOf(database()) < 0) exportFleet({}, database());
    const std::string page = gDir + "/fleet.html";
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (run({ZUDIAGNOSE_BIN, "report", "-o", page, database()}, "report") != 0) {
            state.SkipWithError("report failed");
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    android::bench::recordRatio("report seconds / 5 s", seconds / 5, 1, false);
    android::bench::recordRatio("report page bytes / 2 MB", double(sizeOf(page)) / (2 << 20), 1,
                                false);
}
BENCHMARK(BM_Report)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// One load per run (a table loaded twice holds every row twice), then the questions.
void BM_ClickHouse(benchmark::State& state) {
    static ClickHouseServer server;
    if (!server.installed()) {
        state.SkipWithError("no clickhouse-server and clickhouse-client in PATH");
        return;
    }
    if (sizeOf(jsonl(1)) < 0) exportFleet({"--format", "jsonl"}, jsonl(1));
    std::string error;
    if (!server.start(gDir + "/clickhouse") || !server.createTables(&error)) {
        state.SkipWithError(("clickhouse-server did not start: " + error).c_str());
        return;
    }
    double loadSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!server.load(jsonl(1), &error)) state.SkipWithError(error.c_str());
        loadSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    printf("ClickHouse load of %u phones: %.1f s\n", gPhones, loadSeconds);
    const std::vector<std::string> questions = android::testing::fleetQuestions();
    for (size_t i = 0; i < questions.size(); ++i) {
        std::string query = questions[i];
        query.pop_back();
        // The best of three: the first also reads the columns from the disk.
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            auto start = std::chrono::steady_clock::now();
            android::testing::ProgramRun answered =
                server.client({"--format", "TabSeparated", "--query", query});
            double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (answered.exitCode != 0) state.SkipWithError(answered.err.c_str());
            best = std::min(best, seconds);
        }
        android::bench::recordRatio(
            "ClickHouse question " + std::to_string(i + 1) + " seconds / 1 s", best, 1, false);
    }
    android::testing::ProgramRun sizes = server.client(
        {"--format", "TabSeparated", "--query",
         "SELECT table, sum(rows), sum(data_compressed_bytes), sum(data_uncompressed_bytes) "
         "FROM system.parts WHERE active AND database = 'default' GROUP BY table ORDER BY table"});
    uint64_t compressed = 0;
    for (const auto& row : android::testing::tsvRows(sizes.out)) {
        if (row.size() < 4) continue;
        printf("ClickHouse table %s: %s rows, %s bytes compressed, %s uncompressed\n",
               row[0].c_str(), row[1].c_str(), row[2].c_str(), row[3].c_str());
        compressed += strtoull(row[2].c_str(), nullptr, 10);
    }
    printf("ClickHouse compressed bytes per phone: %.0f\n", double(compressed) / gPhones);
    server.stop();
}
BENCHMARK(BM_ClickHouse)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The timed work was done: every image's row, the same lines for any number of threads.
bool checkOutputs() {
    std::string one, four;
    bool same = android::base::ReadFileToString(jsonl(1), &one) &&
                android::base::ReadFileToString(jsonl(4), &four) && one == four;
    size_t images = 0;
    for (size_t at = one.find("{\"table\":\"images\""); at != std::string::npos;
         at = one.find("\n{\"table\":\"images\"", at + 1)) {
        ++images;
    }
    printf("JSON Lines of -j 1 and -j 4: %s; %zu image lines of %u phones: %s\n",
           same ? "the same bytes" : "DIFFERENT", images, gPhones,
           images == gPhones ? "ok" : "WRONG");
    for (const auto& [kind, kb] : gPeakKb) {
        printf("peak memory of %s: %.1f MB\n", kind.c_str(), kb / 1024.0);
    }
    return same && images == gPhones;
}

// Takes this program's own options out of the command line.
void takeOptions(int* argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (strncmp(argv[i], "--phones=", 9) == 0) {
            gPhones = uint32_t(strtoul(argv[i] + 9, nullptr, 10));
        } else if (strncmp(argv[i], "--fleet-dir=", 12) == 0) {
            gDir = argv[i] + 12;
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
}

}  // namespace

int main(int argc, char** argv) {
    takeOptions(&argc, argv);
    std::unique_ptr<android::bench::ProvisionedRoot> root;
    if (gDir.empty()) {
        root = std::make_unique<android::bench::ProvisionedRoot>();
        gDir = root->path();
    }
    // One read_at for every export, so two outputs can be compared byte for byte.
    setenv("SOURCE_DATE_EPOCH", "1793534400", 1);
    zufleet::FleetSummary summary;
    std::string error;
    auto start = std::chrono::steady_clock::now();
    if (!zufleet::writeFleet(1, gPhones, gDir + "/fleet", 4, &summary, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    printf("fleet: %u phones, %llu reports, %u mirrors, written in %.1f s to %s\n", gPhones,
           (unsigned long long)summary.reports, summary.mirrors,
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
           gDir.c_str());
    return android::bench::runWithRatios(
        argc, argv,
        {{"BM_ExportJsonLines/jobs:1/real_time", "BM_FloorJsonLines/real_time", 5, false},
         {"BM_ExportSqlite/real_time", "BM_FloorSqlite/real_time", 10, false},
         {"BM_ExportJsonLines/jobs:4/real_time", "BM_ExportJsonLines/jobs:1/real_time", 3, true}},
        checkOutputs);
}
