// The capture locks for every issue type, also where off_t has 32 bits (a 32-bit device, the
// armhf build): the byte of a negative type lies beyond 2^31, and must still be a byte of its
// own, apart from the slots and from every other type.

#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "CaptureTestSupport.h"
#include "capture/CaptureLocks.h"

namespace android {
namespace capturetest {
namespace {

using android::base::unique_fd;
using std::chrono::milliseconds;

const int32_t kTypes[] = {INT32_MIN, INT32_MIN + 3, -5, -1, 0, 1, 150, INT32_MAX};

// Runs |body| in a child process (record locks belong to processes); true when it answered true.
bool inChild(const std::function<bool()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body() ? 0 : 1);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A child that takes what |take| takes and holds it until the holder is destroyed.
class Holder {
public:
    explicit Holder(const std::function<bool()>& take) {
        unique_fd readyRead, readyWrite, releaseRead;
        if (!android::base::Pipe(&readyRead, &readyWrite) ||
            !android::base::Pipe(&releaseRead, &mRelease)) {
            return;
        }
        mPid = fork();
        if (mPid == 0) {
            mRelease.reset();
            const char took = take() ? 1 : 0;
            (void)!write(readyWrite.get(), &took, 1);
            char ignored;
            (void)!read(releaseRead.get(), &ignored, 1);
            _exit(0);
        }
        readyWrite.reset();
        char took = 0;
        mHolds = mPid > 0 && read(readyRead.get(), &took, 1) == 1 && took == 1;
    }
    ~Holder() {
        mRelease.reset();
        if (mPid > 0) waitpid(mPid, nullptr, 0);
    }
    bool holds() const { return mHolds; }

private:
    pid_t mPid = -1;
    unique_fd mRelease;
    bool mHolds = false;
};

// True when another process holds a lock on byte |offset| of the lock file.
bool byteIsHeld(int fd, int64_t offset) {
    struct flock64 probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = offset;
    probe.l_len = 1;
    return fcntl(fd, F_GETLK64, &probe) == 0 && probe.l_type != F_UNLCK;
}

class CaptureLocksTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        mFile = captureLockFile();
        ASSERT_GE(mFile, 0);
    }
    int mFile = -1;
};

TEST_F(CaptureLocksTest, EveryTypesLockCanBeTaken) {
    for (int32_t type : kTypes) {
        EXPECT_TRUE(inChild([&] { return lockCaptureType(mFile, type, milliseconds(0)); })) << type;
    }
}

TEST_F(CaptureLocksTest, TypeLockHoldsOnlyItsType) {
    for (int32_t held : kTypes) {
        Holder holder([&] { return lockCaptureType(mFile, held, milliseconds(0)); });
        ASSERT_TRUE(holder.holds()) << held;
        for (int slot = 0; slot < kCaptureSlots; ++slot) {
            EXPECT_FALSE(byteIsHeld(mFile, slot)) << "type " << held << " holds slot " << slot;
        }
        for (int32_t other : kTypes) {
            EXPECT_EQ(inChild([&] { return lockCaptureType(mFile, other, milliseconds(0)); }),
                      other != held)
                << "type " << other << " while " << held << " is held";
        }
    }
}

// With every slot taken, a child of any type waits its limit and gives up as busy.
TEST_F(CaptureLocksTest, FullSlotsMakeEveryTypeWaitAndGiveUp) {
    Holder holder([&] {
        struct flock64 all = {};
        all.l_type = F_WRLCK;
        all.l_whence = SEEK_SET;
        all.l_start = 0;
        all.l_len = kCaptureSlots;
        return fcntl(mFile, F_SETLK64, &all) == 0;
    });
    ASSERT_TRUE(holder.holds());
    for (int32_t type : kTypes) {
        EXPECT_FALSE(inChild([&] { return takeCaptureSlot(mFile, type, milliseconds(60)); }))
            << type;
        const std::string giveUp = "saveDiagLog: type = " + std::to_string(type) +
                                   ", no capture slot came free within 60 ms, give up";
        bool gaveUp = false;
        for (const CapturedLine& line : LogCapture::childLines()) {
            EXPECT_EQ(line.message.find("can not take the capture lock"), std::string::npos)
                << line.message;
            gaveUp = gaveUp || line.message == giveUp;
        }
        EXPECT_TRUE(gaveUp) << type;
    }
}

}  // namespace
}  // namespace capturetest
}  // namespace android
