/*
 * Collects boot entries from command-line words, profile text and profile files; all three end in
 * addProfileEntry, the one place where keys and values are checked. Nothing here touches the
 * device: the result is two maps that a boot writes out later. Errors gain context on the way up,
 * first the key, then the source and line. A failure leaves the entries added before it in the
 * profile, so callers should drop it.
 */
#include "BootProfile.h"

#include <errno.h>
#include <string.h>
#include <zuhost/PropertyStore.h>

#include <algorithm>

#include "DeviceFiles.h"

namespace android {

namespace {

// The platform's largest property value, less its NUL; and a sysfs page.
constexpr size_t kPropertyValueMax = 91;
constexpr size_t kNodeValueMax = 4096;
// A profile is a few lines; anything this long is not one.
constexpr size_t kProfileMax = 1024 * 1024;

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// On failure |out| holds the part decoded so far, so use it only after true.
bool unescape(const std::string& value, std::string* out, std::string* error) {
    out->clear();
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            *out += value[i];
            continue;
        }
        // A NUL stands for a backslash that ends the value; it fails the test below, and the
        // message then shows the backslash alone.
        char next = i + 1 < value.size() ? value[i + 1] : '\0';
        if (next != 'n' && next != 't' && next != '\\') {
            *error = "bad escape '\\" + std::string(next != '\0' ? 1 : 0, next) +
                     "' (use \\n, \\t or \\\\)";
            return false;
        }
        *out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
        // Steps over the escaped character too, so two backslashes and an 'n' give one backslash
        // and an 'n', not a line break.
        ++i;
    }
    return true;
}

}  // namespace

// The one list behind two rules: a profile may write only these nodes, and bootDevice removes them
// all first. A node added here gets both.
const std::vector<std::string>& bootCounterNodes() {
    static const std::vector<std::string> kNodes = {
        "/sys/module/param_read_write/parameters/restart_08_count",
        "/sys/class/power_supply/battery/ng_count",
        "/sys/class/power_supply/bms/battery_health",
        "/sys/module/param_read_write/parameters/restart_other_count",
    };
    return kNodes;
}

bool addProfileEntry(const std::string& entry, BootProfile* profile, std::string* error) {
    size_t equals = entry.find('=');
    // Only the first '=' splits, so "ro.a=b=c" is key "ro.a" with value "b=c". Refusing an empty
    // key also keeps key[0] below meaningful.
    if (equals == std::string::npos || equals == 0) {
        *error = "'" + entry + "' is not KEY=VALUE";
        return false;
    }
    std::string key = entry.substr(0, equals);
    std::string value;
    if (!unescape(entry.substr(equals + 1), &value, error)) {
        *error = "value of " + key + ": " + *error;
        return false;
    }
    if (key[0] == '/') {
        const std::vector<std::string>& nodes = bootCounterNodes();
        if (std::find(nodes.begin(), nodes.end(), key) == nodes.end()) {
            *error = "unknown node " + key + " (known: ";
            for (size_t i = 0; i < nodes.size(); ++i) *error += (i ? ", " : "") + nodes[i];
            *error += ")";
            return false;
        }
        // The size is taken after unescaping, so a "\n" escape counts as one byte.
        if (value.size() > kNodeValueMax) {
            *error =
                "value of " + key + " is longer than " + std::to_string(kNodeValueMax) + " bytes";
            return false;
        }
        profile->nodes[key] = value;
        return true;
    }
    if (!hostprops::isValidKey(key)) {
        *error = "bad property name '" + key + "'";
        return false;
    }
    if (!startsWith(key, "ro.") && !startsWith(key, "persist.")) {
        *error = "property " + key + " is not set at boot (a profile holds ro. and persist. ones)";
        return false;
    }
    // A value of 91 bytes passes and one of 92 is refused.
    if (value.size() > kPropertyValueMax) {
        *error =
            "value of " + key + " is longer than " + std::to_string(kPropertyValueMax) + " bytes";
        return false;
    }
    profile->properties[key] = value;
    return true;
}

bool addProfileText(const std::string& text, const std::string& source, BootProfile* profile,
                    std::string* error) {
    size_t lineNumber = 0;
    // For "a\n" start becomes 2, the size of the text, so a final line break adds no empty line. A
    // last line without one is still read, as end falls back to the size.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Counted before any line is skipped, so the number in an error matches what an editor
        // shows.
        ++lineNumber;
        // A file with CRLF line ends would otherwise carry the '\r' into each value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        // Blanks before the key are dropped; those at the end of the line stay part of the value.
        if (!addProfileEntry(line.substr(first), profile, error)) {
            *error = source + ":" + std::to_string(lineNumber) + ": " + *error;
            return false;
        }
    }
    return true;
}

bool loadProfileFile(const std::string& path, BootProfile* profile, std::string* error) {
    std::string contents, reason;
    if (!readWholeFile(path, kProfileMax, &contents, &reason)) {
        *error = "cannot read profile " + path + ": " + reason;
        return false;
    }
    return addProfileText(contents, path, profile, error);
}

bool parseBootProfile(const std::vector<std::string>& words, BootProfile* profile,
                      std::string* error) {
    for (const std::string& word : words) {
        // An '=' anywhere makes the word an entry, so a profile file whose path contains one
        // cannot be named here.
        bool entry = word.find('=') != std::string::npos;
        if (!(entry ? addProfileEntry(word, profile, error)
                    : loadProfileFile(word, profile, error))) {
            return false;
        }
    }
    return true;
}

}  // namespace android
