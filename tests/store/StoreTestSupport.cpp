/*
 * Moves diagnose images between memory and files, compares them byte for byte, and sets up storage
 * that is full, read-only or a loop device. Expected records come from makeRecord; sameRecord and
 * sameImage check them against what the store wrote and name the differing fields through the
 * offset table in recordFields. StoreTest lays out the files under the device root, then creates
 * the service, then counts descriptors, and its TearDown compares against that count. The mount
 * and loop helpers report failure through ok(), so a test has to ask before relying on them.
 */
#include "store/StoreTestSupport.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <zuhost/PropertyStore.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace android {
namespace storetest {

// A file that can't be opened yields an empty vector, the same as an empty file, so a missing file
// shows up as a length difference in sameImage.
Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The path needs a slash: without one, rfind gives npos and the whole path would be made as a
// directory. Existing contents are truncated, so the file ends up exactly as long as the bytes
// given.
void writeBytes(const std::string& path, const Bytes& bytes) {
    testing::makeDirs(path.substr(0, path.rfind('/')));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes imageBytes(const DiagImage& image) {
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(&image);
    return Bytes(begin, begin + kImageSize);
}

DiagImage imageOf(const Bytes& bytes) {
    DiagImage image{};
    memcpy(&image, bytes.data(), std::min(bytes.size(), kImageSize));
    return image;
}

// The image must reach to the end of the record of this type, since the iterators are advanced
// without a length check.
Bytes recordBytes(const Bytes& image, int32_t type) {
    size_t offset = static_cast<size_t>(recordOffset(type));
    return Bytes(image.begin() + offset, image.begin() + offset + kRecordSize);
}

// Clearing the whole width first makes the bytes after the text predictable, which the memcmp
// comparisons depend on. The 19 characters of "2026-12-23 10:00:01" leave one zero byte in a
// 20-byte field; longer text is cut at the width.
void setField(char* field, size_t width, const std::string& text) {
    memset(field, 0, width);
    memcpy(field, text.data(), std::min(width, text.size()));
}

IssueStorageItem makeRecord(const RecordValues& values) {
    IssueStorageItem record;
    // Fields not assigned below, such as mReserved, mPadding and unused history slots, must be
    // zero because records are compared over all their bytes.
    memset(&record, 0, sizeof(record));
    record.mType = values.type;
    setField(record.mFirsttime, kTimeTextSize, values.firsttime);
    // Slots past kHistorySlots are ignored; fewer slots leave the rest zero.
    for (size_t i = 0; i < values.slots.size() && i < kHistorySlots; ++i) {
        setField(record.mTimeArray[i], kTimeTextSize, values.slots[i].first);
        setField(record.mIssueDesc[i], kDescTextSize, values.slots[i].second);
    }
    record.mIssueCount = values.issueCount;
    record.mCurrentVerCount = values.currentVerCount;
    record.mLastVerCount = values.lastVerCount;
    record.mLastTotalCount = values.lastTotalCount;
    return record;
}

namespace {

struct FieldRange {
    const char* name;
    size_t offset;
    size_t size;
};

// The offsets repeat the layout of IssueStorageItem by hand and must change with it. The ranges
// join without gaps: the last time text starts at 24 + 20 * 9 = 204 and ends at 224, where the
// descriptions begin; the last of those starts at 1376 and ends at 1504, where mIssueCount begins.
std::vector<FieldRange> recordFields() {
    std::vector<FieldRange> fields = {{"mType", 0, 4}, {"mFirsttime", 4, 20}};
    static const char* kTimes[] = {
        "mTimeArray[0]", "mTimeArray[1]", "mTimeArray[2]", "mTimeArray[3]", "mTimeArray[4]",
        "mTimeArray[5]", "mTimeArray[6]", "mTimeArray[7]", "mTimeArray[8]", "mTimeArray[9]"};
    static const char* kDescs[] = {
        "mIssueDesc[0]", "mIssueDesc[1]", "mIssueDesc[2]", "mIssueDesc[3]", "mIssueDesc[4]",
        "mIssueDesc[5]", "mIssueDesc[6]", "mIssueDesc[7]", "mIssueDesc[8]", "mIssueDesc[9]"};
    for (size_t i = 0; i < kHistorySlots; ++i) fields.push_back({kTimes[i], 24 + 20 * i, 20});
    for (size_t i = 0; i < kHistorySlots; ++i) fields.push_back({kDescs[i], 224 + 128 * i, 128});
    fields.insert(fields.end(), {{"mIssueCount", 1504, 8},
                                 {"mCurrentVerCount", 1512, 8},
                                 {"mLastVerCount", 1520, 8},
                                 {"mLastTotalCount", 1528, 8},
                                 {"mReserved", 1536, 8},
                                 {"mPadding", 1544, 8}});
    return fields;
}

// Goes through the full size and doesn't stop at a NUL, so stray bytes behind a text stay visible:
// 'A' followed by a zero byte prints as A\x00.
std::string printable(const uint8_t* bytes, size_t size) {
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] >= 0x20 && bytes[i] < 0x7f) {
            out += static_cast<char>(bytes[i]);
        } else {
            char hex[8];
            snprintf(hex, sizeof(hex), "\\x%02x", bytes[i]);
            out += hex;
        }
    }
    return out;
}

}  // namespace

// Returns an empty string when no listed field differs.
std::string describeDifference(const IssueStorageItem& expected, const IssueStorageItem& actual) {
    const uint8_t* e = reinterpret_cast<const uint8_t*>(&expected);
    const uint8_t* a = reinterpret_cast<const uint8_t*>(&actual);
    std::string out;
    for (const FieldRange& field : recordFields()) {
        if (memcmp(e + field.offset, a + field.offset, field.size) == 0) continue;
        out += std::string(field.name) + ": expected \"" + printable(e + field.offset, field.size) +
               "\" actual \"" + printable(a + field.offset, field.size) + "\"\n";
    }
    return out;
}

::testing::AssertionResult sameRecord(const IssueStorageItem& expected,
                                      const IssueStorageItem& actual) {
    // Compares raw bytes, so leftovers behind a NUL and the reserved bytes count as differences
    // too.
    if (memcmp(&expected, &actual, kRecordSize) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describeDifference(expected, actual);
}

::testing::AssertionResult sameImage(const Bytes& expected, const Bytes& actual) {
    // Equal lengths are settled first because the later steps use offsets checked against the
    // expected image for both.
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure()
               << "length " << actual.size() << ", expected " << expected.size();
    }
    if (expected == actual) return ::testing::AssertionSuccess();
    // Unequal images must hold at least kHeaderSize bytes each. A header difference is reported
    // alone, without going on to the records.
    if (memcmp(expected.data(), actual.data(), kHeaderSize) != 0) {
        return ::testing::AssertionFailure()
               << "header: expected \"" << printable(expected.data(), kHeaderSize) << "\" actual \""
               << printable(actual.data(), kHeaderSize) << "\"";
    }
    // The images are already known to differ here, so the result is a failure even if none of the
    // steps below adds a detail.
    auto failure = ::testing::AssertionFailure();
    for (int32_t type = kMinIssueType; type <= kMaxIssueType; ++type) {
        size_t offset = static_cast<size_t>(recordOffset(type));
        // Stops at the first record that doesn't fit wholly into the image.
        if (offset + kRecordSize > expected.size()) break;
        IssueStorageItem e, a;
        memcpy(&e, expected.data() + offset, kRecordSize);
        memcpy(&a, actual.data() + offset, kRecordSize);
        if (memcmp(&e, &a, kRecordSize) != 0) {
            failure << "record " << type << ":\n" << describeDifference(e, a);
        }
    }
    // Covers inputs longer than one image, such as a whole raw partition; the size test comes
    // first so that the iterators stay in range.
    if (expected.size() > kImageSize &&
        !std::equal(expected.begin() + kImageSize, expected.end(), actual.begin() + kImageSize)) {
        failure << "bytes past the image differ";
    }
    return failure;
}

std::string errnoText(int error) { return strerror(error); }

std::vector<CapturedLine> serviceLines(const std::vector<CapturedLine>& lines) {
    std::vector<CapturedLine> out;
    for (const CapturedLine& line : lines) {
        if (line.tag != "ZuDiagnoseService") continue;
        // rfind with position 0 can match just at the start, so this is a prefix test.
        if (line.message.rfind("~IssueItem: ", 0) == 0) continue;
        out.push_back(line);
    }
    return out;
}

// The base SetUp has to run first, as path() builds on mRoot. Descriptors are counted last, so
// those held since set-up belong to the baseline.
void StoreTest::SetUp() {
    DeviceRootTest::SetUp();
    testing::makeDirs(path(kPersistDir));
    writeBytes(filePath(), Bytes(kImageSize, 0));
    writeBytes(rawPath(), Bytes(kRawSize, kRawFill));
    mService = new testing::ServiceWithoutStartUp();
    mDescriptorsAtStart = openDescriptors();
}

// Listing /proc/self/fd takes a descriptor of its own, which this count includes; the comparison
// in TearDown needs openDescriptors() to count the same way.
size_t StoreTest::openDescriptorsBesidesKeptRoot() const {
    std::error_code ignored;
    // The links under /proc/self/fd show resolved paths, so a root reached through a symlink would
    // not match without canonical.
    const std::filesystem::path root = std::filesystem::canonical(mRoot, ignored);
    size_t count = 0;
    bool rootLeftOut = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // With an error code, a link that can't be read gives an empty path instead of throwing.
        std::error_code gone;
        if (!rootLeftOut && std::filesystem::read_symlink(entry.path(), gone) == root) {
            rootLeftOut = true;
            continue;
        }
        ++count;
    }
    return count;
}

void StoreTest::TearDown() {
    EXPECT_EQ(openDescriptorsBesidesKeptRoot(), mDescriptorsAtStart)
        << "a descriptor was left open";
    // A count of 1 means the fixture holds the last reference and clear() destroys the service. If
    // something else still holds it, its kept root may rightly stay open, so the second check is
    // skipped.
    const bool serviceEnds = mService->getStrongCount() == 1;
    mService.clear();
    if (serviceEnds) {
        EXPECT_EQ(openDescriptors(), mDescriptorsAtStart) << "the service left a descriptor open";
    }
    DeviceRootTest::TearDown();
}

// Meant for a small mounted file system, as it writes until a write fails. The filler stays behind
// to keep the space taken. A failed ASSERT leaves this function alone, so callers that must stop
// need ASSERT_NO_FATAL_FAILURE.
void fillFileSystem(const std::string& dir) {
    int filler = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(filler, 0);
    std::vector<char> block(4096, 'f');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);
}

Bytes StoreTest::rawImageBytes() const {
    Bytes raw = rawBytes();
    if (raw.size() > kImageSize) raw.resize(kImageSize);
    return raw;
}

void StoreTest::putImage(const DiagImage& image) { writeBytes(filePath(), imageBytes(image)); }

// Mounts nothing itself: the test must first put a small file system over the persist directory.
// The length is set by ftruncate, which allocates no blocks on tmpfs, before the filler takes the
// remaining room.
void StoreTest::makeSparseFileWithNoRoomLeft() {
    int fd = open(filePath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kImageSize), 0);
    close(fd);
    ASSERT_NO_FATAL_FAILURE(fillFileSystem(path(kPersistDir)));
}

// Rewrites the whole partition so the bytes behind the image survive: of 1048576 bytes, 232928 are
// replaced and 815648 kept. The partition must be at least one image long.
void StoreTest::putRawImage(const DiagImage& image) {
    Bytes raw = rawBytes();
    Bytes bytes = imageBytes(image);
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    writeBytes(rawPath(), raw);
}

void StoreTest::setVersion(const std::string& value) {
    ASSERT_EQ(hostprops::setProperty("ro.build.version.ota", value), hostprops::SetResult::Ok);
}

bool isRoot() { return geteuid() == 0; }

ScopedTmpfs::ScopedTmpfs(const std::string& dir, size_t bytes, bool readOnly) : mDir(dir) {
    testing::makeDirs(dir);
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mMounted = mount("tmpfs", dir.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
}

ScopedTmpfs::~ScopedTmpfs() {
    // MNT_DETACH lets the unmount succeed while files below are still open.
    if (mMounted) umount2(mDir.c_str(), MNT_DETACH);
}

// The flags lack MS_RDONLY, so resizing a read-only mount also makes it writable again. tmpfs
// refuses a size below what is in use.
bool ScopedTmpfs::resize(size_t bytes) {
    std::string options = "size=" + std::to_string(bytes);
    return mount("tmpfs", mDir.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
}

// Fails while a file on the mount is open for writing; passing no options keeps the size.
bool ScopedTmpfs::makeReadOnly() {
    return mount("tmpfs", mDir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// mMount covers the parent directory before the body creates the file there. The 1 MiB length fits
// a 64 KiB tmpfs because ftruncate leaves the file sparse; filling comes afterwards, so later
// writes find no free block.
FullRawPartition::FullRawPartition(const std::string& rawPath)
    : mMount(rawPath.substr(0, rawPath.rfind('/')), 64 * 1024) {
    if (!mMount.ok()) return;
    int fd = open(rawPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    mOk = ftruncate(fd, kRawSize) == 0;
    close(fd);
    fillFileSystem(rawPath.substr(0, rawPath.rfind('/')));
}

ScopedLoopDevice::ScopedLoopDevice(const std::string& backingFile, size_t bytes) {
    writeBytes(backingFile, Bytes(bytes, 0));
    int backing = open(backingFile.c_str(), O_RDWR | O_CLOEXEC);
    int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    // Suites run in parallel: another may take the free device first, so try again.
    for (int attempt = 0; attempt < 20 && mFd < 0 && backing >= 0 && control >= 0; ++attempt) {
        // The number is a free device at this moment but isn't reserved.
        int number = ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) break;
        std::string device = "/dev/loop" + std::to_string(number);
        int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) continue;
        // Fails when another process attached the device in between, and the next attempt asks for
        // a new number. Once attached, the kernel holds its own reference to the backing file, so
        // closing backing below is harmless.
        if (ioctl(fd, LOOP_SET_FD, backing) == 0) {
            mFd = fd;
            mDevice = device;
        } else {
            close(fd);
        }
    }
    if (control >= 0) close(control);
    if (backing >= 0) close(backing);
}

ScopedLoopDevice::~ScopedLoopDevice() {
    if (mFd < 0) return;
    // Detaching goes through the open descriptor, so it must precede the close.
    ioctl(mFd, LOOP_CLR_FD, 0);
    close(mFd);
}

}  // namespace storetest
}  // namespace android
