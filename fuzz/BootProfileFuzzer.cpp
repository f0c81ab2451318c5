// Boot profiles: entries as command-line words and as a profile file. Whatever is taken keeps
// the profile's rules: only the four counter nodes, only "ro." and "persist." properties of
// valid keys, values within their limits.

#include <stdint.h>
#include <zuhost/PropertyStore.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BootProfile.h"
#include "FuzzInput.h"
#include "FuzzRoot.h"

namespace {

void checkProfile(const android::BootProfile& profile) {
    const std::vector<std::string>& nodes = android::bootCounterNodes();
    for (const auto& [node, value] : profile.nodes) {
        if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) {
            zufuzz::finding("the profile took node " + node);
        }
        if (value.size() > 4096) zufuzz::finding("a node value beyond a page");
    }
    for (const auto& [key, value] : profile.properties) {
        bool boot = key.rfind("ro.", 0) == 0 || key.rfind("persist.", 0) == 0;
        if (!android::hostprops::isValidKey(key) || !boot) {
            zufuzz::finding("the profile took property " + key);
        }
        if (value.size() > 91) zufuzz::finding("a property value beyond 91 bytes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = zufuzz::fuzzRoot("boot_profile");
    zufuzz::FuzzInput input(data, size);
    bool asFile = input.byte() & 1;
    android::BootProfile profile;
    std::string error;
    bool taken;
    if (asFile) {
        const std::string path = root + "/fuzz.profile";
        zufuzz::writeWholeFile(path, input.rest());
        taken = android::loadProfileFile(path, &profile, &error);
    } else {
        // Only entries: a word without '=' would name a profile file anywhere on the host.
        std::vector<std::string> words;
        for (std::string& word : input.words()) {
            if (word.find('=') != std::string::npos) words.push_back(std::move(word));
        }
        taken = android::parseBootProfile(words, &profile, &error);
    }
    if (!taken && error.empty()) zufuzz::finding("a refused profile without its reason");
    checkProfile(profile);
    return 0;
}
