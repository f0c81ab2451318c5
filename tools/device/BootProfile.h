// A boot profile: what the boot chain and the kernel leave behind at a boot of the simulated
// device. "ro." and "persist." properties (the remount flags, the boot and shutdown records, the
// software version) and the values of the kernel's counter nodes under /sys.
//
// Text form, one entry per line or per command-line word: KEY=VALUE for a property,
// /sys/...=VALUE for a node. The value is taken as it stands, up to the end of the line or word;
// "\n", "\t" and "\\" in it stand for a line break, a tab and a backslash. In a file, empty lines
// and lines starting with '#' are skipped.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace android {

struct BootProfile {
    std::map<std::string, std::string> properties;  // key -> value
    std::map<std::string, std::string> nodes;       // device path -> contents
};

// The counter nodes the boot chain and the kernel fill at every boot; a profile may set only
// these.
const std::vector<std::string>& bootCounterNodes();

// Adds one entry to |profile|, replacing an earlier value of the same key or node. False with
// |error| naming the entry when it is malformed.
bool addProfileEntry(const std::string& entry, BootProfile* profile, std::string* error);

// Adds the entries of |text|, the contents of a profile file; errors name |source| and the line.
bool addProfileText(const std::string& text, const std::string& source, BootProfile* profile,
                    std::string* error);

// Adds the entries of the profile file |path|; errors name the file and the line.
bool loadProfileFile(const std::string& path, BootProfile* profile, std::string* error);

// The command line of "boot": each word KEY=VALUE or /sys/...=VALUE is an entry, any other word
// the path of a profile file; later entries replace earlier ones.
bool parseBootProfile(const std::vector<std::string>& words, BootProfile* profile,
                      std::string* error);

}  // namespace android
