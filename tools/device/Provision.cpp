#include "Provision.h"

#include <IssueStorageItem.h>
#include <android-base/file.h>
#include <android-base/strings.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/AtomicFile.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/PropertyStore.h>

#include <string>
#include <vector>

#include "DeviceFiles.h"

namespace android {

namespace {

constexpr const char* kSkeleton[] = {
    "/mnt/vendor/persist/ZuDiagnose",
    "/dev/block/bootdevice/by-name",
    "/dev/socket",
    "/dev/log",
    "/data",
    "/data/vendor",
    "/sdcard",
    "/sys/module/param_read_write/parameters",
    "/sys/class/power_supply/battery",
    "/sys/class/power_supply/bms",
    "/system/bin",
};
constexpr char kLogcat[] = "/system/bin/logcat";
constexpr char kFeatureKey[] = "persist.vendor.zuf.feature.71";
// The host logcat is a program of a few MiB (more with sanitizers); no build makes it this big.
constexpr size_t kProgramMax = 256 * 1024 * 1024;

std::string sysError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + strerror(errno);
}

// Creates the partition as a file of zeros under a temporary name and links it into place, so
// that no half-made partition is ever seen and an existing one is never replaced.
bool createRawPartition(const std::string& path, std::string* error) {
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        *error = sysError("cannot create", temp);
        return false;
    }
    bool made = fchmod(fd, 0660) == 0 && ftruncate(fd, kRawPartitionBytes) == 0;
    if (!made) *error = sysError("cannot size", temp);
    close(fd);
    if (made && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        *error = sysError("cannot create", path);
        made = false;
    }
    unlink(temp.c_str());
    return made;
}

bool provisionRawPartition(std::string* error, std::string* warning) {
    std::string path = devicePath(kRawDevicePath);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            *error = sysError("cannot inspect", path);
            return false;
        }
        return createRawPartition(path, error);
    }
    // Whatever stands there (a file, a loop device, a link to one) is the device's own.
    if (S_ISREG(st.st_mode) && st.st_size < static_cast<off_t>(kImageSize) && warning != nullptr) {
        *warning += "raw partition " + path + " left alone: " + std::to_string(st.st_size) +
                    " bytes, less than the " + std::to_string(kImageSize) +
                    " the diagnose image needs\n";
    }
    return true;
}

bool provisionFeature(std::string* error) {
    if (hostprops::getProperty(kFeatureKey).has_value()) return true;  // the device's choice
    hostprops::SetResult result = hostprops::setProperty(kFeatureKey, "1");
    if (result != hostprops::SetResult::Ok) {
        *error = std::string("cannot set ") + kFeatureKey + ": " + hostprops::toString(result);
        return false;
    }
    return true;
}

bool provisionLogcat(std::string* error, std::string* warning) {
    std::string target = devicePath(kLogcat);
    std::string program = hostLogcatProgram();
    struct stat st;
    if (lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (warning != nullptr) *warning += target + " left alone: not a regular file\n";
        return true;
    }
    std::string contents, reason;
    if (!readWholeFile(program, kProgramMax, &contents, &reason)) {
        *error = "cannot read the host logcat " + program + ": " + reason;
        return false;
    }
    std::string current;
    if (readWholeFile(target, kProgramMax, &current, &reason) && current == contents) return true;
    return replaceFile(target, contents, 0755, error);
}

// Where zudiagnosed.rc puts the daemon's program ("/system/bin/zudiagnosed").
bool daemonDevicePath(std::string* path, std::string* error) {
    zudevice::InitConfig config;
    std::vector<std::string> errors;
    const std::string script = zudevice::buildScriptPath(zudevice::DeviceScript::kDaemon);
    if (!zudevice::loadScript(script, &config, &errors)) {
        *error = android::base::Join(errors, "; ");
        return false;
    }
    const zudevice::ServiceDefinition* service = config.findService(zudevice::kDaemonService);
    if (service == nullptr) {
        *error = script + " defines no service '" + zudevice::kDaemonService + "'";
        return false;
    }
    *path = service->command[0];
    return true;
}

// The link at the daemon's device path names the build's daemon, as a flashed device holds it.
bool provisionDaemonLink(std::string* error, std::string* warning) {
    std::string devicePathText;
    if (!daemonDevicePath(&devicePathText, error)) return false;
    const std::string link = devicePath(devicePathText.c_str());
    const std::string program = daemonProgram();
    if (!makeDirectories(link.substr(0, link.rfind('/')), error)) return false;
    struct stat st;
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            if (warning != nullptr) *warning += link + " left alone: not a link\n";
            return true;
        }
        std::string current;
        if (base::Readlink(link, &current) && current == program) return true;
    }
    // Made aside and renamed over, so the path always holds one whole link.
    const std::string temp = link + ".provision";
    unlink(temp.c_str());
    if (symlink(program.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0) {
        *error = sysError("cannot link", link);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool installDeviceScript(zudevice::DeviceScript script, std::string* error) {
    std::string folder = "/vendor/etc/init";
    if (script == zudevice::DeviceScript::kDaemon) {
        std::string program;
        if (!daemonDevicePath(&program, error)) return false;
        folder = program.substr(0, program.find('/', 1)) + "/etc/init";
    }
    const std::string source = zudevice::buildScriptPath(script);
    std::string contents, reason;
    if (!readWholeFile(source, kProgramMax, &contents, &reason)) {
        *error = "cannot read the init script " + source + ": " + reason;
        return false;
    }
    const std::string target = devicePath(folder.c_str()) + "/" + zudevice::scriptName(script);
    if (!makeDirectories(devicePath(folder.c_str()), error)) return false;
    std::string current;
    if (readWholeFile(target, kProgramMax, &current, &reason) && current == contents) return true;
    return replaceFile(target, contents, 0644, error);
}

std::string daemonProgram() {
    const char* env = getenv("ZUDIAGNOSE_DAEMON");
    if (env != nullptr && env[0] != '\0') return env;
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length > 0) {
        std::string exe(self, static_cast<size_t>(length));
        std::string sibling = exe.substr(0, exe.rfind('/') + 1) + "zudiagnosed";
        if (access(sibling.c_str(), X_OK) == 0) return sibling;
    }
    return ZU_DAEMON_PATH;
}

std::string hostLogcatProgram() {
    const char* env = getenv("ZUDIAGNOSE_LOGCAT");
    if (env != nullptr && env[0] != '\0') return env;
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length > 0) {
        std::string exe(self, static_cast<size_t>(length));
        std::string sibling = exe.substr(0, exe.rfind('/') + 1) + "zudiagnose-logcat";
        if (access(sibling.c_str(), X_OK) == 0) return sibling;
    }
    return ZU_HOST_LOGCAT_PATH;
}

bool provisionDevice(std::string* error, std::string* warning) {
    std::string root = deviceRoot();
    if (!makeDirectories(root, error)) return false;
    for (const char* dir : kSkeleton) {
        if (!makeDirectories(devicePath(dir), error)) return false;
    }
    return provisionRawPartition(error, warning) && provisionFeature(error) &&
           provisionLogcat(error, warning) &&
           installDeviceScript(zudevice::DeviceScript::kDaemon, error) &&
           installDeviceScript(zudevice::DeviceScript::kVendorServices, error) &&
           provisionDaemonLink(error, warning);
}

}  // namespace android
