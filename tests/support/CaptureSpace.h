// Room for log captures under a device root: the capture admission wants 4 GiB free in R/data.
#pragma once

#include <string>

namespace android {
namespace testing {

// As root, an 8 GiB tmpfs mounted at |dir| (made when missing) for the life of the object;
// otherwise the free space already there. skipReason() is empty when there is room, or says
// why the test cannot run; a failed mount fails the test.
class CaptureSpace {
public:
    explicit CaptureSpace(const std::string& dir);
    ~CaptureSpace();
    CaptureSpace(const CaptureSpace&) = delete;
    CaptureSpace& operator=(const CaptureSpace&) = delete;

    const std::string& skipReason() const { return mSkipReason; }

private:
    std::string mDir;
    bool mMounted = false;
    std::string mSkipReason;
};

}  // namespace testing
}  // namespace android
