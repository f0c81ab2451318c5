// The bounded write under dump: all of a long text through a pipe that is read, and an end,
// never a hang, when the reader reads nothing or goes away.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "service/BoundedWrite.h"
#include "support/Watchdog.h"

namespace android {
namespace {

struct Pipe {
    Pipe() {
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        EXPECT_EQ(fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
    }
    ~Pipe() {
        for (int fd : ends) {
            if (fd >= 0) close(fd);
        }
    }
    int ends[2] = {-1, -1};
};

TEST(BoundedWriteTest, LongTextReachesAReaderWhole) {
    Pipe pipe;
    std::string text(100000, 'a');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    std::string got;
    std::thread reader([&] {
        char chunk[1000];
        for (ssize_t n; (n = read(pipe.ends[0], chunk, sizeof(chunk))) > 0;) {
            got.append(chunk, static_cast<size_t>(n));
        }
    });
    size_t written = 0;
    EXPECT_TRUE(writeWithin(pipe.ends[1], text, std::chrono::seconds(30), &written));
    EXPECT_EQ(written, text.size());
    close(pipe.ends[1]);
    pipe.ends[1] = -1;
    reader.join();
    EXPECT_EQ(got, text);
}

TEST(BoundedWriteTest, AReaderThatReadsNothingEndsTheWriteAtTheLimit) {
    Pipe pipe;
    size_t written = 0;
    testing::Watchdog watchdog(std::chrono::seconds(5), "the write to end at its 20 ms limit");
    EXPECT_FALSE(writeWithin(pipe.ends[1], std::string(10000, 'x'), std::chrono::milliseconds(20),
                             &written));
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(written, 4096u);
}

TEST(BoundedWriteTest, AReaderThatWentAwayEndsTheWrite) {
    // The daemon blocks SIGPIPE; so does this test, to see the error.
    signal(SIGPIPE, SIG_IGN);
    Pipe pipe;
    close(pipe.ends[0]);
    pipe.ends[0] = -1;
    size_t written = 0;
    EXPECT_FALSE(writeWithin(pipe.ends[1], "text", std::chrono::seconds(30), &written));
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(written, 0u);
}

}  // namespace
}  // namespace android
