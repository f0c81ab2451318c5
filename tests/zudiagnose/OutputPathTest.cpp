// Where report -o and export --format jsonl write: a regular file (or a new name) is replaced
// whole; a FIFO, a character device or a terminal is written through and left as it is, also
// through a link such as /dev/stdout; a folder, a socket or a link to another file is refused
// and left as it is.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "ExportCommand.h"
#include "ExportTestSupport.h"
#include "OutputFile.h"
#include "ReportCommand.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

struct Writer {
    const char* name;
    // Writes the fleet's first image's output to |path|; the exit code and standard error.
    std::function<ProgramRun(const std::string& path, const std::string& image)> run;
    const char* begins;  // what the output begins with
};

const Writer kWriters[] = {
    {"report",
     [](const std::string& path, const std::string& image) {
         std::ostringstream out, err;
         int code = zudiagnose::runReport({"-o", path, image}, out, err);
         return ProgramRun{code, out.str(), err.str()};
     },
     "<!DOCTYPE html>"},
    {"export",
     [](const std::string& path, const std::string& image) {
         std::ostringstream out, err;
         int code = zudiagnose::runExport({"--format", "jsonl", path, image}, out, err);
         return ProgramRun{code, out.str(), err.str()};
     },
     "{\"table\":\"images\""},
};

void PrintTo(const Writer& writer, std::ostream* os) { *os << writer.name; }

class OutputPathTest : public DeviceRootTest, public ::testing::WithParamInterface<Writer> {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        mImage = writeFleet(mRoot)[0];
    }
    ProgramRun write(const std::string& path) { return GetParam().run(path, mImage); }
    std::string mImage;
};

struct stat statOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

TEST_P(OutputPathTest, ARegularFileIsReplacedWhole) {
    const std::string path = mRoot + "/out";
    writeFile(path, std::string(1 << 20, 'x'));
    const ino_t before = statOf(path).st_ino;
    ProgramRun run = write(path);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(path).rfind(GetParam().begins, 0), 0u);
    EXPECT_NE(statOf(path).st_ino, before);
    EXPECT_EQ(filesBelow(mRoot),
              (std::vector<std::string>{"out", "phone-a", "phone-b", "phone-c"}));
}

// As root /dev/null itself; the node made in the test's folder as well where its file system
// lets a device node be opened.
TEST_P(OutputPathTest, ACharacterDeviceIsWrittenThroughAndStays) {
    std::vector<std::string> devices = {"/dev/null"};
    const std::string made = mRoot + "/null";
    if (mknod(made.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        int fd = open(made.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) devices.push_back(made);
        if (fd >= 0) close(fd);
    }
    if (getuid() != 0 && devices.size() == 1) GTEST_SKIP() << "needs root for a device node";
    for (const std::string& device : devices) {
        const struct stat before = statOf(device);
        ASSERT_TRUE(S_ISCHR(before.st_mode)) << device;
        ProgramRun run = write(device);
        EXPECT_EQ(run.exitCode, 0) << device << ": " << run.err;
        const struct stat after = statOf(device);
        EXPECT_TRUE(S_ISCHR(after.st_mode)) << device;
        EXPECT_EQ(after.st_ino, before.st_ino) << device;
        EXPECT_EQ(after.st_rdev, before.st_rdev) << device;
        EXPECT_EQ(after.st_mode, before.st_mode) << device;
    }
}

TEST_P(OutputPathTest, AFifoIsWrittenThroughToItsReader) {
    const std::string fifo = mRoot + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string received;
    std::thread reader([&] { received = readFile(fifo); });
    ProgramRun run = write(fifo);
    reader.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(received.rfind(GetParam().begins, 0), 0u);
    EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));
}

TEST_P(OutputPathTest, AnythingElseIsRefusedAndStays) {
    writeFile(mRoot + "/victim", "kept");
    ASSERT_EQ(symlink((mRoot + "/victim").c_str(), (mRoot + "/link").c_str()), 0);
    ASSERT_EQ(symlink((mRoot + "/nothing").c_str(), (mRoot + "/dangling").c_str()), 0);
    makeDirs(mRoot + "/folder");
    int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = mRoot + "/socket";
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(sock);
    struct Case {
        const char* name;
        const char* kind;
    } cases[] = {{"link", "a link to a regular file"},
                 {"dangling", "a link to nothing"},
                 {"folder", "a folder"},
                 {"socket", "a socket"}};
    for (const Case& c : cases) {
        const std::string path = mRoot + "/" + c.name;
        const struct stat before = statOf(path);
        ProgramRun run = write(path);
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_NE(run.err.find("'" + path + "' is " + c.kind + ", which is never replaced"),
                  std::string::npos)
            << c.name << ": " << run.err;
        const struct stat after = statOf(path);
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    }
    EXPECT_EQ(readFile(mRoot + "/victim"), "kept");
    EXPECT_EQ(filesBelow(mRoot),
              (std::vector<std::string>{"link", "phone-a", "phone-b", "phone-c", "victim"}));
}

// The output's folder replaced by a link to another folder between the open and the commit
// (or the abandon): the rename and the removal of the temporary file stay in the folder that was
// opened, and nothing lands in the other one.
TEST(OutputFileTest, AFolderReplacedMeanwhileLeadsNoStepElsewhere) {
    char dir[] = "/tmp/zu-output-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string root = dir, out = root + "/out", victim = root + "/victim";
    for (bool commit : {true, false}) {
        makeDirs(out);
        makeDirs(victim);
        writeFile(victim + "/page.html", "kept");
        {
            zudiagnose::OutputFile file;
            std::string error;
            ASSERT_TRUE(file.open(out + "/page.html", &error)) << error;
            ASSERT_TRUE(file.write("new", &error)) << error;
            ASSERT_EQ(rename(out.c_str(), (root + "/moved").c_str()), 0);
            ASSERT_EQ(symlink(victim.c_str(), out.c_str()), 0);
            if (commit) {
                EXPECT_TRUE(file.commit(&error)) << error;
            }
        }
        EXPECT_EQ(filesBelow(victim), std::vector<std::string>{"page.html"}) << commit;
        EXPECT_EQ(readFile(victim + "/page.html"), "kept") << commit;
        EXPECT_EQ(filesBelow(root + "/moved"),
                  commit ? std::vector<std::string>{"page.html"} : std::vector<std::string>{})
            << commit;
        if (commit) {
            EXPECT_EQ(readFile(root + "/moved/page.html"), "new");
        }
        std::filesystem::remove_all(root + "/moved");
        std::filesystem::remove(out);
        std::filesystem::remove_all(victim);
    }
    std::filesystem::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Writers, OutputPathTest, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's -o /dev/stdout, with its standard output a pipe and a regular file: the output
// alone goes there, the closing line to standard error.
TEST(OutputPathProgramTest, DevStdoutWorksForAPipeAndAFile) {
    char dir[] = "/tmp/zu-stdout-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string image = writeFleet(dir)[0];
    const std::string tool = ZUDIAGNOSE_BIN;
    for (const std::string& command :
         {tool + " report -o /dev/stdout " + image + " | cat",
          tool + " export --format jsonl /dev/stdout " + image + " | cat",
          tool + " report -o /dev/stdout " + image}) {
        ProgramRun run = runProgram({"sh", "-c", command}, dir, std::chrono::seconds(10));
        EXPECT_EQ(run.exitCode, 0) << command << ": " << run.err;
        const bool report = command.find(" report ") != std::string::npos;
        EXPECT_EQ(run.out.rfind(report ? "<!DOCTYPE html>" : "{\"table\":\"images\"", 0), 0u)
            << command;
        EXPECT_EQ(run.err.rfind(report ? "report: '/dev/stdout' shows" : "export: 1 of 1 image", 0),
                  0u)
            << command << ": " << run.err;
    }
    std::system(("rm -rf " + std::string(dir)).c_str());
}

}  // namespace
}  // namespace testing
}  // namespace android
