/*
 * Plants links, FIFOs and foreign files, and detects changes to a folder beside the device root by
 * comparing listings. listTree maps relative paths to the text describe gives them; SetUp and
 * plantVictim store that map in mOutsideBefore, and checkOutside compares a fresh one with it.
 * Victims must be planted before the code under test runs, since plantVictim retakes the whole
 * listing and would accept an earlier change as expected.
 */
#include "support/HostileTree.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

namespace android {
namespace testing {

namespace {

std::string describe(const std::filesystem::path& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "gone";
    std::ostringstream line;
    // The mask keeps the setuid, setgid and sticky bits beside the permissions: a 0600 file of
    // root starts "600 0:0 file ".
    line << std::oct << (st.st_mode & 07777) << std::dec << " " << st.st_uid << ":" << st.st_gid
         << " ";
    if (S_ISREG(st.st_mode)) {
        line << "file " << readFile(path);
    } else if (S_ISLNK(st.st_mode)) {
        line << "link -> " << std::filesystem::read_symlink(path).string();
    } else if (S_ISDIR(st.st_mode)) {
        line << "dir";
    } else if (S_ISFIFO(st.st_mode)) {
        line << "fifo";
    } else {
        line << "other " << std::hex << (st.st_mode & S_IFMT);
    }
    return line.str();
}

}  // namespace

TreeListing listTree(const std::string& dir) {
    TreeListing listing;
    // The iterator yields only what lies below the folder, so its own mode and owner need this
    // entry.
    listing["."] = describe(dir);
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        listing[it->path().lexically_relative(dir).string()] = describe(it->path());
    }
    return listing;
}

void plantLink(const std::string& path, const std::string& target) {
    makeDirs(std::filesystem::path(path).parent_path());
    std::error_code ignored;
    // Removes a link itself, not its target; a missing path is no error.
    std::filesystem::remove(path, ignored);
    std::filesystem::create_symlink(target, path);
}

bool kernelHasOpenat2() {
    // An openat2 with a size of how too small for any kernel's struct: EINVAL where the call
    // exists, ENOSYS where it does not.
    char how[8] = {};
    return syscall(SYS_openat2, AT_FDCWD, "/", how, sizeof(how)) >= 0 || errno != ENOSYS;
}

void plantFifo(const std::string& path) {
    makeDirs(std::filesystem::path(path).parent_path());
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

void plantOwnedFile(const std::string& path, uid_t uid, mode_t mode, size_t size) {
    makeDirs(std::filesystem::path(path).parent_path());
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    // On the descriptor, so that the umask plays no part.
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0) << path;
    // A group of -1 leaves the group alone. The owner comes before the mode because a chown can
    // clear setuid and setgid bits.
    EXPECT_EQ(fchown(fd, uid, static_cast<gid_t>(-1)), 0) << path;
    EXPECT_EQ(fchmod(fd, mode), 0) << path;
    close(fd);
}

void HostileTreeTest::SetUp() {
    DeviceRootTest::SetUp();
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char dir[] = "/tmp/zudiagnose-outside-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    mOutside = dir;
    mOutsideBefore = listTree(mOutside);
}

void HostileTreeTest::TearDown() {
    std::error_code ignored;
    std::filesystem::remove_all(mOutside, ignored);
    DeviceRootTest::TearDown();
}

void HostileTreeTest::plantVictim(const std::string& name, const std::string& contents) {
    std::string file = outside(name);
    writeFile(file, contents);
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    // Taken after the chmod, so that the expected line carries mode 600.
    mOutsideBefore = listTree(mOutside);
}

void HostileTreeTest::checkOutside() const { EXPECT_EQ(listTree(mOutside), mOutsideBefore); }

}  // namespace testing
}  // namespace android
