#include "FleetFiles.h"

#include <android-base/file.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FleetPhone.h"

namespace zufleet {

namespace {

using android::DiagImage;

constexpr off_t kPartitionSize = 1 << 20;

// A regular file takes a small write whole or fails; a short one means a full file system.
bool writeAt(int fd, const void* bytes, size_t size, off_t offset) {
    ssize_t written = pwrite(fd, bytes, size, offset);
    if (written >= 0 && written != static_cast<ssize_t>(size)) errno = ENOSPC;
    return written == static_cast<ssize_t>(size);
}

// The file |name| of the fleet's folder |dirFd|, made or emptied: never through a link at the
// name, never blocking on a FIFO there, kept only when it is a regular file.
int createFleetFile(int dirFd, const std::string& name) {
    android::base::unique_fd fd(openat(
        dirFd, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) return -1;
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return ftruncate(fd, 0) == 0 ? fd.release() : -1;
}

// Writes the header and each record that is not all zero at its offset; the rest stays a hole.
// |path| names the file in |error|.
bool writeSparse(int dirFd, const std::string& name, const std::string& path,
                 const DiagImage& image, off_t length, std::string* error) {
    android::base::unique_fd fd(createFleetFile(dirFd, name));
    bool done = fd >= 0 && writeAt(fd, &image.header, sizeof(image.header), 0);
    static const android::IssueStorageItem kEmpty = {};
    for (int32_t type = android::kMinIssueType; done && type <= android::kMaxIssueType; ++type) {
        const android::IssueStorageItem& record = image.records[type - 1];
        if (memcmp(&record, &kEmpty, sizeof(record)) == 0) continue;
        done = writeAt(fd, &record, sizeof(record), android::recordOffset(type));
    }
    if (done && ftruncate(fd, length) == 0) return true;
    *error = "cannot write '" + path + "': " + strerror(errno);
    return false;
}

// The fleet's folder |dir|, made when missing, opened as the folder the user named: the path
// to it is taken as named, but a link at |dir| itself is refused rather than followed, and it is
// made and opened inside one descriptor of its parent. Every file is then made inside the
// descriptor returned, so a link planted in the folder, or the folder replaced while the fleet
// is written, leads no write elsewhere. -1 with |error| set.
int openFleetFolder(const std::string& dir, std::string* error) {
    const std::string parent = android::base::Dirname(dir);
    const std::string leaf = android::base::Basename(dir);
    android::base::unique_fd parentFd(open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parentFd < 0) {
        *error = "cannot open '" + parent + "': " + strerror(errno);
        return -1;
    }
    if (mkdirat(parentFd, leaf.c_str(), 0755) != 0 && errno != EEXIST) {
        *error = "cannot make '" + dir + "': " + strerror(errno);
        return -1;
    }
    int fd = openat(parentFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    int openError = errno;
    struct stat status;
    if (fstatat(parentFd, leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode)) {
        *error = "'" + dir + "' is a link, which is not followed; name the folder it leads to";
    } else {
        *error = "cannot open '" + dir + "': " + strerror(openError);
    }
    return -1;
}

}  // namespace

bool writeFleet(uint64_t seed, uint32_t count, const std::string& dir, unsigned jobs,
                FleetSummary* summary, std::string* error) {
    android::base::unique_fd dirFd(openFleetFolder(dir, error));
    if (dirFd < 0) return false;
    const FleetModel model(seed);
    std::vector<uint8_t> hasMirror(count);
    std::atomic<uint32_t> next{0};
    std::atomic<uint64_t> reports{0};
    std::atomic<uint32_t> mirrors{0}, behind{0};
    std::mutex errorLock;
    std::string firstError;  // guarded by errorLock
    auto work = [&] {
        auto phone = std::make_unique<FleetPhone>();
        std::string why;
        for (uint32_t i; (i = next++) < count;) {
            model.makePhone(i, phone.get());
            const std::string path = dir + "/" + phone->name;
            const std::string mirror = phone->name + ".reserve2";
            bool done =
                writeSparse(dirFd, phone->name, path, phone->image, android::kImageSize, &why) &&
                (!phone->hasMirror || writeSparse(dirFd, mirror, dir + "/" + mirror, phone->mirror,
                                                  kPartitionSize, &why));
            if (!done) {
                std::lock_guard<std::mutex> hold(errorLock);
                if (firstError.empty()) firstError = why;
                next = count;
                return;
            }
            hasMirror[i] = phone->hasMirror;
            reports += phone->reports;
            mirrors += phone->hasMirror;
            behind += phone->mirrorBehind;
        }
    };
    std::vector<std::thread> threads;
    for (unsigned j = 1; j < std::max(jobs, 1u); ++j) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    if (!firstError.empty()) {
        *error = firstError;
        return false;
    }

    std::string list;
    for (uint32_t i = 0; i < count; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "phone-%06u", i + 1);
        const std::string path = dir + "/" + name;
        list += hasMirror[i] ? path + "\t" + path + ".reserve2\n" : path + "\n";
    }
    const std::string listPath = dir + "/images.list";
    android::base::unique_fd listFd(createFleetFile(dirFd, "images.list"));
    if (listFd < 0 || !android::base::WriteFully(listFd, list.data(), list.size())) {
        *error = "cannot write '" + listPath + "': " + strerror(errno);
        return false;
    }
    summary->reports = reports;
    summary->mirrors = mirrors;
    summary->mirrorsBehind = behind;
    return true;
}

}  // namespace zufleet
