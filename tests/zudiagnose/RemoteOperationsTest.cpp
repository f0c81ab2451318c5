// How the tool words a call it could not make: no daemon when nothing listens, a daemon that
// did not answer in time when connecting or the answer timed out. The limit is 10 s in the
// tool; here it is short.

#include <android-base/unique_fd.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "RemoteOperations.h"
#include "support/DeviceRootTest.h"

namespace zudiagnose {
namespace {

using android::base::unique_fd;

enum class Listening {
    kNoSocketFile,
    kStaleSocketFile,     // a socket file left by a daemon that died
    kBacklogFull,         // a daemon that takes no more connections
    kAcceptsNeverAnswers  // a daemon that takes the call and never answers
};

struct Case {
    const char* name;
    Listening listening;
    const char* expected;  // %s stands for the device root
};

const Case kCases[] = {
    {"NoSocketFile", Listening::kNoSocketFile,
     "zudiagnose: no daemon serves \"zudiagnose\" at %s/dev/socket/zudiagnose: No such file or "
     "directory\n"},
    {"StaleSocketFile", Listening::kStaleSocketFile,
     "zudiagnose: no daemon serves \"zudiagnose\" at %s/dev/socket/zudiagnose: Connection "
     "refused\n"},
    {"BacklogFull", Listening::kBacklogFull,
     "zudiagnose: readDiagData: the daemon did not answer within 200 ms (connecting to "
     "%s/dev/socket/zudiagnose)\n"},
    {"AcceptsNeverAnswers", Listening::kAcceptsNeverAnswers,
     "zudiagnose: readDiagData: the call failed: the daemon did not answer within 200 ms "
     "(status -110)\n"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class RemoteOperationsTest : public android::testing::DeviceRootTest,
                             public ::testing::WithParamInterface<Case> {
protected:
    // A Unix socket bound at the daemon's path; listening with |backlog| unless negative.
    unique_fd bindSocket(int backlog) {
        android::testing::makeDirs(path("/dev/socket"));
        unique_fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::string file = path("/dev/socket/zudiagnose");
        EXPECT_LT(file.size(), sizeof(addr.sun_path));
        strcpy(addr.sun_path, file.c_str());
        EXPECT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        if (backlog >= 0) {
            EXPECT_EQ(listen(fd.get(), backlog), 0);
        }
        return fd;
    }
};

TEST_P(RemoteOperationsTest, CallThatCannotBeMadeExits2WithItsReason) {
    unique_fd listener;
    unique_fd queued;
    std::thread acceptor;
    unique_fd accepted;
    switch (GetParam().listening) {
        case Listening::kNoSocketFile:
            break;
        case Listening::kStaleSocketFile:
            listener = bindSocket(-1);
            listener.reset();
            break;
        case Listening::kBacklogFull: {
            // A backlog of 0 holds one connection; the next connect waits.
            listener = bindSocket(0);
            queued.reset(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
            sockaddr_un addr = {};
            addr.sun_family = AF_UNIX;
            strcpy(addr.sun_path, path("/dev/socket/zudiagnose").c_str());
            ASSERT_EQ(connect(queued.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
            break;
        }
        case Listening::kAcceptsNeverAnswers:
            listener = bindSocket(4);
            // Takes the tool's connection when it comes (bounded, should it never come).
            acceptor = std::thread([&] {
                pollfd entry = {listener.get(), POLLIN, 0};
                if (poll(&entry, 1, 10000) == 1) {
                    accepted.reset(accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK));
                }
            });
            break;
    }
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int exitCode = runRemoteOperation("readDiagData", {"1"}, std::chrono::milliseconds(200));
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    if (acceptor.joinable()) acceptor.join();

    EXPECT_EQ(exitCode, 2);
    EXPECT_EQ(out, "");
    char expected[512];
    snprintf(expected, sizeof(expected), GetParam().expected, mRoot.c_str());
    EXPECT_EQ(err, expected);
}

INSTANTIATE_TEST_SUITE_P(Listening, RemoteOperationsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zudiagnose
