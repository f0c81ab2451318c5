// zudiagnose dump and verify on what is not an image: a FIFO, a character device, a folder, a
// link where the root's own diagnose file belongs. Each is refused at once with a clear error
// and exit 2; the tool runs under a time limit, so one that blocks fails the test.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

constexpr size_t kImageBytes = 232928;
constexpr char kDiagFile[] = "/mnt/vendor/persist/ZuDiagnose/zudiagnosedata";
constexpr char kRawPartition[] = "/dev/block/bootdevice/by-name/reserve2";

struct ToolRun {
    int exitCode;  // -1 when it did not end in time or did not exit normally
    std::string out;
    std::string err;
};

class ImageInputTest : public DeviceRootTest {
protected:
    // Runs zudiagnose --root R |args| with a limit of a few seconds.
    ToolRun zudiagnose(const std::vector<std::string>& args) {
        const std::string out = mRoot + "/tool.out", err = mRoot + "/tool.err";
        std::vector<std::string> argv = {ZUDIAGNOSE_BIN, "--root", mRoot};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_t child = fork();
        if (child == 0) {
            int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(outFd, STDOUT_FILENO);
            dup2(errFd, STDERR_FILENO);
            std::vector<char*> raw;
            for (std::string& arg : argv) raw.push_back(arg.data());
            raw.push_back(nullptr);
            execv(raw[0], raw.data());
            _exit(127);
        }
        int status = 0;
        bool ended = waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; },
                               std::chrono::seconds(5));
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        return {ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out),
                readFile(err)};
    }
    std::string zeroImage(const std::string& name) {
        std::string file = mRoot + "/" + name;
        writeFile(file, std::string(kImageBytes, '\0'));
        return file;
    }
};

TEST_F(ImageInputTest, OddFilesAreRefusedAtOnce) {
    const std::string image = zeroImage("image");
    const std::string fifo = mRoot + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string diagFile = path(kDiagFile);
    makeDirs(diagFile.substr(0, diagFile.rfind('/')));
    ASSERT_EQ(symlink(image.c_str(), diagFile.c_str()), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string error;
    };
    const std::string notImage = "' is not a regular file or a block device\n";
    const Case cases[] = {
        {"DumpFifo", {"dump", fifo}, "zudiagnose: dump: '" + fifo + notImage},
        {"DumpZero", {"dump", "/dev/zero"}, "zudiagnose: dump: '/dev/zero" + notImage},
        {"DumpFolder", {"dump", mRoot}, "zudiagnose: dump: '" + mRoot + notImage},
        {"DumpJsonFifo", {"dump", "--json", fifo}, "zudiagnose: dump: '" + fifo + notImage},
        {"VerifyFifo", {"verify", fifo, image}, "zudiagnose: verify: '" + fifo + notImage},
        {"VerifyFifoMirror", {"verify", image, fifo}, "zudiagnose: verify: '" + fifo + notImage},
        {"VerifyZeroMirror",
         {"verify", image, "/dev/zero"},
         "zudiagnose: verify: '/dev/zero" + notImage},
        {"DumpLinkedDiagFile",
         {"dump"},
         "zudiagnose: dump: cannot open '" + diagFile + "': Too many levels of symbolic links\n"},
        {"VerifyLinkedDiagFile",
         {"verify"},
         "zudiagnose: verify: cannot open '" + diagFile + "': Too many levels of symbolic links\n"},
    };
    for (const Case& c : cases) {
        ToolRun run = zudiagnose(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, c.error) << c.name;
    }
}

// A link the user names is the user's own and is followed; so is the raw partition's by-name
// entry, which on a device is a link to the block device.
TEST_F(ImageInputTest, LinksTheUserNamesAndTheRawPartitionLinkAreFollowed) {
    const std::string image = zeroImage("image");
    const std::string link = mRoot + "/link";
    ASSERT_EQ(symlink(image.c_str(), link.c_str()), 0);
    ToolRun dump = zudiagnose({"dump", link});
    EXPECT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(dump.out.rfind("image: " + link + "\n", 0), 0u) << dump.out;

    writeFile(path(kDiagFile), std::string(kImageBytes, '\0'));
    const std::string raw = path(kRawPartition);
    makeDirs(raw.substr(0, raw.rfind('/')));
    ASSERT_EQ(symlink(zeroImage("partition").c_str(), raw.c_str()), 0);
    ToolRun verify = zudiagnose({"verify"});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_EQ(verify.err, "");
}

}  // namespace
}  // namespace testing
}  // namespace android
