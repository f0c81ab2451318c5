#define LOG_TAG "ZuDiagnoseService"

#include <IssueStorageItem.h>
#include <IssueTypes.h>
#include <ZuDiagnoseService.h>
#include <android-base/unique_fd.h>
#include <cutils/properties.h>
#include <diagnose/DeviceEnvironment.h>
#include <diagnose/OpenBeneath.h>
#include <errno.h>
#include <fcntl.h>
#include <log/log.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "collect/CountText.h"

namespace android {

namespace {

constexpr const char* kOperation = "readIssue";

// The kernel keeps these counters as short decimal text; more than 8 bytes is never read.
constexpr size_t kNodeTextSize = 100;
constexpr size_t kNodeReadSize = 8;

// A counter kept by a kernel driver in a sysfs node. The formats take "readIssue" and then the
// node text (info) or the error text (open failure).
struct NodeSource {
    const char* path;
    int32_t type;
    const char* desc;  // null: "battery_health = <text>"
    const char* infoFormat;
    const char* openErrorFormat;
};

constexpr NodeSource kNodeSources[] = {
    {"/sys/module/param_read_write/parameters/restart_08_count", ISSUE_CRASH_MODEM,
     "ISSUE_CRASH_MODEM", "%s: ISSUE_CRASH_MODEM modem_crash_error = %s",
     "%s: open modem crash file failed! %s"},
    {"/sys/class/power_supply/battery/ng_count", ISSUE_KIRN_FAIL, "ISSUE_KIRN_FAIL",
     "%s: ISSUE_KIRN_FAIL kirn_fail_count = %s", "%s: open kirn fail file failed! %s"},
    {"/sys/class/power_supply/bms/battery_health", ISSUE_BMS_BATTERY_HEALTH, nullptr,
     "%s: ISSUE_BMS_BATTERY_HEALTH bms_battery_health = %s",
     "%s: open bms battery health file failed! %s"},
    {"/sys/module/param_read_write/parameters/restart_other_count", ISSUE_SUBSYSTEM_ERROR,
     "ISSUE_SUBSYSTEM_ERROR", "%s: ISSUE_SUBSYSTEM_ERROR subsystem_error_count = %s",
     "%s: open subsystem error file failed! %s"},
};

// The remount flags count only when one of them is exactly "1".
void reportRemountFlags(IZuDiagnoseServer& service) {
    char time[PROPERTY_VALUE_MAX];
    char runtime[PROPERTY_VALUE_MAX];
    property_get("ro.remount.time", time, "");
    property_get("ro.remount.runtime", runtime, "");
    if (strcmp(runtime, "1") != 0 && strcmp(time, "1") != 0) return;
    ALOGI("%s: ISSUE_ROOT %s, %s", kOperation, time, runtime);
    service.addIssueCount(ISSUE_ROOT, 1);
}

// The difference of two counters kept in properties; computed in 64 bits because the values
// themselves may lie anywhere in the int32 range.
int64_t propertyDifference(const char* minuendKey, const char* subtrahendKey) {
    char minuend[PROPERTY_VALUE_MAX];
    char subtrahend[PROPERTY_VALUE_MAX];
    property_get(minuendKey, minuend, "0");
    property_get(subtrahendKey, subtrahend, "0");
    return static_cast<int64_t>(parseCount(minuend)) - parseCount(subtrahend);
}

// Boots the shutdown record does not explain; the current boot itself is not one of them.
void reportUnknownRestarts(IZuDiagnoseServer& service) {
    int64_t n = propertyDifference("ro.bootup.record", "ro.shutdown.record") - 1;
    if (n < 0) return;
    int32_t count = clampCount(n);
    ALOGI("%s: ISSUE_RESTART_UNKNOWN_REASON %d", kOperation, count);
    service.setDiagData(ISSUE_RESTART_UNKNOWN_REASON, "ISSUE_RESTART_UNKNOWN_REASON", count);
}

void reportTotalRestarts(IZuDiagnoseServer& service) {
    int64_t n = propertyDifference("persist.sys.record.boot", "persist.sys.record.shutdown");
    if (n < 1) return;
    int32_t count = clampCount(n);
    ALOGI("%s: ISSUE_TOTAL_RESTART %d", kOperation, count);
    service.setDiagData(ISSUE_TOTAL_RESTART, "ISSUE_TOTAL_RESTART", count);
}

// Reads the node's first bytes and reports the number they start with. A node that cannot be
// opened is logged; an unseekable, empty or unreadable one is skipped silently, and so is
// anything but a regular file, which every sysfs attribute is: a FIFO would block the start.
// A link at the node itself is refused (O_NOFOLLOW gives the open failure); the links that
// sysfs has in the directories above (/sys/class/power_supply/battery) are followed.
void reportNode(IZuDiagnoseServer& service, const NodeSource& source) {
    char text[kNodeTextSize] = {};
    const std::string path = environment::devicePath(source.path);
    base::unique_fd fd(openRegularAt(AT_FDCWD, path.c_str(), O_RDONLY));
    if (fd < 0) {
        if (errno != kWrongKindErrno && errno != EISDIR) {
            ALOGE(source.openErrorFormat, kOperation, strerror(errno));
        }
        return;
    }
    if (lseek(fd, 0, SEEK_SET) != 0 || read(fd, text, kNodeReadSize) < 1) return;
    ALOGI(source.infoFormat, kOperation, text);
    char desc[kDescTextSize] = {};
    if (source.desc != nullptr) {
        snprintf(desc, sizeof(desc), "%s", source.desc);
    } else {
        snprintf(desc, sizeof(desc), "battery_health = %s", text);
    }
    service.setDiagData(source.type, desc, parseCount(text));
}

}  // namespace

void ZuDiagnoseService::readIssue() {
    reportRemountFlags(*this);
    reportUnknownRestarts(*this);
    reportTotalRestarts(*this);
    for (const NodeSource& source : kNodeSources) reportNode(*this, source);
}

}  // namespace android
