// Closed standard descriptors are opened on /dev/null, and nothing else is touched.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zuhost/StandardDescriptors.h>

#include <algorithm>
#include <vector>

namespace android {
namespace {

bool isDevNull(int fd) {
    struct stat st, null;
    return fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) &&
           st.st_rdev == null.st_rdev;
}

// Runs in a child, so this process keeps its own standard descriptors: closes |closed|, calls
// the function, and exits 0 when all three are open, the closed ones on /dev/null read-write,
// the others unchanged, and the next descriptor opened is above them.
int childCheck(const std::vector<int>& closed) {
    auto isClosed = [&](int fd) {
        return std::find(closed.begin(), closed.end(), fd) != closed.end();
    };
    int probe = open("/dev/zero", O_RDONLY);  // stands for an open standard descriptor
    for (int fd = 0; fd <= 2; ++fd) {
        if (isClosed(fd)) {
            close(fd);
        } else if (dup2(probe, fd) != fd) {
            return 10;
        }
    }
    close(probe);
    if (!openClosedStandardDescriptors()) return 11;
    for (int fd = 0; fd <= 2; ++fd) {
        bool wasClosed = isClosed(fd);
        if (wasClosed != isDevNull(fd)) return 20 + fd;
        if (wasClosed && (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR) return 30 + fd;
    }
    int next = open("/dev/null", O_RDONLY);
    return next > 2 ? 0 : 40;
}

TEST(StandardDescriptorsTest, ClosedOnesAreOpenedOnDevNullAndOthersKept) {
    const std::vector<std::vector<int>> cases = {{}, {0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : cases) {
        SCOPED_TRACE(::testing::PrintToString(closed));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) _exit(childCheck(closed));
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "check " << WEXITSTATUS(status);
    }
}

}  // namespace
}  // namespace android
