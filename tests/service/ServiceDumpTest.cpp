// dumpsys zudiagnose's gate: only callers holding android.permission.DUMP (on the host: root,
// the system user and the shell user) are answered, and one dump runs at a time.

#include <binder/IPCThreadState.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "ServiceTestSupport.h"

namespace android {
namespace testing {
namespace {

struct Dumped {
    status_t status;
    std::string text;
};

class ServiceDumpTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The system user as on a device, whoever runs the test.
        setenv("ZUDIAGNOSE_SYSTEM_UID", "1000", 1);
        mService = start();
    }
    void TearDown() override {
        IPCThreadState::self()->clearCallingIdentity();
        unsetenv("ZUDIAGNOSE_SYSTEM_UID");
        mService.clear();
        ServiceTest::TearDown();
    }
    // Dumps with |args| as the caller |uid| into a pipe that is read afterwards.
    Dumped dumpAs(uid_t uid, const std::vector<std::string>& args = {}) {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        Vector<String16> words;
        for (const std::string& arg : args) words.add(String16(arg.c_str()));
        IPCThreadState::self()->setCallingIdentity(4321, uid);
        Dumped dumped{mService->dump(ends[1], words), ""};
        IPCThreadState::self()->clearCallingIdentity();
        close(ends[1]);
        char chunk[4096];
        for (ssize_t n; (n = read(ends[0], chunk, sizeof(chunk))) > 0;)
            dumped.text.append(chunk, n);
        close(ends[0]);
        return dumped;
    }
    sp<ZuDiagnoseService> mService;
};

struct CallerCase {
    const char* name;
    uid_t uid;
    bool granted;
};

class DumpPermissionTest : public ServiceDumpTest,
                           public ::testing::WithParamInterface<CallerCase> {};

TEST_P(DumpPermissionTest, AnswersOnlyCallersHoldingTheDumpPermission) {
    const CallerCase& c = GetParam();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--records"}, {"--image"}, {"-h"}}) {
        Dumped dumped = dumpAs(c.uid, args);
        std::string what = args.empty() ? "no argument" : args[0];
        if (c.granted) {
            EXPECT_NE(dumped.status, PERMISSION_DENIED) << what;
            EXPECT_EQ(dumped.text.find("Permission Denial"), std::string::npos) << what;
        } else {
            EXPECT_EQ(dumped.status, PERMISSION_DENIED) << what;
            EXPECT_EQ(dumped.text, "Permission Denial: can't dump zudiagnose from pid=4321, uid=" +
                                       std::to_string(c.uid) + " without android.permission.DUMP\n")
                << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Callers, DumpPermissionTest,
    ::testing::Values(CallerCase{"root", 0, true}, CallerCase{"system", 1000, true},
                      CallerCase{"shell", 2000, true}, CallerCase{"radio", 1001, false},
                      CallerCase{"app", 10057, false}, CallerCase{"nobody", 65534, false}),
    [](const auto& info) { return std::string(info.param.name); });

// While one dump waits for a reader who reads nothing, another is refused, saying why; once the
// first has written everything the next one is answered.
TEST_F(ServiceDumpTest, OneDumpAtATime) {
    int held[2];
    ASSERT_EQ(pipe2(held, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(held[1], F_SETPIPE_SZ, 4096), 4096);
    std::atomic<bool> firstEnded{false};
    status_t first = UNKNOWN_ERROR;
    // A long word makes the first dump longer than the pipe holds: it fills the pipe and waits,
    // and the full pipe tells the test it runs.
    std::thread holder([&] {
        IPCThreadState::self()->setCallingIdentity(4321, 0);
        Vector<String16> args;
        args.add(String16(std::string(6000, 'x').c_str()));
        first = mService->dump(held[1], args);
        firstEnded = true;
    });
    EXPECT_TRUE(waitUntil([&] {
        int queued = 0;
        return ioctl(held[0], FIONREAD, &queued) == 0 && queued == 4096;
    })) << "waited for the first dump to fill its pipe";
    Dumped second = dumpAs(0);
    EXPECT_EQ(second.status, -EBUSY);
    EXPECT_EQ(second.text, "dumpsys zudiagnose: another dump is running; try again when it ends\n");
    EXPECT_FALSE(firstEnded.load());

    ASSERT_EQ(fcntl(held[0], F_SETFL, O_NONBLOCK), 0);
    std::string text;
    EXPECT_TRUE(waitUntil([&] {
        char chunk[4096];
        for (ssize_t n; (n = read(held[0], chunk, sizeof(chunk))) > 0;) text.append(chunk, n);
        return firstEnded.load();
    })) << "waited for the first dump to end once its pipe was read";
    holder.join();
    EXPECT_EQ(first, NO_ERROR);
    EXPECT_NE(text.find("ZuDiagnoseService:\n"), std::string::npos);
    close(held[0]);
    close(held[1]);

    Dumped after = dumpAs(0);
    EXPECT_EQ(after.status, NO_ERROR);
    EXPECT_EQ(after.text.rfind("ZuDiagnoseService:\n", 0), 0u) << after.text;
}

}  // namespace
}  // namespace testing
}  // namespace android
