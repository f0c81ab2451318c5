/*
 * Drives the property store through both its interfaces, the C calls property_set and property_get
 * and the C++ calls setProperty, getProperty, listProperties and clearVolatileProperties, and
 * checks that they agree with each other and with the files on disk. The tests work under a device
 * root, mRoot, where "persist." keys are files in /data/property/persist and the others are files
 * in /dev/__properties__. Many tests plant or read those files directly, so a change to the layout
 * breaks them even if the calls still agree. The last part swaps store folders, or entries inside
 * them, for links to a tree outside the root, runs writes and a clearing, and then checks that
 * tree.
 */
#include <cutils/properties.h>
#include <sys/stat.h>
#include <zuhost/PropertyStore.h>

#include <filesystem>
#include <string>

#include "support/DeviceRootTest.h"
#include "support/HostileTree.h"

namespace android {
namespace hostprops {
namespace {

using testing::DeviceRootTest;
using testing::makeDirs;
using testing::readFile;
using testing::writeFile;

class PropertyStoreTest : public DeviceRootTest {};

// The key is a std::string, not a C string, because one case holds a NUL in the middle:
// std::string("a\0b", 3) keeps its three bytes.
struct KeyCase {
    std::string key;
    bool valid;
};

// Every key goes through the validity check, a write and a read, which must give the same verdict:
// a valid key ends up set, a bad one is refused and stays unset. The length limit is pinned from
// both sides, 255 bytes accepted and 256 refused.
TEST_F(PropertyStoreTest, ChecksKeys) {
    const KeyCase cases[] = {
        {"a", true},
        {"persist.sys.qxdm", true},
        {"vendor.x_y-z:w@v.9", true},
        {std::string(255, 'k'), true},
        {"", false},
        {".", false},
        {"..", false},
        {".a", false},
        {"a.", false},
        {"a..b", false},
        {"a/b", false},
        {"../escape", false},
        {"/abs", false},
        {"a b", false},
        {"a\nb", false},
        {"a$b", false},
        {"a*", false},
        {std::string("a\0b", 3), false},
        {std::string(256, 'k'), false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE("key \"" + c.key + "\"");
        EXPECT_EQ(isValidKey(c.key), c.valid);
        EXPECT_EQ(setProperty(c.key, "v"), c.valid ? SetResult::Ok : SetResult::BadKey);
        // A C string ends at its first NUL, so "a\0b" would reach property_set as the valid key
        // "a" and be accepted. Such a key can be tested through setProperty only.
        if (c.key.find('\0') == std::string::npos) {
            EXPECT_EQ(property_set(c.key.c_str(), "v"), c.valid ? 0 : -1);
        }
        EXPECT_EQ(getProperty(c.key).has_value(), c.valid);
    }
    // Nothing landed outside the store's two directories.
    EXPECT_FALSE(std::filesystem::exists(path("/dev/escape")));
}

TEST_F(PropertyStoreTest, ValueOf91BytesIsKeptAnd92Refused) {
    std::string longest(91, 'x');
    ASSERT_EQ(property_set("test.value", longest.c_str()), 0);
    EXPECT_EQ(property_set("test.value", (longest + "y").c_str()), -1);
    EXPECT_EQ(setProperty("test.value", longest + "y"), SetResult::ValueTooLong);
    // A refused write must leave the earlier value whole, both as read back and in the file;
    // nothing is cut to fit on the way in.
    EXPECT_EQ(getProperty("test.value"), longest);
    EXPECT_EQ(readFile(path("/dev/__properties__/test.value")), longest);
    EXPECT_TRUE(mLog.contains("property_set: refused \"test.value\" = \"" + longest +
                              "y\": value longer than 91 bytes"));
}

TEST_F(PropertyStoreTest, ValueWithNulIsRefused) {
    EXPECT_EQ(setProperty("test.nul", std::string("a\0b", 3)), SetResult::BadValue);
    EXPECT_EQ(getProperty("test.nul"), std::nullopt);
}

TEST_F(PropertyStoreTest, ReadOnlyIsWrittenOnce) {
    EXPECT_EQ(property_set("ro.test.once", "first"), 0);
    EXPECT_EQ(property_set("ro.test.once", "second"), -1);
    // Even the value already stored is refused: what counts is that the key is set, not whether
    // the write would change it.
    EXPECT_EQ(setProperty("ro.test.once", "first"), SetResult::ReadOnly);
    EXPECT_EQ(getProperty("ro.test.once"), "first");
    // An empty value counts as set, as on a device.
    EXPECT_EQ(setProperty("ro.test.empty", ""), SetResult::Ok);
    EXPECT_EQ(setProperty("ro.test.empty", "x"), SetResult::ReadOnly);
    // Other properties are rewritten freely.
    EXPECT_EQ(property_set("test.rw", "1"), 0);
    EXPECT_EQ(property_set("test.rw", "2"), 0);
    EXPECT_EQ(getProperty("test.rw"), "2");
}

TEST_F(PropertyStoreTest, PersistentSurvivesASimulatedRebootAndVolatileDoesNot) {
    ASSERT_EQ(setProperty("persist.sys.qxdm", "yes"), SetResult::Ok);
    ASSERT_EQ(setProperty("vendor.copy.qxdm.log", "7"), SetResult::Ok);
    ASSERT_EQ(setProperty("ro.build.version.ota", "v1"), SetResult::Ok);
    // The files are checked before the clearing to tie each key to its folder: the clearing must
    // spare the persistent folder and empty the volatile one, "ro." keys included.
    EXPECT_EQ(readFile(path("/data/property/persist/persist.sys.qxdm")), "yes");
    EXPECT_EQ(readFile(path("/dev/__properties__/vendor.copy.qxdm.log")), "7");

    clearVolatileProperties();

    EXPECT_EQ(getProperty("persist.sys.qxdm"), "yes");
    EXPECT_EQ(getProperty("vendor.copy.qxdm.log"), std::nullopt);
    // The next boot may set its "ro." properties again.
    EXPECT_EQ(getProperty("ro.build.version.ota"), std::nullopt);
    EXPECT_EQ(setProperty("ro.build.version.ota", "v2"), SetResult::Ok);
    EXPECT_EQ(getProperty("ro.build.version.ota"), "v2");
}

// The order is by key across both folders, whatever the order of writing: "persist.b" is set first
// and listed last. An empty value is still listed, while "ctl.start" is accepted as a write but
// does not become a property.
TEST_F(PropertyStoreTest, ListsEveryPropertySortedAndNothingElse) {
    ASSERT_EQ(setProperty("persist.b", "2"), SetResult::Ok);
    ASSERT_EQ(setProperty("a", "1"), SetResult::Ok);
    ASSERT_EQ(setProperty("c", ""), SetResult::Ok);
    ASSERT_EQ(setProperty("ctl.start", "svc"), SetResult::Ok);
    // The name starts with a dot, which no valid key may do, so a file like this cannot be
    // mistaken for a property.
    writeFile(path("/dev/__properties__/.tmp-1-1"), "half");
    using List = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(listProperties(), (List{{"a", "1"}, {"c", ""}, {"persist.b", "2"}}));
}

struct GetCase {
    const char* stored;  // nullptr: unset
    // May be nullptr too, in which case an unset or empty property reads as an empty string.
    const char* defaultValue;
    std::string expected;
};

// The default stands in for an empty value as well as for an unset one, and is held to the same
// limit as a value: 120 bytes of 'd' come back as 91, with 91 as the returned length.
TEST_F(PropertyStoreTest, GetFillsTheCallersBufferWithinItsSize) {
    std::string longDefault(120, 'd');
    std::string longest(91, 'v');
    const GetCase cases[] = {
        {"value", "def", "value"},
        {nullptr, "def", "def"},
        {"", "def", "def"},
        {nullptr, nullptr, ""},
        {"", nullptr, ""},
        {nullptr, longDefault.c_str(), std::string(91, 'd')},
        {longest.c_str(), "def", longest},
    };
    int n = 0;
    for (const GetCase& c : cases) {
        // A fresh key for each case keeps the unset cases truly unset, whatever the cases before
        // them stored.
        std::string key = "test.get" + std::to_string(n++);
        SCOPED_TRACE(key);
        if (c.stored != nullptr) {
            ASSERT_EQ(setProperty(key, c.stored), SetResult::Ok);
        }
        // One spare byte past the caller's buffer shows any write beyond it.
        char buffer[PROPERTY_VALUE_MAX + 1];
        memset(buffer, 0x7f, sizeof(buffer));
        int length = property_get(key.c_str(), buffer, c.defaultValue);
        EXPECT_EQ(std::string(buffer), c.expected);
        EXPECT_EQ(length, static_cast<int>(c.expected.size()));
        EXPECT_EQ(buffer[PROPERTY_VALUE_MAX], 0x7f);
    }
}

TEST_F(PropertyStoreTest, OverlongFileIsCutToTheValueSize) {
    // Written behind the store's back, e.g. by hand into a device root.
    writeFile(path("/dev/__properties__/test.big"), std::string(200, 'b'));
    char buffer[PROPERTY_VALUE_MAX];
    // Of the 200 bytes in the file 91 are returned, which leaves the last byte of the buffer for
    // the terminating NUL. The store would refuse to write such a value, so only a planted file
    // can show this.
    EXPECT_EQ(property_get("test.big", buffer, ""), 91);
    EXPECT_EQ(std::string(buffer), std::string(91, 'b'));
}

TEST_F(PropertyStoreTest, NullPointersAreRefusedOrDefaulted) {
    EXPECT_EQ(property_set(nullptr, "v"), -1);
    EXPECT_EQ(property_set("test.null", nullptr), -1);
    char buffer[PROPERTY_VALUE_MAX];
    // A null key still fills the buffer with the default and returns its length, 3 for "def". A
    // null buffer leaves nowhere to put a result, hence the -1 below.
    EXPECT_EQ(property_get(nullptr, buffer, "def"), 3);
    EXPECT_STREQ(buffer, "def");
    EXPECT_EQ(property_get("test.null", nullptr, "def"), -1);
}

TEST_F(PropertyStoreTest, UnreadableEntriesReadAsUnset) {
    makeDirs(path("/dev/__properties__/test.dir"));
    // A plain blocking open of a FIFO for reading waits until a writer comes, and there is none
    // here, so a read that did so would hang the test.
    ASSERT_EQ(mkfifo(path("/dev/__properties__/test.fifo").c_str(), 0644), 0);
    char buffer[PROPERTY_VALUE_MAX];
    for (const char* key : {"test.dir", "test.fifo"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(property_get(key, buffer, "def"), 3);
        EXPECT_STREQ(buffer, "def");
    }
    EXPECT_TRUE(mLog.contains("property store: " + path("/dev/__properties__/test.fifo") +
                              " is not a regular file"));
}

TEST_F(PropertyStoreTest, MissingRootRefusesWritesAndReadsDefaults) {
    std::string missing = mRoot + "/no-such-root";
    setenv("ZUDIAGNOSE_ROOT", missing.c_str(), 1);
    EXPECT_EQ(property_set("test.x", "1"), -1);
    EXPECT_EQ(setProperty("persist.x", "1"), SetResult::IoError);
    EXPECT_EQ(setProperty("ctl.start", "svc"), SetResult::IoError);
    char buffer[PROPERTY_VALUE_MAX];
    property_get("test.x", buffer, "def");
    EXPECT_STREQ(buffer, "def");
    EXPECT_TRUE(listProperties().empty());
    clearVolatileProperties();
    // Neither the refused writes nor the clearing may create the missing root as a side effect.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(mLog.contains("property store: device root " + missing + " is not a directory"));
}

TEST_F(PropertyStoreTest, RootIsReadAtEveryCall) {
    ASSERT_EQ(setProperty("test.where", "first"), SetResult::Ok);
    std::string second = mRoot + "/second";
    makeDirs(second);
    setenv("ZUDIAGNOSE_ROOT", second.c_str(), 1);
    // The value set under the first root must not show through once the variable names another
    // one.
    EXPECT_EQ(getProperty("test.where"), std::nullopt);
    ASSERT_EQ(setProperty("test.where", "second"), SetResult::Ok);
    EXPECT_EQ(readFile(second + "/dev/__properties__/test.where"), "second");
}

// A property folder (or a folder above it) that is a link to a tree outside the root holding
// files named as keys: setting a property, a simulated reboot's clearing and the control queue
// create, replace and remove nothing there.
struct HostileStoreFolder {
    // Becomes part of the test's name, where googletest allows only letters, digits and
    // underscores, so the folder's path could not serve.
    const char* name;
    const char* folder;  // the device path of the folder that is a link
};

// Found by googletest through argument-dependent lookup; without it a failing case would be
// printed as raw bytes.
void PrintTo(const HostileStoreFolder& c, std::ostream* os) { *os << c.name; }

// Also used by a plain TEST_F below, which has no parameter and so must not call GetParam().
class HostilePropertyFolderTest : public testing::HostileTreeTest,
                                  public ::testing::WithParamInterface<HostileStoreFolder> {};

TEST_P(HostilePropertyFolderTest, NothingOutsideChanges) {
    const char* folder = GetParam().folder;
    makeDirs(path("/dev/__properties__"));
    makeDirs(path("/data/property/persist"));
    // The real folder has to go first, since a link cannot be made at a path that exists.
    std::filesystem::remove_all(path(folder));
    testing::plantLink(path(folder), mOutside);
    // What each folder would hold through the link.
    for (const char* victim : {"test.key", ".ctl/0-start", "persist.test.key",
                               "__properties__/test.key", "__properties__/.ctl/0-start",
                               "persist/persist.test.key", "property/persist/persist.test.key"}) {
        // The same key lies at a different depth for each linked folder. With /dev linked,
        // /dev/__properties__/test.key resolves to __properties__/test.key outside; with
        // /dev/__properties__ itself linked, it resolves to test.key. Planting every form lets one
        // list serve all the parameters.
        plantVictim(victim, "victim");
    }

    setProperty("test.key", "new");
    setProperty("persist.test.key", "new");
    setProperty("ctl.start", "zudiagnosed");
    clearVolatileProperties();
    // Only the outside file's text is ruled out; an unset property passes as well.
    EXPECT_NE(getProperty(std::string(folder).find("persist") != std::string::npos ||
                                  std::string(folder) == "/data/property"
                              ? "persist.test.key"
                              : "test.key"),
              "victim");
    // Comes last so that it covers the writes, the clearing and the read together.
    checkOutside();
}

// A link inside a property folder, at a key's file or at the control queue: a write replaces
// the link itself, a simulated reboot removes it, and what it points to stays as it was.
TEST_F(HostilePropertyFolderTest, LinksInsideTheFoldersAreReplacedNotFollowed) {
    plantVictim("volatile", "victim");
    plantVictim("persistent", "victim");
    plantVictim("queue/0-start", "victim");
    makeDirs(path("/dev/__properties__"));
    makeDirs(path("/data/property/persist"));
    testing::plantLink(path("/dev/__properties__/test.key"), outside("volatile"));
    testing::plantLink(path("/data/property/persist/persist.test.key"), outside("persistent"));
    testing::plantLink(path("/dev/__properties__/.ctl"), outside("queue"));
    // Unlike a link in place of a folder, a link at the key's own file does not make the write
    // fail.
    EXPECT_EQ(setProperty("persist.test.key", "new"), SetResult::Ok);
    EXPECT_EQ(getProperty("persist.test.key"), "new");
    setProperty("ctl.start", "zudiagnosed");
    // Nothing here has written "test.key", so the clearing meets the planted link itself.
    clearVolatileProperties();
    EXPECT_EQ(getProperty("test.key"), std::nullopt);
    checkOutside();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, HostilePropertyFolderTest,
    ::testing::Values(HostileStoreFolder{"VolatileFolder", "/dev/__properties__"},
                      HostileStoreFolder{"Dev", "/dev"},
                      HostileStoreFolder{"PropertyFolder", "/data/property"},
                      HostileStoreFolder{"PersistentFolder", "/data/property/persist"},
                      HostileStoreFolder{"Data", "/data"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hostprops
}  // namespace android
