// Failure injection over the store's system calls, in the manner of SQLite's I/O-error loops:
// the first, second, ... n-th call of an operation fails in turn, as a real failure would (an
// errno, or a transfer that moves fewer bytes), until a run makes fewer than n calls and passes
// with nothing injected. Each run is checked on the exact lines the failing step logs, on the
// file (its old image, the whole new one, or no file; never a half-written record or a short
// file) and on the mirror (never ahead of the file), and on the descriptors left open.

#include <diagnose/OpenBeneath.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <inttypes.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/SystemUser.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "service/OsSeam.h"
#include "store/StoreTestSupport.h"

namespace android {
namespace storetest {
namespace {

using Lines = std::vector<CapturedLine>;

enum class FaultKind {
    Error,       // the call fails with the errno a real failure of it gives most often
    OtherError,  // the call fails with another errno it may give
    Short,       // a seek ends elsewhere, a read or write moves half the bytes; other calls run
};

const char* kindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::Error:
            return "Error";
        case FaultKind::OtherError:
            return "OtherError";
        case FaultKind::Short:
            return "Short";
    }
    return "?";
}

// The errnos of a real failure of each call.
struct CallErrors {
    const char* call;
    int error;
    int otherError;
};

constexpr CallErrors kCallErrors[] = {
    {"openat", EACCES, ENOENT},   {"fstat", EIO, EOVERFLOW},   {"lstat", EACCES, EIO},
    {"lseek", EINVAL, EOVERFLOW}, {"read", EIO, EINTR},        {"write", EIO, ENOSPC},
    {"fchmod", EPERM, EROFS},     {"fchown", EPERM, EROFS},    {"fsync", EIO, ENOSPC},
    {"renameat", EACCES, ENOSPC}, {"unlinkat", EACCES, EROFS},
};

int errnoOf(const std::string& call, FaultKind kind) {
    for (const CallErrors& errors : kCallErrors) {
        if (call == errors.call) return kind == FaultKind::Error ? errors.error : errors.otherError;
    }
    ADD_FAILURE() << "no errno for " << call;
    return EIO;
}

// What the failing call did, for the lines to expect.
struct Injected {
    std::string call;
    int64_t result = -1;  // what the call returned
    std::string why;      // how the store's message must end: the errno's text, or what moved
};

// The fault plan behind the test's table of calls: counts every call of the store, records its
// name and how many lines had been logged before it, and fails the calls it is told to.
struct FaultPlan {
    std::map<size_t, FaultKind> faults;  // call number, from 1, to its fault
    size_t calls = 0;
    std::vector<std::string> trace;
    std::vector<size_t> linesBefore;
    std::optional<Injected> injected;
    bool passedOver = false;  // a call to fail had no short form and ran as it is
    const LogCapture* log = nullptr;

    void arm(std::map<size_t, FaultKind> plan) {
        faults = std::move(plan);
        calls = 0;
        trace.clear();
        linesBefore.clear();
        injected.reset();
        passedOver = false;
    }
};

FaultPlan gPlan;
const OsSeam& real = realOsSeam();

enum class Form { Real, Error, Short };

// Counts one call; how it must behave.
Form next(const char* call, bool hasShortForm) {
    ++gPlan.calls;
    gPlan.trace.push_back(call);
    gPlan.linesBefore.push_back(gPlan.log != nullptr ? serviceLines(gPlan.log->lines()).size() : 0);
    auto fault = gPlan.faults.find(gPlan.calls);
    if (fault == gPlan.faults.end()) return Form::Real;
    if (fault->second != FaultKind::Short) return Form::Error;
    if (hasShortForm) return Form::Short;
    gPlan.passedOver = true;
    return Form::Real;
}

// The first fault of a run is the one its table row describes.
void record(Injected injected) {
    if (!gPlan.injected) gPlan.injected = std::move(injected);
}

int fail(const char* call) {
    int error = errnoOf(call, gPlan.faults[gPlan.calls]);
    record(Injected{call, -1, errnoText(error)});
    errno = error;
    return -1;
}

int64_t shortTransfer(const char* call, ssize_t moved, size_t wanted) {
    record(Injected{call, moved, format("moved %zd of %zu bytes", moved, wanted)});
    return moved;
}

int fakeOpenat(int dirFd, const char* path, int flags, mode_t mode) {
    if (next("openat", false) == Form::Error) return fail("openat");
    return real.openat(dirFd, path, flags, mode);
}

int fakeOpenBeneath(int rootFd, const char* path, int flags, mode_t mode, LastComponent last) {
    if (next("openat", false) == Form::Error) return fail("openat");
    return real.openBeneath(rootFd, path, flags, mode, last);
}

int fakeOpenPartition(int rootFd, bool systemRoot, const char* path, int flags) {
    if (next("openat", false) == Form::Error) return fail("openat");
    return real.openPartition(rootFd, systemRoot, path, flags);
}

int fakeFstat(int fd, struct stat* status) {
    if (next("fstat", false) == Form::Error) return fail("fstat");
    return real.fstat(fd, status);
}

int fakeFstatat(int dirFd, const char* path, struct stat* status, int flags) {
    if (next("lstat", false) == Form::Error) return fail("lstat");
    return real.fstatat(dirFd, path, status, flags);
}

off64_t fakeLseek(int fd, off64_t offset, int whence) {
    switch (next("lseek", true)) {
        case Form::Error:
            return fail("lseek");
        case Form::Short: {
            off64_t end = real.lseek(fd, offset + 1, whence);
            record(Injected{"lseek", end, format("ended at %" PRId64 " instead", end)});
            return end;
        }
        case Form::Real:
            break;
    }
    return real.lseek(fd, offset, whence);
}

ssize_t fakeRead(int fd, void* buffer, size_t size) {
    switch (next("read", true)) {
        case Form::Error:
            return fail("read");
        case Form::Short:
            return shortTransfer("read", real.read(fd, buffer, size / 2), size);
        case Form::Real:
            break;
    }
    return real.read(fd, buffer, size);
}

ssize_t fakeWrite(int fd, const void* buffer, size_t size) {
    switch (next("write", true)) {
        case Form::Error:
            return fail("write");
        case Form::Short:
            return shortTransfer("write", real.write(fd, buffer, size / 2), size);
        case Form::Real:
            break;
    }
    return real.write(fd, buffer, size);
}

int fakeFchmod(int fd, mode_t mode) {
    if (next("fchmod", false) == Form::Error) return fail("fchmod");
    return real.fchmod(fd, mode);
}

int fakeFchown(int fd, uid_t owner, gid_t group) {
    if (next("fchown", false) == Form::Error) return fail("fchown");
    return real.fchown(fd, owner, group);
}

int fakeFsync(int fd) {
    if (next("fsync", false) == Form::Error) return fail("fsync");
    return real.fsync(fd);
}

int fakeRenameat(int fromDirFd, const char* from, int toDirFd, const char* to) {
    if (next("renameat", false) == Form::Error) return fail("renameat");
    return real.renameat(fromDirFd, from, toDirFd, to);
}

int fakeUnlinkat(int dirFd, const char* path, int flags) {
    if (next("unlinkat", false) == Form::Error) return fail("unlinkat");
    return real.unlinkat(dirFd, path, flags);
}

// The real system but for every call of the store, which follows the plan.
OsSeam plannedOs() {
    OsSeam os = realOsSeam();
    os.openat = fakeOpenat;
    os.openBeneath = fakeOpenBeneath;
    os.openPartition = fakeOpenPartition;
    os.fstat = fakeFstat;
    os.fstatat = fakeFstatat;
    os.lseek = fakeLseek;
    os.read = fakeRead;
    os.write = fakeWrite;
    os.fchmod = fakeFchmod;
    os.fchown = fakeFchown;
    os.fsync = fakeFsync;
    os.renameat = fakeRenameat;
    os.unlinkat = fakeUnlinkat;
    return os;
}

// After the failing step: nothing more is logged, or the lines of the run without failure that
// came after this call follow (the operation goes on).
enum class Then { End, Rest };

// What the diagnose file holds after a run.
enum class Left {
    Old,        // the image before (or no file, where there was none)
    New,        // the image of a run without failure
    Recreated,  // a new zero image, rolled over to the property: start-up replaced the file
    Zero,       // a new zero image
    None,       // no file
};

// One call of a run without failure, and what failing it must give.
struct Step {
    const char* call;
    std::function<Lines(const Injected&)> lines;  // logged by the failing step and after it
    Then then;
    Left file;
    // Where the short form of the call gives another outcome than its failure (a seek to the
    // end that lands past it reads as a longer file), that outcome; null: the same.
    std::function<Lines(const Injected&)> shortLines = nullptr;
    Then shortThen = Then::End;
    Left shortFile = Left::Old;
};

struct Scenario {
    std::function<void()> prepare;
    std::function<void()> operation;
    std::vector<Step> steps;  // one per call of a run without failure, in order
    Lines clean;              // the lines of a run without failure
    std::optional<Bytes> oldFile;
    Bytes newFile;
    Bytes recreated;
    bool newIsCreated = false;  // a run without failure makes a new file
    Bytes oldMirror;            // the first 232928 bytes of the raw partition before
    // A short write of the zero image at creation leaves the mirror zeroed up to where it
    // stopped: no old image is known there to put back, so that mirror is checked byte by byte.
    bool mirrorByRecord = true;
};

std::function<Lines(const Injected&)> nothing() {
    return [](const Injected&) { return Lines{}; };
}

std::function<Lines(const Injected&)> seekToEndFailed(const std::string& path) {
    return [path](const Injected& f) {
        return Lines{errorLine(
            format("checkUpdate: lseek '%s' to its end failed! %s", path.c_str(), f.why.c_str()))};
    };
}

// A record as the rollover finds it, and as it must leave it.
IssueStorageItem beforeRollover(int32_t type) {
    return makeRecord({type, kT1, {{kT2, "second"}, {kT1, "first"}}, 10, 4, 1, 6});
}
IssueStorageItem afterRollover(int32_t type) {
    return makeRecord({type, "", {{kT2, "second"}, {kT1, "first"}}, 10, 0, 4, 10});
}

class FailureInjectionTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        gPlan.log = &mLog;
        gPlan.arm({});
        mOsOverride.emplace(mOs);
    }
    void TearDown() override {
        mOsOverride.reset();
        gPlan.log = nullptr;
        StoreTest::TearDown();
    }

    std::string file() const { return filePath(); }
    std::string raw() const { return rawPath(); }
    std::string temporary() const { return filePath() + ".tmp"; }

    // Installed once the plan is armed, gone before the fixture's own clean-up.
    const OsSeam mOs = plannedOs();
    std::optional<ScopedOsSeam> mOsOverride;

    void putMirror(const Bytes& image) {
        Bytes bytes(kRawSize, kRawFill);
        std::copy(image.begin(), image.end(), bytes.begin());
        writeBytes(rawPath(), bytes);
    }
    static Bytes recreatedImage(const char* version) {
        DiagImage image{};
        setField(image.header.CurrentVersion, kVersionTextSize, version);
        return imageBytes(image);
    }
    CapturedLine versionLine(const std::string& property, const std::string& stored) const {
        return warnLine(format("checkUpdate: current version: %s, last version: %s",
                               property.c_str(), stored.c_str()));
    }

    // --- The record update: onIssueCome and the mirror write it makes.

    Scenario update() {
        DiagImage before{};
        setField(before.header.CurrentVersion, kVersionTextSize, "V1");
        before.records[4] = makeRecord({5, kT1, {{kT1, "earlier"}}, 1, 1, 0, 0});
        DiagImage after = before;
        // Slot 0 is rewritten in place: behind the new NUL the old text stays.
        after.records[4] =
            makeRecord({5, kT1, {{kT2, std::string("x\0rlier", 7)}, {kT1, "earlier"}}, 2, 2, 0, 0});
        Scenario s;
        s.oldFile = imageBytes(before);
        s.newFile = imageBytes(after);
        s.oldMirror = *s.oldFile;
        s.prepare = [this, s] {
            writeBytes(filePath(), *s.oldFile);
            putMirror(s.oldMirror);
        };
        s.operation = [this] {
            IssueItem item(5, kT2, true, "x", 1);
            mService->onIssueCome(&item);
        };
        std::string path = file(), rawPath = raw();
        int64_t offset = recordOffset(5);
        auto openFailed = [path](const Injected& f) {
            return Lines{errorLine(format("onIssueCome: open diagnose file %s failed, %s",
                                          path.c_str(), f.why.c_str()))};
        };
        auto seekFailed = [path, offset](const Injected& f) {
            return Lines{
                errorLine(format("onIssueCome: lseek device '%s' to offset %" PRId64 " failed, %s",
                                 path.c_str(), offset, f.why.c_str()))};
        };
        auto readFailed = [path](const Injected&) {
            return Lines{errorLine(
                format("onIssueCome: read diagnose file %s failed, type = 5", path.c_str()))};
        };
        auto writeFailed = [path](const Injected&) {
            return Lines{errorLine(
                format("onIssueCome: write diagnose file %s failed, type = 5", path.c_str()))};
        };
        auto rawOpenFailed = [rawPath](const Injected& f) {
            return Lines{errorLine(format("writeDiagDataToRaw: Unable to open %s, %s",
                                          rawPath.c_str(), f.why.c_str()))};
        };
        auto rawSeekFailed = [rawPath, offset](const Injected& f) {
            return Lines{
                errorLine(format("writeDiagDataToRaw: lseek raw device '%s' to offset "
                                 "%" PRId64 " failed, %s",
                                 rawPath.c_str(), offset, f.why.c_str()))};
        };
        auto rawWriteFailed = [rawPath](const Injected& f) {
            return Lines{errorLine(format("writeDiagDataToRaw: write to raw device '%s' failed, %s",
                                          rawPath.c_str(), f.why.c_str()))};
        };
        s.steps = {
            {"openat", openFailed, Then::End, Left::Old},
            {"fstat", openFailed, Then::End, Left::Old},
            {"lseek", seekFailed, Then::End, Left::Old},
            {"read", readFailed, Then::End, Left::Old},
            {"lseek", seekFailed, Then::End, Left::Old},
            {"write", writeFailed, Then::End, Left::Old},
            {"openat", rawOpenFailed, Then::End, Left::New},
            {"fstat", rawOpenFailed, Then::End, Left::New},
            {"lseek", rawSeekFailed, Then::End, Left::New},
            {"write", rawWriteFailed, Then::End, Left::New},
        };
        return s;
    }

    // --- checkUpdate's start: the leftover probe, the existence and length test, the repair.

    std::vector<Step> startSteps(const char* property) {
        std::string path = file();
        CapturedLine notExisted =
            warnLine(format("checkUpdate: '%s' is not existed, create it!", path.c_str()));
        CapturedLine abnormal = infoLine(
            format("length of '%s' is abnormal, delete it and create again", path.c_str()));
        CapturedLine recreatedVersion = versionLine(property, "");
        auto openFailed = [path](const Injected& f) {
            return Lines{errorLine(
                format("checkUpdate: open '%s' failed! %s", path.c_str(), f.why.c_str()))};
        };
        std::vector<Step> steps = {
            // A failed probe for a leftover temporary file is as if there were none.
            {"lstat", nothing(), Then::Rest, Left::New},
            // A failed existence test is not taken for a missing file: the file is left alone.
            {"lstat",
             [path](const Injected& f) {
                 return Lines{errorLine(
                     format("checkUpdate: stat '%s' failed! %s", path.c_str(), f.why.c_str()))};
             },
             Then::End, Left::Old},
            {"openat", openFailed, Then::End, Left::Old},
            {"fstat", openFailed, Then::End, Left::Old},
            // A failed seek to the end is not taken for a wrong length: the file is left alone.
            // One that lands past the end reads as a longer file, which is made anew.
            {"lseek", seekToEndFailed(path), Then::End, Left::Old,
             [=](const Injected&) {
                 return Lines{abnormal, recreatedVersion};
             },
             Then::End, Left::Recreated},
            {"fstat",
             [path](const Injected& f) {
                 return Lines{warnLine(
                     format("checkUpdate: stat '%s' failed! %s", path.c_str(), f.why.c_str()))};
             },
             Then::Rest, Left::New},
            {"fchmod",
             [path](const Injected& f) {
                 return Lines{warnLine(format("checkUpdate: chmod '%s' failed! line 706, %s",
                                              path.c_str(), f.why.c_str()))};
             },
             Then::Rest, Left::New},
        };
        if (isRoot()) {  // only root can give the file another owner to repair
            steps.push_back({"fchown",
                             [path](const Injected& f) {
                                 return Lines{
                                     warnLine(format("checkUpdate: chown '%s' failed! line 711, %s",
                                                     path.c_str(), f.why.c_str()))};
                             },
                             Then::Rest, Left::New});
        }
        return steps;
    }

    // --- checkUpdate's version check and rollover; |before| is what the file holds then.

    std::vector<Step> versionSteps(Left before, bool rollsOver) {
        std::string path = file(), rawPath = raw();
        auto openFailed = [path](const Injected& f) {
            return Lines{errorLine(
                format("checkUpdate: open '%s' failed! %s", path.c_str(), f.why.c_str()))};
        };
        auto rawOpenFailed = [rawPath](const Injected& f) {
            return Lines{errorLine(
                format("checkUpdate: open '%s' failed, %s", rawPath.c_str(), f.why.c_str()))};
        };
        auto seekFailed = [](const std::string& where) {
            return [where](const Injected& f) {
                return Lines{
                    errorLine(format("checkUpdate: lseek device '%s' to offset 0 failed! %s",
                                     where.c_str(), f.why.c_str()))};
            };
        };
        std::vector<Step> steps = {
            {"openat", openFailed, Then::End, before},
            {"fstat", openFailed, Then::End, before},
            {"openat", rawOpenFailed, Then::End, before},
            {"fstat", rawOpenFailed, Then::End, before},
            {"lseek", seekFailed(path), Then::End, before},
            {"read",
             [path](const Injected& f) {
                 return Lines{errorLine(
                     format("checkUpdate: read '%s' failed, line 742, bytes_read = %d, %s",
                            path.c_str(), static_cast<int>(f.result), f.why.c_str()))};
             },
             Then::End, before},
        };
        if (!rollsOver) return steps;
        steps.insert(
            steps.end(),
            {
                {"lseek", seekFailed(path), Then::End, before},
                {"write",
                 [path](const Injected& f) {
                     return Lines{
                         errorLine(format("checkUpdate: write '%s' failed, line "
                                          "769, %s",
                                          path.c_str(), f.why.c_str()))};
                 },
                 Then::End, before},
                {"lseek", seekFailed(rawPath), Then::End, Left::New},
                {"write",
                 [](const Injected&) {
                     return Lines{errorLine("checkUpdate: write to raw device failed!line 781")};
                 },
                 Then::End, Left::New},
            });
        return steps;
    }

    // --- createAndInitFile: the temporary file, its rename into place, the mirror zeroed.
    // Inside checkUpdate, a failed creation makes checkUpdate's own open fail after it.

    std::vector<Step> creationSteps(bool insideCheckUpdate) {
        std::string path = file(), rawPath = raw();
        Lines afterFailure;
        if (insideCheckUpdate) {
            afterFailure.push_back(errorLine(format("checkUpdate: open '%s' failed! %s",
                                                    path.c_str(), errnoText(ENOENT).c_str())));
        }
        Left failed = insideCheckUpdate ? Left::None : Left::Old;
        Then rest = insideCheckUpdate ? Then::Rest : Then::End;
        auto fileFailure = [afterFailure](std::function<CapturedLine(const Injected&)> line) {
            return [afterFailure, line](const Injected& f) {
                Lines lines{line(f)};
                lines.insert(lines.end(), afterFailure.begin(), afterFailure.end());
                return lines;
            };
        };
        auto createFailed = fileFailure([path](const Injected& f) {
            return warnLine(
                format("createAndInitFile: create '%s' failed! %s", path.c_str(), f.why.c_str()));
        });
        auto initializeFailed = [](const std::string& where) {
            return [where](const Injected& f) {
                return errorLine(format("createAndInitFile: initialize '%s' failed! %s",
                                        where.c_str(), f.why.c_str()));
            };
        };
        auto seekFailed = [](const std::string& where) {
            return [where](const Injected& f) {
                return errorLine(
                    format("createAndInitFile: lseek device '%s' to offset 0 failed! %s",
                           where.c_str(), f.why.c_str()));
            };
        };
        auto single = [](std::function<CapturedLine(const Injected&)> line) {
            return [line](const Injected& f) { return Lines{line(f)}; };
        };
        auto rawOpenFailed = single([rawPath](const Injected& f) {
            return warnLine(
                format("createAndInitFile: open '%s' failed, %s", rawPath.c_str(), f.why.c_str()));
        });
        return {
            // The folder is opened below the device root without the seam (a link at it:
            // HostileStoreTest).
            // Dropping what stands at the temporary name may fail: the exclusive create then
            // decides.
            {"unlinkat", nothing(), Then::Rest, Left::New},
            {"openat", createFailed, Then::End, failed},
            {"fstat", createFailed, Then::End, failed},
            {"fchmod", fileFailure([path](const Injected& f) {
                 return warnLine(format("createAndInitFile: chmod '%s' failed! line 622, %s",
                                        path.c_str(), f.why.c_str()));
             }),
             Then::End, failed},
            {"fchown", fileFailure([path](const Injected& f) {
                 return warnLine(format("createAndInitFile: chown '%s' failed! line 626, %s",
                                        path.c_str(), f.why.c_str()));
             }),
             Then::End, failed},
            {"lseek", fileFailure(seekFailed(path)), Then::End, failed},
            {"write", fileFailure(initializeFailed(path)), Then::End, failed},
            {"fsync", fileFailure(initializeFailed(path)), Then::End, failed},
            {"renameat", fileFailure([path](const Injected& f) {
                 return errorLine(format("createAndInitFile: rename '%s' into place failed! %s",
                                         path.c_str(), f.why.c_str()));
             }),
             Then::End, failed},
            {"openat", rawOpenFailed, rest, Left::New},
            {"fstat", rawOpenFailed, rest, Left::New},
            {"lseek", single(seekFailed(rawPath)), rest, Left::New},
            {"write", single(initializeFailed(rawPath)), rest, Left::New},
        };
    }

    // checkUpdate over a file of the right length, with mode and owner to repair, holding
    // version V1; the property |property|.
    Scenario versionCheck(const char* property) {
        DiagImage before{};
        setField(before.header.CurrentVersion, kVersionTextSize, "V1");
        setField(before.header.LastVersion, kVersionTextSize, "V0");
        // Record 75 straddles the middle of the image, where a short write of it stops.
        before.records[9] = beforeRollover(10);
        before.records[74] = beforeRollover(75);
        before.records[149] = beforeRollover(150);
        bool changes = std::string(property) != "V1";
        DiagImage after = before;
        if (changes) {
            setField(after.header.CurrentVersion, kVersionTextSize, property);
            setField(after.header.LastVersion, kVersionTextSize, "V1");
            after.records[9] = afterRollover(10);
            after.records[74] = afterRollover(75);
            after.records[149] = afterRollover(150);
        }
        Scenario s;
        s.oldFile = imageBytes(before);
        s.newFile = imageBytes(after);
        s.recreated = recreatedImage(property);
        s.oldMirror = *s.oldFile;
        setVersion(property);  // "ro." properties are set once
        s.prepare = [this, s] {
            writeBytes(filePath(), *s.oldFile);
            ASSERT_EQ(chmod(filePath().c_str(), 0600), 0);
            if (isRoot()) {
                ASSERT_EQ(chown(filePath().c_str(), 2000, 2000), 0);
            }
            putMirror(s.oldMirror);
        };
        s.operation = [this] { mService->checkUpdate(); };
        s.steps = startSteps(property);
        std::vector<Step> rest = versionSteps(Left::Old, changes);
        s.steps.insert(s.steps.end(), rest.begin(), rest.end());
        s.clean = {versionLine(property, "V1")};
        return s;
    }

    // checkUpdate over a file of the wrong length: removed, made anew, rolled over to V1.
    Scenario wrongLength() {
        Scenario s;
        s.oldFile = Bytes(1000, 0x11);
        s.newFile = recreatedImage("V1");
        s.recreated = s.newFile;
        s.newIsCreated = true;
        s.oldMirror = Bytes(kImageSize, kRawFill);
        setVersion("V1");
        s.prepare = [this, s] {
            writeBytes(filePath(), *s.oldFile);
            putMirror(s.oldMirror);
        };
        s.operation = [this] { mService->checkUpdate(); };
        std::string path = file();
        std::vector<Step> start = startSteps("V1");
        s.steps = {start[0],
                   start[1],
                   start[2],
                   start[3],
                   // A failed seek leaves the file alone; one that lands elsewhere finds the
                   // length as wrong as it is.
                   {"lseek", seekToEndFailed(path), Then::End, Left::Old, nothing(), Then::Rest,
                    Left::New},
                   {"unlinkat",
                    [path](const Injected& f) {
                        return Lines{errorLine(format("checkUpdate: remove file '%s' failed! %s",
                                                      path.c_str(), f.why.c_str()))};
                    },
                    Then::End, Left::Old}};
        for (auto steps : {creationSteps(true), versionSteps(Left::Zero, true)}) {
            s.steps.insert(s.steps.end(), steps.begin(), steps.end());
        }
        s.clean = {infoLine(format("length of '%s' is abnormal, delete it and create again",
                                   path.c_str())),
                   versionLine("V1", "")};
        return s;
    }

    // createAndInitFile by itself, with no file before or over an old image.
    Scenario creation(bool overOldFile) {
        Scenario s;
        if (overOldFile) {
            DiagImage before{};
            setField(before.header.CurrentVersion, kVersionTextSize, "V1");
            before.records[74] = beforeRollover(75);
            s.oldFile = imageBytes(before);
        }
        s.newFile = Bytes(kImageSize, 0);
        s.newIsCreated = true;
        s.oldMirror = overOldFile ? *s.oldFile : Bytes(kImageSize, kRawFill);
        s.mirrorByRecord = false;
        s.prepare = [this, s] {
            if (s.oldFile) {
                writeBytes(filePath(), *s.oldFile);
            } else {
                unlink(filePath().c_str());
            }
            putMirror(s.oldMirror);
        };
        s.operation = [this] { mService->createAndInitFile(); };
        s.steps = creationSteps(false);
        return s;
    }

    Scenario scenario(const std::string& name) {
        if (name == "Update") return update();
        if (name == "UnchangedVersion") return versionCheck("V1");
        if (name == "VersionChange") return versionCheck("V2");
        if (name == "WrongLength") return wrongLength();
        if (name == "CreateNew") return creation(false);
        if (name == "CreateOverOld") return creation(true);
        ADD_FAILURE() << "no scenario " << name;
        return {};
    }

    // One run of the operation with |faults| in the plan.
    void run(const Scenario& s, std::map<size_t, FaultKind> faults) {
        s.prepare();
        mLog.clear();
        gPlan.arm(std::move(faults));
        s.operation();
    }

    std::optional<Bytes> expectedFile(const Scenario& s, Left left) const {
        switch (left) {
            case Left::Old:
                return s.oldFile;
            case Left::New:
                return s.newFile;
            case Left::Recreated:
                return s.recreated;
            case Left::Zero:
                return Bytes(kImageSize, 0);
            case Left::None:
                return std::nullopt;
        }
        return std::nullopt;
    }

    bool madeNewFile(const Scenario& s, Left left) const {
        return left == Left::Recreated || left == Left::Zero ||
               (left == Left::New && s.newIsCreated);
    }

    void expectFile(const Scenario& s, Left left) {
        std::optional<Bytes> expected = expectedFile(s, left);
        if (!expected) {
            EXPECT_NE(access(filePath().c_str(), F_OK), 0) << "a diagnose file was left";
        } else {
            EXPECT_TRUE(sameImage(*expected, fileBytes()));
        }
        if (madeNewFile(s, left)) {
            struct stat status = {};
            ASSERT_EQ(stat(filePath().c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0660u);
            EXPECT_EQ(status.st_uid, systemUid());
            EXPECT_EQ(status.st_gid, systemGid());
        }
        EXPECT_NE(access(temporary().c_str(), F_OK), 0) << "the temporary file was left";
    }

    // Every part of the mirror (the header, each record) holds what it held before or what
    // the file holds now, or, where the run made a new file, the zero image the file held
    // before its rollover. Beyond the image the partition is never touched.
    void expectMirror(const Scenario& s, Left left) {
        Bytes raw = rawBytes();
        ASSERT_EQ(raw.size(), kRawSize);
        EXPECT_TRUE(std::all_of(raw.begin() + kImageSize, raw.end(), [](uint8_t byte) {
            return byte == kRawFill;
        })) << "bytes beyond the image were written";
        raw.resize(kImageSize);
        std::vector<Bytes> allowed = {s.oldMirror};
        Bytes fileNow = fileBytes();
        if (fileNow.size() == kImageSize) allowed.push_back(fileNow);
        if (madeNewFile(s, left)) allowed.push_back(Bytes(kImageSize, 0));
        std::vector<std::pair<size_t, size_t>> parts;
        if (s.mirrorByRecord) {
            parts.push_back({0, kHeaderSize});
            for (int32_t type = kMinIssueType; type <= kMaxIssueType; ++type) {
                parts.push_back({static_cast<size_t>(recordOffset(type)), kRecordSize});
            }
        } else {
            for (size_t offset = 0; offset < kImageSize; ++offset) parts.push_back({offset, 1});
        }
        for (const auto& [offset, size] : parts) {
            bool known = std::any_of(allowed.begin(), allowed.end(), [&](const Bytes& image) {
                return std::equal(raw.begin() + offset, raw.begin() + offset + size,
                                  image.begin() + offset);
            });
            if (!known) {
                ADD_FAILURE() << "the mirror's " << (s.mirrorByRecord ? "part" : "byte")
                              << " at offset " << offset << " holds neither its old bytes nor "
                              << "the file's";
                return;
            }
        }
    }

    void expectAfterRun(const Scenario& s, const Lines& lines, Left left) {
        EXPECT_EQ(this->lines(), lines);
        expectFile(s, left);
        expectMirror(s, left);
        EXPECT_EQ(openDescriptorsBesidesKeptRoot(), mDescriptorsAtStart)
            << "a descriptor was left open";
    }

    // The loop: a run without failure gives the table of calls and the frame of lines; then
    // the n-th call fails for n = 1, 2, ... until a run makes fewer than n calls.
    void failEachCallInTurn(const Scenario& s, FaultKind kind) {
        run(s, {});
        std::vector<std::string> expectedTrace;
        for (const Step& step : s.steps) expectedTrace.push_back(step.call);
        ASSERT_EQ(gPlan.trace, expectedTrace) << "the calls the operation makes";
        std::vector<size_t> linesBefore = gPlan.linesBefore;
        {
            SCOPED_TRACE("without failure");
            expectAfterRun(s, s.clean, Left::New);
        }
        for (size_t n = 1;; ++n) {
            ASSERT_LE(n, s.steps.size() + 1) << "the loop did not end";
            run(s, {{n, kind}});
            if (gPlan.calls < n) {
                // Past the last call: nothing was injected, and the run passed.
                SCOPED_TRACE("past the last call");
                EXPECT_EQ(n, s.steps.size() + 1);
                expectAfterRun(s, s.clean, Left::New);
                return;
            }
            const Step& step = s.steps[n - 1];
            SCOPED_TRACE(format("call %zu, %s, %s", n, step.call, kindName(kind)));
            if (gPlan.passedOver) {
                expectAfterRun(s, s.clean, Left::New);
                continue;
            }
            ASSERT_TRUE(gPlan.injected.has_value());
            Lines expected(s.clean.begin(), s.clean.begin() + linesBefore[n - 1]);
            bool otherWhenShort = kind == FaultKind::Short && step.shortLines != nullptr;
            Lines failure = (otherWhenShort ? step.shortLines : step.lines)(*gPlan.injected);
            expected.insert(expected.end(), failure.begin(), failure.end());
            if ((otherWhenShort ? step.shortThen : step.then) == Then::Rest) {
                expected.insert(expected.end(), s.clean.begin() + linesBefore[n - 1],
                                s.clean.end());
            }
            expectAfterRun(s, expected, otherWhenShort ? step.shortFile : step.file);
        }
    }
};

struct LoopCase {
    const char* scenario;
    FaultKind kind;
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.scenario << kindName(c.kind); }

class EachCallTest : public FailureInjectionTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(EachCallTest, FailsInTurnLeavingOldOrWholeNewState) {
    Scenario s = scenario(GetParam().scenario);
    failEachCallInTurn(s, GetParam().kind);
}

std::vector<LoopCase> loopCases() {
    std::vector<LoopCase> cases;
    for (const char* scenario : {"Update", "UnchangedVersion", "VersionChange", "WrongLength",
                                 "CreateNew", "CreateOverOld"}) {
        for (FaultKind kind : {FaultKind::Error, FaultKind::OtherError, FaultKind::Short}) {
            cases.push_back({scenario, kind});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Operations, EachCallTest, ::testing::ValuesIn(loopCases()),
                         [](const ::testing::TestParamInfo<LoopCase>& info) {
                             return std::string(info.param.scenario) + kindName(info.param.kind);
                         });

// A short write whose old bytes cannot be put back either (the undo's own write fails): only
// then does a half-written record or image stay, and the store says so.
struct UndoCase {
    const char* name;
    const char* scenario;
    int write;       // which write of the run is short: 1 the file's, 2 the mirror's
    const char* op;  // the operation that logs the restore failure
    bool onMirror;
};

void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.name; }

class FailedUndoTest : public FailureInjectionTest,
                       public ::testing::WithParamInterface<UndoCase> {};

TEST_P(FailedUndoTest, IsLoggedAfterTheWriteFailure) {
    const UndoCase& c = GetParam();
    Scenario s = scenario(c.scenario);
    run(s, {});
    std::vector<size_t> linesBefore = gPlan.linesBefore;
    size_t n = 0;
    for (int seen = 0; n < s.steps.size() && seen < c.write; ++n) {
        if (std::string(s.steps[n].call) == "write") ++seen;
    }
    ASSERT_GT(n, 0u);
    // Call n is short; the undo then seeks (n + 1) and writes (n + 2).
    run(s, {{n, FaultKind::Short}, {n + 2, FaultKind::Error}});
    ASSERT_TRUE(gPlan.injected.has_value());
    ASSERT_EQ(gPlan.trace.size(), n + 2);
    Lines expected(s.clean.begin(), s.clean.begin() + linesBefore[n - 1]);
    Lines failure = s.steps[n - 1].lines(*gPlan.injected);
    expected.insert(expected.end(), failure.begin(), failure.end());
    std::string where = c.onMirror ? raw() : file();
    expected.push_back(errorLine(format("%s: restore of '%s' after a short write failed, %s", c.op,
                                        where.c_str(), errnoText(EIO).c_str())));
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(openDescriptorsBesidesKeptRoot(), mDescriptorsAtStart)
        << "a descriptor was left open";
}

INSTANTIATE_TEST_SUITE_P(
    Writes, FailedUndoTest,
    ::testing::Values(UndoCase{"RecordInFile", "Update", 1, "onIssueCome", false},
                      UndoCase{"RecordInMirror", "Update", 2, "writeDiagDataToRaw", true},
                      UndoCase{"RolloverInFile", "VersionChange", 1, "checkUpdate", false},
                      UndoCase{"RolloverInMirror", "VersionChange", 2, "checkUpdate", true}),
    [](const ::testing::TestParamInfo<UndoCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace storetest
}  // namespace android
