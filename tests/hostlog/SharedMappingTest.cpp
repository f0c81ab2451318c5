// A guarded shared mapping whose file another process truncates: the touch past the new end
// completes on zeros and the mapping is reported broken, while a SIGBUS anywhere else still
// ends the process as before.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "SharedMapping.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace {

class SharedMappingTest : public testing::DeviceRootTest {
protected:
    // A fresh file of 8192 bytes of 0x5a, open read-write.
    int makeFile(const std::string& name) {
        std::string file = path("/" + name);
        testing::writeFile(file, std::string(8192, '\x5a'));
        int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        return fd;
    }
};

TEST_F(SharedMappingTest, ATruncatedFileLeavesZerosAndABrokenMapping) {
    int fd = makeFile("area");
    auto* bytes =
        static_cast<volatile uint8_t*>(mapSharedGuarded(fd, 8192, PROT_READ | PROT_WRITE));
    ASSERT_NE(bytes, MAP_FAILED);
    EXPECT_EQ(bytes[4096], 0x5a);
    EXPECT_FALSE(mappingBroken(const_cast<uint8_t*>(bytes)));
    ASSERT_EQ(ftruncate(fd, 0), 0);
    EXPECT_EQ(bytes[4096], 0);  // SIGBUS without the guard
    bytes[100] = 7;             // and writes land on this process's own zeros
    EXPECT_EQ(bytes[100], 7);
    EXPECT_TRUE(mappingBroken(const_cast<uint8_t*>(bytes)));
    close(fd);
}

TEST_F(SharedMappingTest, AnotherSigbusStillEndsTheProcess) {
    int guardedFd = makeFile("guarded");
    ASSERT_NE(mapSharedGuarded(guardedFd, 8192, PROT_READ), MAP_FAILED);
    int fd = makeFile("plain");
    auto* plain = static_cast<volatile uint8_t*>(mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
    ASSERT_NE(plain, MAP_FAILED);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (ftruncate(fd, 0) != 0) _exit(2);
        _exit(plain[4096] == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer's own SIGBUS handler was there first: it reports and exits with 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
#else
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) << status;
#endif
    close(fd);
    close(guardedFd);
}

}  // namespace
}  // namespace android
