/*
 * Turns a seed into phones by replaying an invented history on an image that starts as zeros. The
 * FleetModel constructor fixes which issue types are common; makePhone then draws starts, upgrades
 * and reports for one phone, sorts them by time and applies them in order through boot() and
 * report(), which use the service's own record update. The model is only read after construction
 * and each makePhone call has its own generator, so concurrent calls share just the service object
 * from merger(). Draws come from one sequence per phone: adding, removing or moving one changes
 * the values drawn after it.
 */
#include "FleetPhone.h"

#include <IssueItem.h>
#include <IssueTypes.h>
#include <ZuDiagnoseService.h>
#include <android/log.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "store/VersionRollover.h"

namespace zufleet {

using android::DiagImage;

const char* const kFleetBuilds[4] = {"ZUI_12.5.301_ST", "ZUI_12.5.318_ST", "ZUI_12.6.102_ST",
                                     "ZUI_13.0.021_ST"};

namespace {

constexpr time_t kFleetStart = 1788220800;  // 2026-09-01 00:00:00
constexpr time_t kDay = 86400;

// SplitMix64: small, fast and the same on every machine.
class Random {
public:
    explicit Random(uint64_t seed) : mState(seed) {}
    uint64_t next() {
        uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The range is 0 to n - 1, and n must not be 0.
    uint64_t below(uint64_t n) { return next() % n; }
    // The shift leaves 53 bits, divided by 2 to the 53rd: 0 is possible, 1 is not. exponential()
    // relies on that, as 1 - unit() then stays above 0 and its logarithm finite.
    double unit() { return (next() >> 11) * (1.0 / 9007199254740992.0); }
    bool chance(double p) { return unit() < p; }
    // Exponentially distributed with mean |mean|.
    double exponential(double mean) { return -mean * std::log(1.0 - unit()); }

private:
    uint64_t mState;
};

// The types the service reports at every start, as it reports them.
bool isBootType(int32_t type) {
    // These are the types boot() writes. The constructor keeps them out of mTypes, so a random
    // report never lands on a record that holds a boot total.
    switch (type) {
        case android::ISSUE_TOTAL_RESTART:
        case android::ISSUE_CRASH_MODEM:
        case android::ISSUE_RESTART_UNKNOWN_REASON:
        case android::ISSUE_SUBSYSTEM_ERROR:
        case android::ISSUE_ROOT:
        case android::ISSUE_KIRN_FAIL:
        case android::ISSUE_BMS_BATTERY_HEALTH:
            return true;
        default:
            return false;
    }
}

// describe() draws from these tables with literal sizes (6, 6, 5 and 5), which have to follow any
// change in the number of entries.
const char* const kApps[] = {"com.android.systemui", "com.android.phone", "com.tencent.mm",
                             "com.android.camera",   "com.zui.launcher",  "com.android.settings"};
const char* const kProcesses[] = {"surfaceflinger", "cameraserver",
                                  "audioserver",    "vendor.qti.hardware.display.composer",
                                  "netd",           "rild"};
// Network names as phones see them: some Latin-1 or GBK, not UTF-8.
const char* const kNetworks[] = {"Office-5G", "Caf\xe9-Gast", "\xb9\xab\xcb\xbe-WiFi", "HomeNet",
                                 "\xe5\xae\xb6\xe9\x87\x8c\xe7\x9a\x84 WiFi"};
const char* const kZones[] = {"cpu-0-0-usr", "gpu-usr", "battery", "skin-therm", "pa-therm0"};

// A description of a report of |type|: each type speaks one of a few families of texts.
std::string describe(int32_t type, Random& random) {
    char text[512];
    switch (type % 8) {
        case 0:
            snprintf(text, sizeof(text), "anr: %s not responding to input (%llu ms)",
                     kApps[random.below(6)], 5000 + (unsigned long long)random.below(20000));
            break;
        case 1:
            snprintf(text, sizeof(text),
                     "tombstone: /system/bin/%s pid %llu signal 11 (SIGSEGV), fault addr 0x%llx",
                     kProcesses[random.below(6)], 300 + (unsigned long long)random.below(30000),
                     (unsigned long long)(random.next() & 0xFFFFFFFFFFull));
            break;
        case 2:
            snprintf(text, sizeof(text), "wifi: disconnected from \"%s\", reason %llu",
                     kNetworks[random.below(5)], 1 + (unsigned long long)random.below(24));
            break;
        case 3:
            snprintf(text, sizeof(text), "thermal: %s reached %llu mC, cpu7 limited to %llu MHz",
                     kZones[random.below(5)], 45000 + (unsigned long long)random.below(20000),
                     600 + 100 * (unsigned long long)random.below(20));
            break;
        case 4:
            // A kernel report longer than a record keeps: cut at 127 bytes.
            snprintf(text, sizeof(text),
                     "kernel: BUG: scheduling while atomic: kworker/%llu:%llu/%llu/0x00000002 "
                     "Modules linked in: wlan(O) qca_cld3(O) Call trace: dump_backtrace+0x0/0x1d8 "
                     "show_stack+0x18/0x24 __schedule_bug+0x6c/0x90 __schedule+0x5d4/0x8a8",
                     (unsigned long long)random.below(8), (unsigned long long)random.below(4),
                     (unsigned long long)random.below(9000));
            break;
        case 5:
            // UTF-8 text whose cut at 127 bytes may fall inside a character.
            snprintf(text, sizeof(text),
                     "相机: 传感器 %llu 等待第 %llu 帧超时，硬件抽象层已重新启动，预览中断，"
                     "用户报告画面冻结",
                     (unsigned long long)random.below(4), (unsigned long long)random.below(100000));
            break;
        case 6:
            snprintf(text, sizeof(text), "audio: underrun on stream %llu after %llu ms",
                     (unsigned long long)random.below(12), (unsigned long long)random.below(600));
            break;
        default:
            snprintf(text, sizeof(text), "watchdog: %s blocked for %llu s in binder transaction",
                     kProcesses[random.below(6)], 10 + (unsigned long long)random.below(80));
            break;
    }
    return text;
}

// UTC keeps the text independent of the machine's time zone.
std::string timeText(time_t when) {
    struct tm parts;
    gmtime_r(&when, &parts);
    char text[32];
    strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

enum class Kind { kBoot, kReport };
struct Event {
    time_t when;
    Kind kind;
};

// The service object only lends its record update, which touches no state of its own.
android::ZuDiagnoseService& merger() {
    static android::ZuDiagnoseService* service = new android::ZuDiagnoseService();
    return *service;
}

// Type 1 uses record 0, hence the - 1. boot() passes running totals with accumulate false, except
// for the root report; makePhone passes single events, a count of 1 with accumulate true.
void report(DiagImage* image, int32_t type, const std::string& time, bool accumulate,
            const std::string& desc, int32_t count) {
    android::IssueItem item(type, time.c_str(), accumulate, desc.c_str(), count);
    merger().modifyIssue(&image->records[type - 1], &item);
}

// The counters the boot chain and the kernel keep, all totals since the phone was made.
struct BootCounters {
    // Kept by makePhone for the whole history, outside the image, so a rollover does not restart
    // them.
    int32_t boots = 0;
    int32_t unknownRestarts = 0;
    int32_t modemCrashes = 0;
    int32_t kirnFails = 0;
    int32_t subsystemErrors = 0;
};

// A start as the service's boot-time collection reports it, in its order.
void boot(DiagImage* image, const std::string& time, bool rooted, BootCounters* counters,
          Random& random) {
    ++counters->boots;
    if (random.chance(0.1)) ++counters->unknownRestarts;
    if (random.chance(0.06)) ++counters->modemCrashes;
    if (random.chance(0.01)) ++counters->kirnFails;
    if (random.chance(0.03)) ++counters->subsystemErrors;
    if (rooted) report(image, android::ISSUE_ROOT, time, true, "", 1);
    report(image, android::ISSUE_RESTART_UNKNOWN_REASON, time, false,
           "ISSUE_RESTART_UNKNOWN_REASON", counters->unknownRestarts);
    report(image, android::ISSUE_TOTAL_RESTART, time, false, "ISSUE_TOTAL_RESTART",
           counters->boots);
    report(image, android::ISSUE_CRASH_MODEM, time, false, "ISSUE_CRASH_MODEM",
           counters->modemCrashes);
    report(image, android::ISSUE_KIRN_FAIL, time, false, "ISSUE_KIRN_FAIL", counters->kirnFails);
    int32_t health = random.chance(0.97) ? 1 : 3;
    report(image, android::ISSUE_BMS_BATTERY_HEALTH, time, false,
           "battery_health = " + std::to_string(health), health);
    report(image, android::ISSUE_SUBSYSTEM_ERROR, time, false, "ISSUE_SUBSYSTEM_ERROR",
           counters->subsystemErrors);
}

}  // namespace

FleetModel::FleetModel(uint64_t seed) : mSeed(seed) {
    // The record update logs an info line for every item it frees: millions for a fleet.
    __android_log_set_minimum_priority(ANDROID_LOG_WARN);
    for (int32_t type = android::kMinIssueType; type <= android::kMaxIssueType; ++type) {
        if (!isBootType(type)) mTypes.push_back(type);
    }
    Random random(seed ^ 0x7A75666C656574ull);
    // Fisher-Yates shuffle: below(i + 1) can pick i itself, so an entry may stay in place. The
    // loop needs at least one type, since size() - 1 would wrap for an empty list.
    for (size_t i = mTypes.size() - 1; i > 0; --i) {
        std::swap(mTypes[i], mTypes[random.below(i + 1)]);
    }
    double sum = 0;
    for (size_t rank = 1; rank <= mTypes.size(); ++rank) {
        // Rank r weighs 1 / r^1.2. With three types the running sums 1, 1.435 and 1.703 become
        // 0.587, 0.843 and 1 once divided by the last.
        sum += 1.0 / std::pow(double(rank), 1.2);
        mCumulative.push_back(sum);
    }
    for (double& c : mCumulative) c /= sum;
}

int32_t FleetModel::drawType(uint64_t draw) const {
    double u = (draw >> 11) * (1.0 / 9007199254740992.0);
    // Finds the first running share not below u: with shares 0.587, 0.843 and 1, a u of 0.6 gives
    // index 1, the second commonest type.
    size_t at = std::lower_bound(mCumulative.begin(), mCumulative.end(), u) - mCumulative.begin();
    return mTypes[std::min(at, mTypes.size() - 1)];
}

void FleetModel::makePhone(uint32_t index, FleetPhone* phone) const {
    Random random(mSeed * 0x9E3779B97F4A7C15ull + index + 1);
    char name[32];
    // writeFleet builds the same name again for images.list, so the two formats must match. Index
    // 41 gives phone-000042.
    snprintf(name, sizeof(name), "phone-%06u", index + 1);
    phone->name = name;
    phone->reports = 0;
    // The caller reuses one FleetPhone for many indexes, so the previous phone's records are wiped
    // here. Records still all zero at the end become the holes that writeSparse leaves.
    memset(&phone->image, 0, sizeof(phone->image));
    memset(&phone->mirror, 0, sizeof(phone->mirror));

    // Weeks in the field: made within the first four weeks, pulled two to eight weeks later.
    const time_t start = kFleetStart + time_t(random.below(28 * kDay));
    // At least 14 days lie between start and pull, so the below() calls on their difference never
    // get 0.
    const time_t pull = start + 14 * kDay + time_t(random.below(42 * kDay));
    size_t build = random.chance(0.7) ? 0 : 1;
    // Limits the upgrades to the builds that remain in kFleetBuilds: a phone that begins at index
    // 1 and draws 3 gets 2 and ends at index 3, the last entry.
    size_t upgrades = std::min<size_t>(random.chance(0.3) ? 0 : 1 + random.below(3), 3 - build);
    std::vector<time_t> upgradeTimes;
    for (size_t i = 0; i < upgrades; ++i) {
        upgradeTimes.push_back(start + time_t(random.below(uint64_t(pull - start))));
    }
    std::sort(upgradeTimes.begin(), upgradeTimes.end());

    // Starts every day and a half on average, and one at each upgrade.
    std::vector<Event> events = {{start, Kind::kBoot}};
    for (time_t t = start + time_t(random.exponential(1.5 * kDay)); t < pull;
         t += time_t(random.exponential(1.5 * kDay))) {
        events.push_back({t, Kind::kBoot});
    }
    for (time_t t : upgradeTimes) events.push_back({t, Kind::kBoot});
    // Reports: most phones a few dozen, a few many thousands.
    double reports = std::exp(3.0 + 1.3 * std::sqrt(-2 * std::log(1 - random.unit())) *
                                        std::cos(6.283185307 * random.unit()));
    // The count is log-normal with a median near 20 (e to the 3rd); one standard deviation up
    // gives about 74. The cap bounds the work for a rare extreme draw.
    size_t reportCount = std::min<size_t>(size_t(reports), 20000);
    for (size_t i = 0; i < reportCount; ++i) {
        // The extra second puts reports after the boot at |start|, so the first event is a boot
        // and the version check runs before any report is applied.
        events.push_back({start + 1 + time_t(random.below(uint64_t(pull - start))), Kind::kReport});
    }
    // Stability keeps insertion order for equal times, so a boot comes before a report of the same
    // second.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.when < b.when; });

    phone->hasMirror = random.chance(0.2);
    phone->mirrorBehind = phone->hasMirror && random.chance(0.25);
    // The mirror is taken before the event at this index. With 50 events and a draw of 2 it is 48,
    // so the mirror lacks events 48 and 49, starts or reports alike. An index equal to the size
    // means a mirror that is up to date.
    size_t mirrorAt = phone->mirrorBehind
                          ? events.size() - std::min<size_t>(events.size(), 1 + random.below(3))
                          : events.size();
    const bool rooted = random.chance(0.005);
    BootCounters counters;
    size_t upgradesDone = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        if (i == mirrorAt) phone->mirror = phone->image;
        const Event& event = events[i];
        const std::string time = timeText(event.when);
        if (event.kind == Kind::kBoot) {
            // A loop, as two upgrades can fall in the same second: the first boot then moves past
            // both builds and the second finds no upgrade left.
            while (upgradesDone < upgradeTimes.size() && upgradeTimes[upgradesDone] <= event.when) {
                ++upgradesDone;
            }
            const char* version = kFleetBuilds[build + upgradesDone];
            if (android::versionChanged(phone->image.header, version)) {
                // Done before boot(), so that this start is recorded in the image the rollover
                // leaves.
                android::rollOver(&phone->image, version);
            }
            boot(&phone->image, time, rooted, &counters, random);
        } else {
            int32_t type = drawType(random.next());
            report(&phone->image, type, time, true, describe(type, random), 1);
            ++phone->reports;
        }
    }
    // The loop stops before this index, so an up-to-date mirror is copied here. It is filled even
    // when hasMirror is false; the flag tells whether to use it.
    if (mirrorAt == events.size()) phone->mirror = phone->image;
}

}  // namespace zufleet
