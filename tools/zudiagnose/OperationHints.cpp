#include "OperationHints.h"

#include <IssueStorageItem.h>
#include <cutils/properties.h>
#include <string.h>

namespace zudiagnose {

namespace {

constexpr char kFeatureKey[] = "persist.vendor.zuf.feature.71";
constexpr char kQxdmRunningKey[] = "persist.sys.qxdm";
// A refusal for frequency answers 0 as a capture does; only the log tells them apart.
constexpr char kSeeTheLog[] = "zudiagnose logcat -d -s ZuDiagnoseService";

// readDiagData is left out because it changes no record; operationHint names it separately for the
// range check.
bool isReportingOperation(const std::string& name) {
    return name == "addIssueCount" || name == "setIssueNumber" || name == "writeDiagData" ||
           name == "setDiagData";
}

// The hint text spells this range out as 1 to 150, so the two need to stay in step. Type 0 and
// negative types have no record.
bool hasRecord(int32_t type) { return type >= 1 && type <= android::kMaxIssueType; }

std::string hintLine(const std::string& text) { return "zudiagnose: hint: " + text + "\n"; }

}  // namespace

HintState readHintState() {
    HintState state;
    char value[PROPERTY_VALUE_MAX];
    property_get(kFeatureKey, value, "");
    state.featureOn = strcmp(value, "1") == 0;
    property_get(kQxdmRunningKey, value, "");
    state.qxdmRunning = strcmp(value, "yes") == 0;
    return state;
}

std::string operationHint(const std::string& name, int32_t type, const HintState& state,
                          const std::string& root) {
    const std::string typeText = std::to_string(type);
    // Tested first because the switch stops every operation: with it off, a hint about the type or
    // a log folder would mislead.
    if (!state.featureOn) {
        return hintLine(std::string("feature switch 71 is off (") + kFeatureKey +
                        " is not \"1\"), so the service did nothing; 'zudiagnose setprop " +
                        kFeatureKey + " 1' turns it on");
    }
    if ((isReportingOperation(name) || name == "readDiagData") && !hasRecord(type)) {
        return hintLine("type " + typeText +
                        " is outside 1 to 150 and has no record, so nothing is stored or "
                        "reported (" +
                        kSeeTheLog + " shows why)");
    }
    // Comes before the general saveQxdmLog hint below, which would otherwise promise a copied log
    // although no capture was started.
    if (name == "saveQxdmLog" && state.qxdmRunning) {
        return hintLine(std::string("a modem capture is still marked running (") + kQxdmRunningKey +
                        " is \"yes\"), so none was started; if none runs, 'zudiagnose setprop " +
                        kQxdmRunningKey + " no' clears the mark");
    }
    // No range check applies here: the type only names the folder, so type 500 gives a path ending
    // in /data/zudiagnose/500.
    if (name == "saveDiagLog") {
        return hintLine("if the service took the request, the logs are in " + root +
                        "/data/zudiagnose/" + typeText +
                        " within seconds; a refusal for frequency also answers 0: " + kSeeTheLog);
    }
    if (name == "saveQxdmLog") {
        return hintLine("if the service took the request, the modem log is copied to " + root +
                        "/sdcard/zudiagnose/qxdm_logs/" + typeText +
                        " after about 30 s; a refusal for frequency also answers 0: " + kSeeTheLog);
    }
    if (name == "readDiagData") {
        return hintLine("if the service took the request, the record is written to the log: " +
                        std::string(kSeeTheLog));
    }
    // Reached, for example, by addIssueCount with type 5 while the switch is on: the record
    // changes as asked and nothing needs adding.
    return "";
}

}  // namespace zudiagnose
