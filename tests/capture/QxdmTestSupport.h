// Test support for the modem log capture: a manual clock for the capture timer, a record of
// every property write and copy wait in the log's own order, scripted copy answers and a
// service ready for requests.
#pragma once

#include <ZuDiagnoseService.h>
#include <android/log.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "service/OsSeam.h"
#include "support/DeviceRootTest.h"
#include "support/ServiceLogLines.h"

namespace android {
namespace testing {

constexpr const char* kTag = "ZuDiagnoseService";
// Tags under which the fakes log what the service did, so one captured list holds the
// service's lines and its property traffic in the order they happened.
constexpr const char* kPropTag = "prop";
constexpr const char* kWaitTag = "wait";

// The service wrote |value| to |key|.
inline CapturedLine wrote(const std::string& key, const std::string& value) {
    return {ANDROID_LOG_INFO, kPropTag, key + "=" + value};
}
// The service began waiting until |key| holds |expected|, for at most |ms|.
inline CapturedLine waited(const std::string& key, const std::string& expected, int ms = 15000) {
    return {ANDROID_LOG_INFO, kWaitTag, key + "==" + expected + " for " + std::to_string(ms)};
}

// How the stand-in copy services answer the finishing sequence's waits.
enum class Answer { Done, Silent, Gated };

class QxdmCaptureTest : public DeviceRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A started service with feature 71 on, its start-up lines already cleared from the log.
    sp<ZuDiagnoseService> startService();

    // Moves the capture timer's clock on and lets the timer look at it.
    void advanceTimer(std::chrono::milliseconds by);
    // Moves the admission's realtime clock on (the minute window per type).
    void advanceRealtime(std::chrono::milliseconds by);
    // Waits (bounded) until |count| more finishing sequences have ended since SetUp.
    bool waitForSequences(uint64_t count);

    // Answers for the first ("persist.vendor.qxdm.copylog") and the second
    // ("vendor.copy.qxdmlog.status") wait.
    void answer(Answer first, Answer second);
    // Blocks until a gated wait has begun; then opens the gate so it answers Done.
    bool waitForGate();
    void openGate();

    // The captured lines of the service and of the fakes, in order.
    std::vector<CapturedLine> timeline() const { return mLog.lines(); }
    // The host store's value of |key|; "<unset>" when it has none.
    static std::string stored(const std::string& key);

    uint64_t mExpiriesAtStart = 0;
    // What the capture sees of the system: the clocks above, roomy /data, recorded property
    // writes and scripted copy waits. A test changes a field between requests.
    OsSeam mOs = fakeOs();
    ScopedOsSeam mOsOverride{mOs};

private:
    static OsSeam fakeOs();
};

// The lines of a request of |type| that passes admission (first of its type when |first|) and
// the running test, and starts a capture.
std::vector<CapturedLine> startLines(int32_t type, const std::string& mask, bool first = true,
                                     bool armed = true);
// The lines of one finishing sequence that hands over and reports |typeText|.
std::vector<CapturedLine> finishLines(const std::string& typeText, bool firstAnswers = true,
                                      bool secondAnswers = true);
std::vector<CapturedLine> concat(std::vector<CapturedLine> a, const std::vector<CapturedLine>& b);

}  // namespace testing
}  // namespace android
