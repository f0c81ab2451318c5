#include "Provision.h"

#include <IssueStorageItem.h>
#include <android-base/file.h>
#include <android-base/strings.h>
#include <android-base/unique_fd.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zuhost/AtomicFile.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/PropertyStore.h>

#include <string>
#include <vector>

#include "Boot.h"
#include "CleanProfile.h"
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
// The script at R/system/bin/logcat is a few lines; anything longer is not ours.
constexpr size_t kScriptMax = 64 * 1024;

std::string sysError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + strerror(errno);
}

// Creates the partition as a file of zeros under a temporary name and links it into place, so
// that no half-made partition is ever seen and an existing one is never replaced.
// Made aside in the by-name folder |dirFd| and linked into place whole.
bool createRawPartition(int dirFd, const std::string& path, const std::string& leaf,
                        std::string* error) {
    std::string temp = leaf + ".provision";
    unlinkat(dirFd, temp.c_str(), 0);
    int fd = openat(dirFd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = sysError("cannot create", path + ".provision");
        return false;
    }
    bool made = fchmod(fd, 0660) == 0 && ftruncate(fd, kRawPartitionBytes) == 0;
    if (!made) *error = sysError("cannot size", path + ".provision");
    close(fd);
    if (made && linkat(dirFd, temp.c_str(), dirFd, leaf.c_str(), 0) != 0 && errno != EEXIST) {
        *error = sysError("cannot create", path);
        made = false;
    }
    unlinkat(dirFd, temp.c_str(), 0);
    return made;
}

bool provisionRawPartition(std::string* error, std::string* warning) {
    std::string path = devicePath(kRawDevicePath);
    // The by-name folder without a link (the skeleton made it); the partition's own by-name
    // link, where one stands, is the device's.
    std::string leaf;
    base::unique_fd dir(openFolderBelowRoot(path, &leaf));
    if (dir < 0) {
        *error = sysError("cannot inspect", path.substr(0, path.rfind('/')));
        return false;
    }
    struct stat st;
    if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            *error = sysError("cannot inspect", path);
            return false;
        }
        return createRawPartition(dir, path, leaf, error);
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

// The whole word in single quotes, each ' as '\'': a root or prefix may hold any character.
std::string singleQuoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs |program| --help with its output thrown away; false with |error| saying how it failed.
// Its help needs no root, only that the program and its libraries load.
bool runsWithHelp(const std::string& program, std::string* error) {
    pid_t child = fork();
    if (child < 0) {
        *error = sysError("cannot run", program);
        return false;
    }
    if (child == 0) {
        int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
            dup2(devNull, STDOUT_FILENO);
        }
        execl(program.c_str(), "logcat", "--help", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    pid_t reaped;
    while ((reaped = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    if (reaped == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *error = "the host logcat " + program + " does not run (" +
             (reaped != child ? std::string("lost: ") + strerror(errno)
              : WIFEXITED(status)
                  ? "'logcat --help' exited with " + std::to_string(WEXITSTATUS(status))
                  : std::string("killed by signal ") + std::to_string(WTERMSIG(status))) +
             "; see its error above)";
    return false;
}

// R/system/bin/logcat is a small script that runs the host logcat where it was built or
// installed: a copy would lose the libraries its run path finds beside it. The script names R,
// so the capture's logcat finds its root without the environment; ZUDIAGNOSE_ROOT and --root
// still take precedence, as they do for the program itself.
std::string logcatScript(const std::string& root, const std::string& program) {
    return "#!/bin/sh\n"
           "# The host logcat of this device root, written by zudiagnose-device provision.\n"
           "if [ -z \"${ZUDIAGNOSE_ROOT:-}\" ]; then\n"
           "    ZUDIAGNOSE_ROOT=" +
           singleQuoted(root) +
           "\n"
           "    export ZUDIAGNOSE_ROOT\n"
           "fi\n"
           "exec " +
           singleQuoted(program) + " \"$@\"\n";
}

bool provisionLogcat(std::string* error, std::string* warning) {
    std::string target = devicePath(kLogcat);
    std::string program = hostLogcatProgram();
    struct stat st;
    if (lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (warning != nullptr) *warning += target + " left alone: not a regular file\n";
        return runsWithHelp(target, error);
    }
    char resolved[PATH_MAX];
    if (realpath(program.c_str(), resolved) == nullptr || stat(resolved, &st) != 0) {
        *error = "cannot read the host logcat " + program + ": " + strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode) || access(resolved, X_OK) != 0) {
        *error = "cannot run the host logcat " + program + ": not an executable file";
        return false;
    }
    std::string script = logcatScript(deviceRoot(), resolved);
    std::string current, reason;
    if (!readWholeFile(target, kScriptMax, &current, &reason) || current != script) {
        if (!replaceFile(target, script, 0755, error)) return false;
    }
    return runsWithHelp(target, error);
}

// Nothing there yet, or an empty folder: a root never provisioned.
bool isFreshRoot(const std::string& root) {
    DIR* dir = opendir(root.c_str());
    if (dir == nullptr) return errno == ENOENT;
    bool empty = true;
    for (struct dirent* entry; empty && (entry = readdir(dir)) != nullptr;) {
        empty = strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0;
    }
    closedir(dir);
    return empty;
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
    std::string leaf;
    base::unique_fd dir(openFolderBelowRoot(link, &leaf));
    if (dir < 0) {
        *error = sysError("cannot link", link);
        return false;
    }
    struct stat st;
    if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            if (warning != nullptr) *warning += link + " left alone: not a link\n";
            return true;
        }
        char current[PATH_MAX];
        ssize_t length = readlinkat(dir, leaf.c_str(), current, sizeof(current));
        if (length >= 0 && std::string(current, length) == program) return true;
    }
    // Made aside and renamed over, so the path always holds one whole link.
    const std::string temp = leaf + ".provision";
    unlinkat(dir, temp.c_str(), 0);
    if (symlinkat(program.c_str(), dir, temp.c_str()) != 0 ||
        renameat(dir, temp.c_str(), dir, leaf.c_str()) != 0) {
        *error = sysError("cannot link", link);
        unlinkat(dir, temp.c_str(), 0);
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
    if (!readWholeFile(source, kScriptMax, &contents, &reason)) {
        *error = "cannot read the init script " + source + ": " + reason;
        return false;
    }
    const std::string target = devicePath(folder.c_str()) + "/" + zudevice::scriptName(script);
    if (!makeDirectories(devicePath(folder.c_str()), error)) return false;
    std::string current;
    if (readWholeFile(target, kScriptMax, &current, &reason) && current == contents) return true;
    return replaceFile(target, contents, 0644, error);
}

namespace {

// |envName|'s program, else |name| beside this program (as the build and an install lay them
// out), else |fallback|.
std::string siblingProgram(const char* envName, const char* name, const char* fallback) {
    const char* env = getenv(envName);
    if (env != nullptr && env[0] != '\0') return env;
    std::string folder = android::base::GetExecutableDirectory();
    if (!folder.empty()) {
        std::string sibling = folder + "/" + name;
        if (access(sibling.c_str(), X_OK) == 0) return sibling;
    }
    return fallback;
}

}  // namespace

std::string daemonProgram() {
    return siblingProgram("ZUDIAGNOSE_DAEMON", "zudiagnosed", ZU_DAEMON_PATH);
}

std::string hostLogcatProgram() {
    return siblingProgram("ZUDIAGNOSE_LOGCAT", "zudiagnose-logcat", ZU_HOST_LOGCAT_PATH);
}

bool provisionDevice(std::string* error, std::string* warning) {
    std::string root = deviceRoot();
    const bool fresh = isFreshRoot(root);
    if (!makeDirectories(root, error)) return false;
    for (const char* dir : kSkeleton) {
        if (!makeDirectories(devicePath(dir), error)) return false;
    }
    if (!provisionRawPartition(error, warning) || !provisionFeature(error) ||
        !provisionLogcat(error, warning) ||
        !installDeviceScript(zudevice::DeviceScript::kDaemon, error) ||
        !installDeviceScript(zudevice::DeviceScript::kDaemonVendor, error) ||
        !installDeviceScript(zudevice::DeviceScript::kVendorServices, error) ||
        !provisionDaemonLink(error, warning)) {
        return false;
    }
    // As a flashed device's first boot: a software version, the counter nodes and the boot
    // records, so the first start of the service finds what a device has.
    BootProfile clean;
    return !fresh || (addProfileText(kCleanBootProfile, "the clean boot profile", &clean, error) &&
                      bootDevice(clean, error));
}

}  // namespace android
