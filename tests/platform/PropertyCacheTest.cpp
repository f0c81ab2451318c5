// Reads through the property cache never answer stale: whatever changed a property's file
// before a read started, in this or any other thread or process, is seen by that read.

#include <cutils/properties.h>
#include <fcntl.h>
#include <grp.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zuf/feature.h>
#include <zuhost/PropertyStore.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcesses.h"
#include "support/CaseName.h"
#include "support/DeviceRootTest.h"
#include "support/ForkAmongThreads.h"
#include "support/HostileTree.h"
#include "support/PausedChild.h"
#include "support/ProcessStatus.h"

namespace android {
namespace hostprops {
namespace {

using testing::makeDirs;
using testing::mapsFile;
using testing::plantOwnedFile;
using testing::runInChildren;
using testing::runPausedChild;
using testing::writeFile;

constexpr int kRounds = 40;

// Ways to change a property's file; |value| nullopt removes it.
struct Writer {
    const char* name;
    void (*write)(const std::string& root, const std::string& key, const std::string& file,
                  const std::optional<std::string>& value);
};

void removeFile(const std::string& file) { ASSERT_EQ(unlink(file.c_str()), 0) << file; }

void throughStore(const std::string&, const std::string& key, const std::string& file,
                  const std::optional<std::string>& value) {
    if (!value) return removeFile(file);
    ASSERT_EQ(setProperty(key, *value), SetResult::Ok);
}

// Written elsewhere and renamed into place, as another program would publish it.
void byRename(const std::string& root, const std::string&, const std::string& file,
              const std::optional<std::string>& value) {
    if (!value) return removeFile(file);
    std::string staging = root + "/staging";
    writeFile(staging, *value);
    ASSERT_EQ(rename(staging.c_str(), file.c_str()), 0);
}

void inPlace(const std::string&, const std::string&, const std::string& file,
             const std::optional<std::string>& value) {
    if (!value) return removeFile(file);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, value->data(), value->size()), static_cast<ssize_t>(value->size()));
    close(fd);
}

const Writer kWriters[] = {{"store", throughStore}, {"rename", byRename}, {"in place", inPlace}};

// Where a change runs; each returns once the change is complete.
struct Place {
    const char* name;
    void (*run)(const std::function<void()>& change);
};

const Place kPlaces[] = {
    {"this thread", [](const std::function<void()>& change) { change(); }},
    {"another thread", [](const std::function<void()>& change) { std::thread(change).join(); }},
    {"another process",
     [](const std::function<void()>& change) {
         EXPECT_TRUE(runInChildren(1, [&](int) {
             change();
             return !::testing::Test::HasFailure();
         }));
     }},
};

class PropertyCacheTest : public testing::DeviceRootTest {
protected:
    std::string file(const std::string& key) const {
        return path(key.rfind("persist.", 0) == 0 ? "/data/property/persist/"
                                                  : "/dev/__properties__/") +
               key;
    }
};

TEST_F(PropertyCacheTest, EveryChangeIsSeenByTheNextRead) {
    for (const std::string key : {"test.cache", "persist.test.cache"}) {
        ASSERT_EQ(setProperty(key, "first"), SetResult::Ok);
        std::optional<std::string> expected = "first";
        for (const Writer& writer : kWriters) {
            for (const Place& place : kPlaces) {
                for (int round = 0; round < kRounds; ++round) {
                    SCOPED_TRACE(key + " written by " + writer.name + " in " + place.name +
                                 ", round " + std::to_string(round));
                    // Read first, so that the value to be replaced is the one kept.
                    ASSERT_EQ(getProperty(key), expected);
                    // Every third change removes the file; the next one writes it again.
                    std::optional<std::string> next;
                    if (round % 3 != 2)
                        next = std::string(place.name) + " " + std::to_string(round);
                    place.run([&] { writer.write(mRoot, key, file(key), next); });
                    expected = next;
                    ASSERT_EQ(getProperty(key), expected);
                }
            }
        }
    }
}

TEST_F(PropertyCacheTest, FeatureSwitchFollowsAnotherProcess) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        bool on = round % 2 == 0;
        EXPECT_TRUE(runInChildren(1, [&](int) {
            return setProperty("persist.vendor.zuf.feature.71", on ? "1" : "0") == SetResult::Ok;
        }));
        char value[PROPERTY_VALUE_MAX];
        property_get("persist.vendor.zuf.feature.71", value, "0");
        EXPECT_STREQ(value, on ? "1" : "0");
    }
}

TEST_F(PropertyCacheTest, RootSwitchReadsTheOtherStore) {
    const std::string first = mRoot;
    const std::string second = mRoot + "/other";
    makeDirs(second);
    ASSERT_EQ(setProperty("test.root", "in first"), SetResult::Ok);
    EXPECT_EQ(getProperty("test.root"), "in first");

    setenv("ZUDIAGNOSE_ROOT", second.c_str(), 1);
    EXPECT_EQ(getProperty("test.root"), std::nullopt);
    ASSERT_EQ(setProperty("test.root", "in second"), SetResult::Ok);
    EXPECT_EQ(getProperty("test.root"), "in second");
    // Changed behind the cache's back while it follows the other root.
    writeFile(first + "/dev/__properties__/test.root", "changed in first");

    setenv("ZUDIAGNOSE_ROOT", first.c_str(), 1);
    EXPECT_EQ(getProperty("test.root"), "changed in first");
    setenv("ZUDIAGNOSE_ROOT", second.c_str(), 1);
    EXPECT_EQ(getProperty("test.root"), "in second");
}

struct DirectoryChange {
    const char* name;
    void (*apply)(const std::string& root);
};

// Each removes or hides the volatile store, which then holds "test.dir" = "new" (or nothing, or
// is a link to a folder that holds it).
const DirectoryChange kDirectoryChanges[] = {
    {"store directory removed and made again",
     [](const std::string& root) {
         std::filesystem::remove_all(root + "/dev/__properties__");
         writeFile(root + "/dev/__properties__/test.dir", "new");
     }},
    {"store directory moved away and made again",
     [](const std::string& root) {
         std::filesystem::rename(root + "/dev/__properties__", root + "/dev/old");
         writeFile(root + "/dev/__properties__/test.dir", "new");
     }},
    {"parent directory moved away and made again",
     [](const std::string& root) {
         std::filesystem::rename(root + "/dev", root + "/old");
         writeFile(root + "/dev/__properties__/test.dir", "new");
     }},
    {"root moved away and made again",
     [](const std::string& root) {
         std::filesystem::rename(root, root + ".old");
         writeFile(root + "/dev/__properties__/test.dir", "new");
         std::filesystem::remove_all(root + ".old");
     }},
    {"store replaced by a symbolic link",
     [](const std::string& root) {
         writeFile(root + "/elsewhere/test.dir", "new");
         std::filesystem::remove_all(root + "/dev/__properties__");
         std::filesystem::create_directory_symlink(root + "/elsewhere",
                                                   root + "/dev/__properties__");
     }},
    {"store directory removed",
     [](const std::string& root) { std::filesystem::remove_all(root + "/dev/__properties__"); }},
};

TEST_F(PropertyCacheTest, DirectoryChangesAreSeen) {
    for (const DirectoryChange& change : kDirectoryChanges) {
        SCOPED_TRACE(change.name);
        ASSERT_EQ(setProperty("test.dir", "old"), SetResult::Ok);
        ASSERT_EQ(setProperty("test.other", "kept"), SetResult::Ok);
        ASSERT_EQ(getProperty("test.dir"), "old");
        change.apply(mRoot);
        bool removed = std::string(change.name) == "store directory removed";
        bool linked = std::string(change.name) == "store replaced by a symbolic link";
        EXPECT_EQ(getProperty("test.dir"),
                  removed || linked ? std::nullopt : std::optional<std::string>("new"));
        EXPECT_EQ(getProperty("test.other"), std::nullopt);
        if (linked) {
            // A store reached through a link is no store: neither read nor written through.
            EXPECT_EQ(setProperty("test.dir", "newer"), SetResult::IoError);
            EXPECT_EQ(testing::readFile(mRoot + "/elsewhere/test.dir"), "new");
            EXPECT_EQ(getProperty("test.dir"), std::nullopt);
        } else {
            // Writes go on reaching the reader.
            ASSERT_EQ(setProperty("test.dir", "newer"), SetResult::Ok);
            EXPECT_EQ(getProperty("test.dir"), "newer");
        }
        std::filesystem::remove_all(mRoot + "/dev");
        makeDirs(mRoot + "/dev/log");
    }
}

TEST_F(PropertyCacheTest, StoreThatDoesNotExistYet) {
    // Neither the store directories nor, at first, the root itself.
    const std::string root = mRoot + "/later";
    setenv("ZUDIAGNOSE_ROOT", root.c_str(), 1);
    EXPECT_EQ(getProperty("test.later"), std::nullopt);
    EXPECT_EQ(getProperty("persist.test.later"), std::nullopt);
    makeDirs(root);
    EXPECT_EQ(getProperty("test.later"), std::nullopt);
    ASSERT_EQ(setProperty("test.later", "volatile"), SetResult::Ok);
    EXPECT_EQ(getProperty("test.later"), "volatile");
    EXPECT_EQ(getProperty("persist.test.later"), std::nullopt);
    writeFile(root + "/data/property/persist/persist.test.later", "persistent");
    EXPECT_EQ(getProperty("persist.test.later"), "persistent");
}

// Files whose contents may change without an event in the store directory.
TEST_F(PropertyCacheTest, LinkedFilesAreReadAfresh) {
    writeFile(path("/target"), "first");
    makeDirs(path("/dev/__properties__"));
    std::filesystem::create_symlink(path("/target"), file("test.symlink"));
    std::filesystem::create_hard_link(path("/target"), file("test.hardlink"));
    EXPECT_EQ(getProperty("test.symlink"), "first");
    EXPECT_EQ(getProperty("test.hardlink"), "first");
    inPlace(mRoot, "", path("/target"), "second");
    EXPECT_EQ(getProperty("test.symlink"), "second");
    EXPECT_EQ(getProperty("test.hardlink"), "second");
}

TEST_F(PropertyCacheTest, RootThroughASymbolicLink) {
    const std::string link = mRoot + "/link";
    writeFile(mRoot + "/x/first/dev/__properties__/test.link", "first");
    writeFile(mRoot + "/second/dev/__properties__/test.link", "second");
    std::filesystem::create_directory_symlink(mRoot + "/x/first", link);
    setenv("ZUDIAGNOSE_ROOT", link.c_str(), 1);
    EXPECT_EQ(getProperty("test.link"), "first");
    // The link's target moves away with its parent, and another directory takes its place.
    std::filesystem::rename(mRoot + "/x", mRoot + "/moved");
    writeFile(mRoot + "/x/first/dev/__properties__/test.link", "replaced");
    EXPECT_EQ(getProperty("test.link"), "replaced");
    // The link itself points elsewhere.
    std::filesystem::remove(link);
    std::filesystem::create_directory_symlink(mRoot + "/second", link);
    EXPECT_EQ(getProperty("test.link"), "second");
}

TEST_F(PropertyCacheTest, LostEventsDropTheCache) {
    size_t limit = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    if (limit == 0 || limit > (1u << 20)) GTEST_SKIP() << "inotify queue limit " << limit;
    ASSERT_EQ(setProperty("test.flood", "old"), SetResult::Ok);
    ASSERT_EQ(getProperty("test.flood"), "old");
    // Writes to two files by turns queue one event each (the kernel folds only repeats of the
    // last event): more than the queue holds, and the change that matters comes last.
    int noise[2];
    for (int i = 0; i < 2; ++i) {
        std::string name = file("test.noise" + std::to_string(i));
        noise[i] = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(noise[i], 0);
    }
    for (size_t i = 0; i < limit + 16; ++i) ASSERT_EQ(write(noise[i % 2], "x", 1), 1);
    close(noise[0]);
    close(noise[1]);
    ASSERT_EQ(setProperty("test.flood", "new"), SetResult::Ok);
    EXPECT_EQ(getProperty("test.flood"), "new");
}

// A file being written is seen before its writer closes it.
TEST_F(PropertyCacheTest, WriteInPlaceIsSeenBeforeClose) {
    ASSERT_EQ(setProperty("test.open", "old"), SetResult::Ok);
    ASSERT_EQ(getProperty("test.open"), "old");
    int fd = open(file("test.open").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(getProperty("test.open"), "");
    EXPECT_EQ(write(fd, "new", 3), 3);
    EXPECT_EQ(getProperty("test.open"), "new");
    close(fd);
}

TEST_F(PropertyCacheTest, MountOverTheStoreIsSeen) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs at R/data needs root";
    ASSERT_EQ(setProperty("persist.test.mount", "below"), SetResult::Ok);
    ASSERT_EQ(getProperty("persist.test.mount"), "below");
    const std::string data = path("/data");
    ASSERT_EQ(mount("tmpfs", data.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m"), 0)
        << strerror(errno);
    struct Unmount {
        std::string path;
        bool mounted = true;
        ~Unmount() {
            if (mounted) umount2(path.c_str(), MNT_DETACH);
        }
    } unmount{data};
    EXPECT_EQ(getProperty("persist.test.mount"), std::nullopt);
    ASSERT_EQ(setProperty("persist.test.mount", "above"), SetResult::Ok);
    EXPECT_EQ(getProperty("persist.test.mount"), "above");
    ASSERT_EQ(umount2(data.c_str(), MNT_DETACH), 0) << strerror(errno);
    unmount.mounted = false;
    EXPECT_EQ(getProperty("persist.test.mount"), "below");
}

// The property area is mapped only when no user who might be hostile may truncate it, and only
// when it has no second name (a hard link, which another may truncate or own through): one
// that such a user shrinks would kill, with SIGBUS, the next reader or writer of a serial.
// Without the area, reads go to the files (and the cache that watches them).
struct AreaOwnerCase {
    const char* name;
    uid_t owner;
    mode_t mode;
    uid_t reader;  // who reads (and, when root, also writes) the properties
    bool mapped;
    bool secondName = false;  // a hard link elsewhere, through which the file can be truncated
};
constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = 65534;
constexpr uid_t kReader = 12345;  // a user of no file here

void PrintTo(const AreaOwnerCase& c, std::ostream* out) { *out << c.name; }

const AreaOwnerCase kAreaOwnerCases[] = {
    {"ForeignWritable", kNobody, 0666, kRoot, false},
    {"ForeignPrivate", kNobody, 0644, kRoot, false},
    {"OwnWritable", kRoot, 0666, kRoot, false},
    {"OwnGroupWritable", kRoot, 0664, kRoot, false},
    {"OwnPrivate", kRoot, 0644, kRoot, true},
    {"OwnPrivateWithASecondName", kRoot, 0644, kRoot, false, true},
    // A reader that may not write the area maps it read-only; root may shrink it, but root
    // has that power over the reader anyway.
    {"ReaderOfRootPrivate", kRoot, 0644, kReader, true},
    {"ReaderOfForeignPrivate", kNobody, 0644, kReader, false},
    {"ReaderOfRootWritable", kRoot, 0666, kReader, false},
};

class PropertyAreaOwnerTest : public testing::DeviceRootTest,
                              public ::testing::WithParamInterface<AreaOwnerCase> {};

bool becomeUser(uid_t uid) {
    return uid == kRoot || (setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 &&
                            setresuid(uid, uid, uid) == 0);
}

TEST_P(PropertyAreaOwnerTest, MapsOnlyAnAreaNoHostileUserMayTruncate) {
    if (geteuid() != 0) GTEST_SKIP() << "planting another user's file needs root";
    const AreaOwnerCase& c = GetParam();
    const std::string key = "persist.vendor.zuf.feature.71";
    const std::string feature = path("/data/property/persist/") + key;
    const std::string area = path("/dev/.property_serials");
    // By hand, not through the store, whose write would make the area in this process.
    writeFile(feature, "1");
    plantOwnedFile(area, c.owner, c.mode, 4096 * 4);
    if (c.secondName) {
        ASSERT_EQ(link(area.c_str(), path("/dev/serials").c_str()), 0) << strerror(errno);
    }
    ASSERT_EQ(chmod(mRoot.c_str(), 0755), 0) << strerror(errno);  // for the reader
    bool mapped = false;
    int status =
        runPausedChild([&] { return becomeUser(c.reader) && getBoolFeature(71) == 1; },
                       [&](pid_t child) {
                           mapped = mapsFile(child, area);
                           if (c.mapped) {
                               ASSERT_EQ(setProperty(key, "0"), SetResult::Ok);
                               return;
                           }
                           // What the area's owner, or anyone it lets write, may do at any time;
                           // then a change by hand, as the store's write would grow the area again
                           // and hide the fault.
                           EXPECT_EQ(truncate(area.c_str(), 0), 0) << strerror(errno);
                           byRename(mRoot, key, feature, "0");
                       },
                       [&] {
                           if (getBoolFeature(71) != 0) return false;
                           if (c.reader != kRoot) return true;
                           return setProperty(key, "1") == SetResult::Ok && getBoolFeature(71) == 1;
                       });
    ASSERT_TRUE(WIFEXITED(status))
        << "the child died of signal " << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "?");
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(mapped, c.mapped);
}

INSTANTIATE_TEST_SUITE_P(Table, PropertyAreaOwnerTest, ::testing::ValuesIn(kAreaOwnerCases),
                         testing::CaseName());

// A child forked while other threads hold the cache must read and write properties at once,
// and see every write made before the fork; the parent sees the child's writes.
TEST_F(PropertyCacheTest, ForkWhileThreadsReadAndWriteNeverHangs) {
    if (testing::kForkAmongAllocatingThreadsMayHang) {
        GTEST_SKIP() << testing::kForkAmongAllocatingThreadsSkip;
    }
    constexpr int kThreads = 4;
    constexpr int kForks = 30;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &stop, &failures] {
            std::string key = "test.busy" + std::to_string(t);
            for (int i = 0; !stop; ++i) {
                char value[PROPERTY_VALUE_MAX];
                if (property_set(key.c_str(), std::to_string(i).c_str()) != 0) ++failures;
                property_get(key.c_str(), value, "");
                if (std::to_string(i) != value) ++failures;
                property_get("persist.test.fork", value, "");
            }
        });
    }
    for (int n = 0; n < kForks; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(setProperty("persist.test.fork", std::to_string(n)), SetResult::Ok);
        pid_t pid = fork();
        if (pid == 0) {
            alarm(10);  // the watchdog: a hung child dies of SIGALRM
            char value[PROPERTY_VALUE_MAX];
            property_get("persist.test.fork", value, "");
            bool ok = std::to_string(n) == value;
            ok = ok && property_set("test.child", std::to_string(n).c_str()) == 0;
            property_get("test.child", value, "");
            ok = ok && std::to_string(n) == value;
            _exit(ok ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(getProperty("test.child"), std::to_string(n));
    }
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace hostprops
}  // namespace android
