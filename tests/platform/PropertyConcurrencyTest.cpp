/*
 * Sets several writers on one shared key at the same time, first as processes and then as threads,
 * while a reader checks that what it gets is whole. Both tests run the same writing loop, and once
 * the writers are done they look at the final state of the store. A last test lets threads compete
 * for one write-once key and counts the successes.
 */
#include <cutils/properties.h>
#include <zuhost/PropertyStore.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcesses.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace hostprops {
namespace {

using testing::runInChildren;

constexpr int kWriters = 4;
constexpr int kKeysPerWriter = 40;
// Must not be less than kKeysPerWriter: the loop in writeAll runs this many times and writes the
// own keys on the way, so a smaller number would leave some of them unset.
constexpr int kSharedWrites = 60;

// A value that shows whether it was read whole: "<writer>-<n>:" padded to 91 bytes with one
// letter that depends on both.
std::string sharedValue(int writer, int n) {
    std::string value = std::to_string(writer) + "-" + std::to_string(n) + ":";
    // Writer 2 with n 15 gives "2-15:" and then 86 times 'd', since (2 * 7 + 15) % 26 is 3.
    value.resize(91, static_cast<char>('a' + (writer * 7 + n) % 26));
    return value;
}

bool isWholeSharedValue(const std::string& value) {
    int writer = -1, n = -1;
    if (sscanf(value.c_str(), "%d-%d:", &writer, &n) != 2) return false;
    if (writer < 0 || writer >= kWriters || n < 0 || n >= kSharedWrites) return false;
    // The prefix only tells which write it was; building that value again catches a tail or a
    // length that came from another one.
    return value == sharedValue(writer, n);
}

std::string ownKey(int writer, int k) {
    return "test.w" + std::to_string(writer) + ".k" + std::to_string(k);
}

bool writeAll(int writer) {
    // Interleaved, so that the writers meet on the shared key all the time.
    for (int i = 0; i < kSharedWrites; ++i) {
        if (i < kKeysPerWriter &&
            property_set(ownKey(writer, i).c_str(), std::to_string(writer * 1000 + i).c_str())) {
            return false;
        }
        if (property_set("test.shared", sharedValue(writer, i).c_str()) != 0) return false;
    }
    return true;
}

class PropertyConcurrencyTest : public testing::DeviceRootTest {
protected:
    void expectFinalValues() {
        for (int w = 0; w < kWriters; ++w) {
            for (int k = 0; k < kKeysPerWriter; ++k) {
                EXPECT_EQ(getProperty(ownKey(w, k)), std::to_string(w * 1000 + k));
            }
        }
        // Any writer may come last on this key, so only wholeness can be checked, not which value
        // won.
        auto shared = getProperty("test.shared");
        ASSERT_TRUE(shared.has_value());
        EXPECT_TRUE(isWholeSharedValue(*shared)) << *shared;
        // No temporary file is left behind.
        for (const auto& [key, value] : listProperties()) EXPECT_NE(key[0], '.');
    }
};

TEST_F(PropertyConcurrencyTest, WritersInSeveralProcessesNeverTearAValue) {
    // One more child reads the shared key all along and checks every value it sees.
    auto work = [](int child) {
        if (child < kWriters) return writeAll(child);
        for (int i = 0; i < 2000; ++i) {
            char value[PROPERTY_VALUE_MAX];
            // A length of 0 means the key is not written yet, which is no tear.
            if (property_get("test.shared", value, "") > 0 && !isWholeSharedValue(value)) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(runInChildren(kWriters + 1, work));
    expectFinalValues();
}

TEST_F(PropertyConcurrencyTest, WritersInSeveralThreadsNeverTearAValue) {
    std::atomic<int> failed{0};
    std::atomic<int> torn{0};
    std::atomic<int> writing{kWriters};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([w, &failed, &writing] {
            if (!writeAll(w)) ++failed;
            // Counted down after a failed writeAll too, or the reader would loop forever and the
            // join would hang.
            --writing;
        });
    }
    threads.emplace_back([&] {
        while (writing > 0) {
            char value[PROPERTY_VALUE_MAX];
            if (property_get("test.shared", value, "") > 0 && !isWholeSharedValue(value)) ++torn;
        }
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(torn, 0);
    expectFinalValues();
}

TEST_F(PropertyConcurrencyTest, ReadOnlyRaceHasExactlyOneWinner) {
    std::atomic<int> wins{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w) {
        writers.emplace_back([w, &wins] {
            if (setProperty("ro.test.race", "w" + std::to_string(w)) == SetResult::Ok) ++wins;
        });
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(wins, 1);
    auto value = getProperty("ro.test.race");
    ASSERT_TRUE(value.has_value());
    // The winner is unknown, but "w0" to "w7" all have two bytes.
    EXPECT_EQ(value->size(), 2u);
}

}  // namespace
}  // namespace hostprops
}  // namespace android
