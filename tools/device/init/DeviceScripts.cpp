/*
 * Finds init scripts and feeds them to parseInitScript. buildScriptPath picks the host copy of one
 * of the build's scripts, while loadDeviceScripts walks the device root's init folders and passes
 * each file to loadScript. All files of a walk add to the same config and error list, so the order
 * of reading matters.
 */
#include "init/DeviceScripts.h"

#include <android-base/file.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>

#include <algorithm>
#include <filesystem>

#include "DeviceFiles.h"

namespace zudevice {

namespace {

// Folders are read in this order, and parseInitScript keeps the first definition of a service, so
// an earlier folder wins over a later one.
constexpr const char* kInitFolders[] = {"/system/etc/init", "/system_ext/etc/init",
                                        "/product/etc/init", "/odm/etc/init", "/vendor/etc/init"};
// Far above any script a device carries.
constexpr size_t kScriptMax = 1024 * 1024;

// Each script's file name and the build's copy, in the order of DeviceScript.
struct ScriptFiles {
    const char* name;
    const char* buildPath;
};
// Indexed by the enum's value: a new DeviceScript needs its row at the same position.
constexpr ScriptFiles kScriptFiles[] = {
    {"zudiagnosed.rc", ZU_DAEMON_SCRIPT},
    {"zudiagnosed-vendor.rc", ZU_DAEMON_VENDOR_SCRIPT},
    {"zudiagnose-device.rc", ZU_VENDOR_SCRIPT},
};

}  // namespace

const char* scriptName(DeviceScript script) {
    return kScriptFiles[static_cast<size_t>(script)].name;
}

std::string buildScriptPath(DeviceScript script) {
    std::string folder = android::base::GetExecutableDirectory();
    if (!folder.empty()) {
        std::string installed = folder + "/../share/zudiagnose/" + scriptName(script);
        if (access(installed.c_str(), R_OK) == 0) return installed;
    }
    return kScriptFiles[static_cast<size_t>(script)].buildPath;
}

bool loadScript(const std::string& path, InitConfig* config, std::vector<std::string>* errors) {
    std::string text, reason;
    if (!android::readWholeFile(path, kScriptMax, &text, &reason)) {
        errors->push_back("can't read " + path + ": " + reason);
        return false;
    }
    // |errors| may already hold faults of other files, so only growth counts. What parsed well
    // stays in |config| even when this returns false.
    const size_t before = errors->size();
    parseInitScript(path, text, config, errors);
    return errors->size() == before;
}

void loadDeviceScripts(InitConfig* config, std::vector<std::string>* errors) {
    namespace fs = std::filesystem;
    for (const char* folder : kInitFolders) {
        std::vector<std::string> files;
        // With |ec| a folder that cannot be opened gives an empty range instead of an exception.
        std::error_code ec;
        for (const fs::directory_entry& entry :
             fs::directory_iterator(android::devicePath(folder), ec)) {
            if (entry.path().extension() == ".rc") files.push_back(entry.path().string());
        }
        // Directory order is unspecified; sorting makes the winner among duplicate services
        // predictable.
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) loadScript(file, config, errors);
    }
}

}  // namespace zudevice
