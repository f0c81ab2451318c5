// zudiagnose export of a generated fleet: images named by a list, decoded on several threads
// with the same output as on one, in the list's order; the ordered work keeps its order and
// its bound; the progress line of a long export.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "ExportCommand.h"
#include "ExportProgress.h"
#include "ExportTestSupport.h"
#include "FleetFiles.h"
#include "OrderedWork.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Handed to runExport as its clock, so two exports that a test compares cannot differ because time
// passed between them.
constexpr time_t kExportTime = 1793534400;  // 2026-11-01T12:00:00Z

// Each test gets a freshly generated fleet of 300 phones under mRoot, and the list file that names
// their images. The number 300 comes back as a literal in the expected messages, counts and device
// names below, so it cannot be changed in SetUp alone.
class FleetExportTest : public DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        zufleet::FleetSummary summary;
        std::string error;
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // half-written fleet.
        ASSERT_TRUE(zufleet::writeFleet(5, 300, mRoot + "/fleet", 4, &summary, &error)) << error;
        // The generator's own count of mirrors, kept so the database test compares the exporter
        // with what was written and not with a fixed number.
        mMirrors = summary.mirrors;
        mList = mRoot + "/fleet/images.list";
    }
    // Calls runExport in this process with string streams in place of the real ones. The braces
    // fill ProgramRun in the order exit code, out, err. Unlike runProgram it has no time limit, so
    // an export that hangs also hangs the test.
    ProgramRun exportWith(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        int code = zudiagnose::runExport(args, out, err, [] { return kExportTime; });
        return {code, out.str(), err.str()};
    }
    std::string mList;
    uint32_t mMirrors = 0;
};

TEST_F(FleetExportTest, JsonLinesAreTheSameForAnyNumberOfThreads) {
    ProgramRun one = exportWith({"--format", "jsonl", "-", "--images-from", mList});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    // With "-" as the destination the lines go to out and the closing summary to err, which keeps
    // out purely comparable between runs.
    EXPECT_EQ(one.err, "export: 300 of 300 images exported to 'standard output'\n");
    // The list's order: the first line is phone 1's image, the last image line phone 300's.
    EXPECT_EQ(one.out.find("{\"table\":\"images\",\"device\":\"phone-000001\",\"source\":\"" +
                           mRoot + "/fleet/phone-000001\""),
              0u);
    EXPECT_NE(one.out.rfind("{\"table\":\"images\",\"device\":\"phone-000300\""),
              std::string::npos);
    // 300 images do not divide evenly by 7 (42 each and 6 over), so uneven shares are covered
    // beside the even ones of 2 and 4.
    for (const char* jobs : {"2", "4", "7"}) {
        ProgramRun many =
            exportWith({"--format", "jsonl", "-j", jobs, "-", "--images-from", mList});
        EXPECT_EQ(many.exitCode, 0) << jobs << ": " << many.err;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both complete exports when
        // they differ.
        EXPECT_TRUE(many.out == one.out) << "-j " << jobs << " wrote other lines";
    }
}

TEST_F(FleetExportTest, TheDatabaseIsTheSameForAnyNumberOfThreads) {
    const std::string oneDb = mRoot + "/one.db", fourDb = mRoot + "/four.db";
    ASSERT_EQ(exportWith({oneDb, "--images-from", mList}).exitCode, 0);
    ProgramRun four = exportWith({"-j", "4", fourDb, "--images-from", mList});
    // -j goes anywhere; the list after DB.
    ASSERT_EQ(four.exitCode, 0) << four.err;
    // Sorting by rowid makes the order of insertion part of the comparison: the same rows stored
    // in another order fail here.
    for (const char* table : {"images", "records", "occurrences"}) {
        const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY rowid";
        EXPECT_EQ(queryRows(oneDb, sql), queryRows(fourDb, sql)) << table;
    }
    // count(mirror) and sum(mirror_agrees) both skip NULL, so images without a mirror count only
    // in the first column. The expected sum is the mirrors less those marked 0: with 200 mirrors
    // of which 20 disagree, the row would be 300, 200, 180.
    EXPECT_EQ(
        queryRows(oneDb, "SELECT count(*), count(mirror), sum(mirror_agrees) FROM images"),
        (Rows{{"300", std::to_string(mMirrors),
               std::to_string(mMirrors - std::stoi(queryRows(oneDb,
                                                             "SELECT count(*) FROM images WHERE "
                                                             "mirror_agrees = 0")[0][0]))}}));
    // Keeps the check above meaningful: if no mirror disagreed, its subtraction would take nothing
    // away.
    EXPECT_GT(
        std::stoi(queryRows(oneDb, "SELECT count(*) FROM images WHERE mirror_agrees = 0")[0][0]), 0)
        << "some mirrors are behind";
}

TEST_F(FleetExportTest, AListNamesImagesAndMirrorsAfterTheCommandLines) {
    // The list has one image per line, with a mirror after a tab; the blank line must be skipped.
    // Phone 3 is given phone 1's image as its mirror, which is why mirror_agrees is 0 for it
    // below.
    writeFile(mRoot + "/short.list", mRoot + "/fleet/phone-000002\n\n" + mRoot +
                                         "/fleet/phone-000003\t" + mRoot + "/fleet/phone-000001\n");
    const std::string db = mRoot + "/fleet.db";
    ProgramRun run = exportWith({db, "--device", "first", mRoot + "/fleet/phone-000001",
                                 "--images-from", mRoot + "/short.list"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The row of the command line's image comes before those of the list. An image without
    // --device takes the last part of its path as device name.
    EXPECT_EQ(queryRows(db, "SELECT device, mirror, mirror_agrees FROM images ORDER BY rowid"),
              (Rows{{"first", "NULL", "NULL"},
                    {"phone-000002", "NULL", "NULL"},
                    {"phone-000003", mRoot + "/fleet/phone-000001", "0"}}));
    // Requests that must end with exit 2 and one exact message. The second names phone-000002 both
    // on the command line and in the list, and 0 and 65 lie just outside the range of -j.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{db, "--images-from", mRoot + "/missing"},
         "cannot read the list '" + mRoot + "/missing': No such file or directory"},
        {{db, mRoot + "/fleet/phone-000002", "--images-from", mRoot + "/short.list"},
         "'" + mRoot + "/fleet/phone-000002' and '" + mRoot +
             "/fleet/phone-000002' both have the device name \"phone-000002\"; give each its "
             "own with --device NAME"},
        {{"-j", "0", db, "--images-from", mList}, "-j takes 1 to 64 threads, not \"0\""},
        {{"-j", "65", db, "--images-from", mList}, "-j takes 1 to 64 threads, not \"65\""},
    };
    for (const Case& c : cases) {
        run = exportWith(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_EQ(run.err,
                  "zudiagnose: export: " + c.message + " (see zudiagnose export --help)\n");
    }
    // Standard input as the list, through the program.
    run = runProgram({ZUDIAGNOSE_BIN, "export", "--format", "jsonl", "-", "--images-from", "-"},
                     mRoot, std::chrono::seconds(10), mRoot + "/short.list");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Two images, since neither the blank line nor the mirror counts as one.
    EXPECT_EQ(run.err, "export: 2 of 2 images exported to 'standard output'\n");
}

// inFlight rises when a result is made and falls when it is taken, so its peak is the number of
// results held at one time. The plain counter next relies on takes running one after another.
TEST(OrderedWorkTest, ResultsAreTakenInOrderWithABoundInFlight) {
    for (unsigned jobs : {1u, 3u, 8u}) {
        std::atomic<int> inFlight{0}, most{0};
        size_t next = 0;
        size_t taken = zudiagnose::runInOrder<size_t>(
            5000, jobs,
            [&](size_t i, size_t* slot) {
                int now = ++inFlight;
                // Raises most to now without losing another thread's larger value. A failed
                // exchange reloads seen: with now 7 and seen 5, if another thread stores 6 first,
                // the exchange fails, seen becomes 6 and the next try stores 7.
                for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                *slot = i;
            },
            [&](size_t i, size_t* slot) {
                EXPECT_EQ(i, next);
                EXPECT_EQ(*slot, i);
                ++next;
                --inFlight;
                return true;
            });
        EXPECT_EQ(taken, 5000u);
        EXPECT_EQ(next, 5000u);
        // The bound is 64 results per thread, so 64, 192 and 512 here, all far below the 5000
        // items; work without a bound could exceed it.
        EXPECT_LE(most, int(std::max(1u, jobs) * 64)) << jobs << " threads";
    }
    // A take that fails stops the work.
    size_t made = 0;
    // The take refuses item 9, yet that item still counts as taken, hence 10. Makers may have run
    // ahead by one window at most, so makes stays within 10 + 4 * 64 = 266 of the 100000.
    std::atomic<size_t> makes{0};
    size_t taken = zudiagnose::runInOrder<int>(
        100000, 4, [&](size_t, int*) { ++makes; },
        [&](size_t i, int*) {
            made = i;
            return i < 9;
        });
    EXPECT_EQ(taken, 10u);
    EXPECT_EQ(made, 9u);
    EXPECT_LE(makes.load(), 10u + 4 * 64u);
}

// The makers fill the whole window while the first result waits to be taken; each take then
// frees a slot, and the makers waiting for one go on to the end.
TEST(OrderedWorkTest, MakersWaitingOnAFullWindowGoOnAsResultsAreTaken) {
    constexpr unsigned kJobs = 4;
    constexpr size_t kWindow = kJobs * 64;
    std::atomic<size_t> makes{0};
    size_t next = 0;
    size_t taken = zudiagnose::runInOrder<size_t>(
        3000, kJobs,
        [&](size_t i, size_t* slot) {
            *slot = i;
            // Counted after the slot is written, so a count of 256 means 256 filled slots.
            ++makes;
        },
        [&](size_t i, size_t* slot) {
            // Holding back the first take keeps every slot occupied until the makers have filled
            // the window. The deadline turns a window that does not fill into a failed check
            // instead of an endless wait.
            if (i == 0) {
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (makes.load() < kWindow && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::yield();
                }
                EXPECT_EQ(makes.load(), kWindow) << "the window did not fill, or overflowed";
            }
            EXPECT_EQ(*slot, i);
            EXPECT_EQ(i, next++);
            return true;
        });
    EXPECT_EQ(taken, 3000u);
    EXPECT_EQ(makes.load(), 3000u);
}

// The clock is the variable now, moved by hand, so the test needs no sleeping and the rates are
// exact.
TEST(ExportProgressTest, ALineAfterTheFirstSecondOnlyAndEndedAtTheEnd) {
    using Clock = zudiagnose::ExportProgress::Clock;
    Clock::time_point now{};
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    {
        zudiagnose::ExportProgress progress(10, out, [&] { return now; });
        now += std::chrono::milliseconds(900);
        progress.update(3, 300000);
        // A memory stream brings text and size up to date only on fflush or fclose; without this
        // the size check would prove nothing.
        fflush(out);
        EXPECT_EQ(size, 0u) << "nothing in the first second";
        now += std::chrono::milliseconds(100);
        // Exactly one second has passed, so 2000000 rows give 2.00M rows/s. The next line shown
        // comes at 1.5 s, where 3000000 rows give the same rate.
        progress.update(4, 2000000);
        now += std::chrono::milliseconds(100);
        progress.update(5, 2100000);  // within a quarter second of the last
        now += std::chrono::milliseconds(400);
        progress.update(8, 3000000);
        progress.finish();
    }
    // Must come before text is read; the buffer outlives the stream and is the caller's to free.
    fclose(out);
    EXPECT_EQ(std::string(text, size),
              "\rexport: 4 of 10 images, 2.00M rows/s \rexport: 8 of 10 images, 2.00M rows/s \n");
    free(text);
    // Not shown: nothing at all.
    zudiagnose::ExportProgress hidden(10, nullptr, [&] { return now += std::chrono::seconds(5); });
    // The clock jumps five seconds at each reading, so time alone would not hold the line back;
    // the null stream must.
    hidden.update(1, 1);
    hidden.finish();
}

}  // namespace
}  // namespace testing
}  // namespace android
