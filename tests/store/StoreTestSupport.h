// Shared pieces of the store suites: the device paths, whole images in and out of files,
// record builders for byte-exact expectations, and the root-only fault makers (tmpfs, read-only
// mounts, loop devices).
#pragma once

#include <IssueItem.h>
#include <IssueStorageItem.h>
#include <ZuDiagnoseService.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "support/DeviceRootTest.h"
#include "support/LogCapture.h"
#include "support/ServiceLogLines.h"
#include "support/ServiceWithoutStartUp.h"

namespace android {
namespace storetest {

using testing::errorLine;
using testing::format;
using testing::infoLine;
using testing::openDescriptors;
using testing::warnLine;

// Time texts of reports, one second apart.
constexpr const char* kT1 = "2026-12-23 10:00:01";
constexpr const char* kT2 = "2026-12-23 10:00:02";
constexpr const char* kT3 = "2026-12-23 10:00:03";

constexpr const char* kFileDevPath = kDiagFilePath;
constexpr const char* kPersistDir = "/mnt/vendor/persist/ZuDiagnose";
constexpr const char* kRawDevPath = kRawDevicePath;
constexpr const char* kRawDir = "/dev/block/bootdevice/by-name";
constexpr size_t kRawSize = 1 << 20;

using Bytes = std::vector<uint8_t>;

Bytes readBytes(const std::string& path);
void writeBytes(const std::string& path, const Bytes& bytes);
Bytes imageBytes(const DiagImage& image);
DiagImage imageOf(const Bytes& bytes);  // the first 232928 bytes; zero beyond a short input
Bytes recordBytes(const Bytes& image, int32_t type);

// The text of a field up to its first NUL, never past its width.
template <size_t Width>
std::string fieldBytesOf(const char (&field)[Width]) {
    return std::string(field, strnlen(field, Width));
}

// Fills a text field exactly as given, without adding a NUL when |text| fills the field.
void setField(char* field, size_t width, const std::string& text);

// A record as the tests expect it, built field by field.
struct RecordValues {
    int32_t type = 0;
    std::string firsttime;
    std::vector<std::pair<std::string, std::string>> slots;  // newest first
    int64_t issueCount = 0;
    int64_t currentVerCount = 0;
    int64_t lastVerCount = 0;
    int64_t lastTotalCount = 0;
};
IssueStorageItem makeRecord(const RecordValues& values);

// Names the fields whose bytes differ, for readable failures.
std::string describeDifference(const IssueStorageItem& expected, const IssueStorageItem& actual);
::testing::AssertionResult sameRecord(const IssueStorageItem& expected,
                                      const IssueStorageItem& actual);
::testing::AssertionResult sameImage(const Bytes& expected, const Bytes& actual);

std::string errnoText(int error);

// The store's own lines: those of the tag "ZuDiagnoseService" without the IssueItem
// destructor's line, which the tests' own items write.
std::vector<CapturedLine> serviceLines(const std::vector<CapturedLine>& lines);

// The fixture of the store suites: a fresh device root with the persist directory, a zero
// diagnose file and a 1 MiB raw partition of |kRawFill| bytes; the service object without its
// start-up (no worker thread).
class StoreTest : public testing::DeviceRootTest {
protected:
    static constexpr uint8_t kRawFill = 0xA5;

    void SetUp() override;
    void TearDown() override;

    std::string filePath() const { return path(kFileDevPath); }
    std::string rawPath() const { return path(kRawDevPath); }
    Bytes fileBytes() const { return readBytes(filePath()); }
    Bytes rawBytes() const { return readBytes(rawPath()); }
    Bytes rawImageBytes() const;            // the first 232928 bytes of the raw partition
    void putImage(const DiagImage& image);  // to the file
    // A diagnose file of the image's length that holds no blocks yet, on a persist partition
    // with no room left: any write into it fails for want of space.
    void makeSparseFileWithNoRoomLeft();
    void putRawImage(const DiagImage& image);   // over the start of the raw partition
    void setVersion(const std::string& value);  // "ro.build.version.ota"
    std::vector<CapturedLine> lines() const { return serviceLines(mLog.lines()); }

    // The descriptors open now but for the one of the device root that the service keeps from
    // its store's first operation on: at most one descriptor of the root is left out, so a
    // root opened by an operation and left open still counts.
    size_t openDescriptorsBesidesKeptRoot() const;

    sp<testing::ServiceWithoutStartUp> mService;
    // Open descriptors when SetUp ended; TearDown fails the test when any more are open then
    // (besides the kept root), and again once the service is gone (all of them), so every case
    // of every table shows that no path of the store leaves one open.
    size_t mDescriptorsAtStart = 0;
};

// Writes a filler file below |dir| until its file system has no space left.
void fillFileSystem(const std::string& dir);

bool isRoot();

// A tmpfs of |bytes| mounted over |dir| while it lives (root only).
class ScopedTmpfs {
public:
    ScopedTmpfs(const std::string& dir, size_t bytes, bool readOnly = false);
    ~ScopedTmpfs();
    bool ok() const { return mMounted; }
    // Remounts read-only.
    bool makeReadOnly();
    // Remounts with room for |bytes|.
    bool resize(size_t bytes);

private:
    std::string mDir;
    bool mMounted = false;
};

// The raw partition as a sparse file of its full size on a small tmpfs that has no space left,
// so that every write to it fails with ENOSPC (root only).
class FullRawPartition {
public:
    explicit FullRawPartition(const std::string& rawPath);
    bool ok() const { return mOk; }

private:
    ScopedTmpfs mMount;
    bool mOk = false;
};

// A loop device over a fresh backing file of |bytes| (a multiple of 512), root only.
class ScopedLoopDevice {
public:
    ScopedLoopDevice(const std::string& backingFile, size_t bytes);
    ~ScopedLoopDevice();
    bool ok() const { return mFd >= 0; }
    const std::string& device() const { return mDevice; }

private:
    int mFd = -1;
    std::string mDevice;
};

}  // namespace storetest
}  // namespace android
