// Helpers shared by the service suites: starting a service on the test's device root and
// waiting for the worker's log lines.
#pragma once

#include <ZuDiagnoseService.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/DeviceRootTest.h"
#include "support/LogCapture.h"

namespace android {
namespace testing {

class ServiceTest : public DeviceRootTest {
protected:
    // Constructs the service and takes the first strong reference, which starts it.
    sp<ZuDiagnoseService> start() { return sp<ZuDiagnoseService>(new ZuDiagnoseService()); }

    size_t count(const std::string& message) const {
        std::vector<std::string> all = mLog.messages();
        return static_cast<size_t>(std::count(all.begin(), all.end(), message));
    }
    // Waits until |message| has been logged |times| times.
    bool waitFor(const std::string& message, size_t times = 1) const {
        return waitUntil([&] { return count(message) >= times; });
    }
    // The captured messages that are one of |wanted|, in order.
    std::vector<std::string> only(const std::vector<std::string>& wanted) const {
        std::vector<std::string> out;
        for (const std::string& m : mLog.messages()) {
            if (std::find(wanted.begin(), wanted.end(), m) != wanted.end()) out.push_back(m);
        }
        return out;
    }
};

inline std::string gotItem(int type) {
    return "threadLoop: get issue item..." + std::to_string(type);
}
inline std::string destroyed(int type) {
    return "~IssueItem: Destructor of IssueItem object, type id = " + std::to_string(type);
}

}  // namespace testing
}  // namespace android
