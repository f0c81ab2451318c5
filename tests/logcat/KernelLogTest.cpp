// Records of /dev/kmsg as the kernel buffer's entries.

#include <android/log.h>
#include <gtest/gtest.h>

#include <string>

#include "KernelLog.h"

namespace android {
namespace logcat {
namespace {

// Feeds raw kernel records to parseKmsgRecord and checks the entry it fills in, or that it refuses
// the record. The time in a record is microseconds since boot, and kBootNs, the wall clock at boot
// in nanoseconds, is added to it: 5140900 is 5.1409 s, which on top of 1700000000.25 gives
// 1700000005 s and 390900000 ns. The quarter second in kBootNs shows up an entry that drops the
// fraction of the boot time.
constexpr int64_t kBootNs = 1700000000LL * 1000000000LL + 250000000LL;

TEST(KernelLogTest, RecordsBecomeEntries) {
    struct Case {
        const char* record;
        int priority;
        time_t sec;
        long nsec;
        const char* message;
    };
    // Several levels share a priority: 0 and 2 are both fatal, 5 and 6 both info. The text starts
    // after the first semicolon only, so "semi;colons" stays whole.
    const Case cases[] = {
        {"6,339,5140900,-;usb 1-1: new device\n", ANDROID_LOG_INFO, 1700000005, 390900000,
         "usb 1-1: new device"},
        {"0,1,0,-;panic\n", ANDROID_LOG_FATAL, 1700000000, 250000000, "panic"},
        {"2,1,0,-;critical\n", ANDROID_LOG_FATAL, 1700000000, 250000000, "critical"},
        {"3,1,0,-;error\n", ANDROID_LOG_ERROR, 1700000000, 250000000, "error"},
        {"4,1,0,c;warning\n", ANDROID_LOG_WARN, 1700000000, 250000000, "warning"},
        {"5,1,0,-;notice\n", ANDROID_LOG_INFO, 1700000000, 250000000, "notice"},
        {"7,1,1000000,-;debug\n", ANDROID_LOG_DEBUG, 1700000001, 250000000, "debug"},
        // Facility 3 (daemon), level 3: the level alone counts.
        {"27,1,0,-;daemon error\n", ANDROID_LOG_ERROR, 1700000000, 250000000, "daemon error"},
        // Continuation lines carry key/value pairs for the device, not text.
        {"6,2,0,-,caller=T1;with dict\n SUBSYSTEM=usb\n DEVICE=c189:1\n", ANDROID_LOG_INFO,
         1700000000, 250000000, "with dict"},
        {"6,2,0,-;semi;colons\n", ANDROID_LOG_INFO, 1700000000, 250000000, "semi;colons"},
    };
    for (const Case& c : cases) {
        StoreEntry entry;
        ASSERT_TRUE(parseKmsgRecord(c.record, kBootNs, &entry)) << c.record;
        EXPECT_EQ(entry.priority, c.priority) << c.record;
        EXPECT_EQ(entry.sec, c.sec) << c.record;
        EXPECT_EQ(entry.nsec, c.nsec) << c.record;
        EXPECT_EQ(entry.message, c.message);
        EXPECT_EQ(entry.tag, "kernel");
        EXPECT_EQ(entry.pid, 0);
    }
}

TEST(KernelLogTest, MalformedRecordsAreRefused) {
    using namespace std::string_literals;
    // These are std::string so that the last record keeps the bytes after its NUL. Of the two
    // times too large, 9223372036854775 still fits in 64 bits once multiplied by 1000 and
    // overflows only when kBootNs is added; the other overflows at the multiplication.
    const std::string records[] = {
        "",
        "no header at all",
        "6,1;missing time\n",
        "6,1,5;missing flags\n",
        "a,1,0,-;bad level\n",
        "6,1,x,-;bad time\n",
        "-6,1,0,-;negative level\n",
        "6,1,-5,-;negative time\n",
        "6,1,9223372036854775,-;time past 64 bits of nanoseconds\n",
        "6,1,9223372036854775807,-;largest time\n",
        // liblog's printable format never ends on a message with a NUL byte.
        "6,1,0,-;a NUL\0inside the text\n"s,
    };
    for (const std::string& record : records) {
        StoreEntry entry;
        EXPECT_FALSE(parseKmsgRecord(record, kBootNs, &entry)) << record;
    }
}

}  // namespace
}  // namespace logcat
}  // namespace android
