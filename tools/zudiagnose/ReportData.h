// What zudiagnose report shows, read from the pulls it gathered (ReportPulls): the pulls, the
// builds in version order, the count of each issue type in each build with the devices that
// hold it, and the newest occurrences. Counts of different builds are never added: a count is
// only comparable with counts of the same build. Every list is bounded, so a database of many
// thousand devices still makes a page of bounded size.
#pragma once

#include <sqlite3.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace zudiagnose {

constexpr size_t kReportDeviceLimit = 500;       // rows of the devices table
constexpr size_t kReportTimelineLimit = 2000;    // points on the time line
constexpr size_t kReportDescriptionLimit = 100;  // rows of the latest descriptions
constexpr size_t kReportHolderLimit = 10;        // devices named per type and build

struct ReportDevice {
    std::string device;
    std::string source;
    std::string currentVersion;
    std::string lastVersion;
    std::string readAt;
    std::optional<bool> mirrorAgrees;
};

struct ReportBuild {
    std::string name;     // "" when an image holds no version text
    int64_t devices = 0;  // devices whose current or last build this is
};

struct ReportHolder {
    std::string device;
    int64_t count = 0;
};

// One type's count in one build, summed over the devices of that build.
struct ReportBuildCount {
    size_t build = 0;  // index into ReportData::builds
    int64_t count = 0;
    int64_t devices = 0;                // devices whose count in the build is not 0
    std::vector<ReportHolder> holders;  // highest count first, at most kReportHolderLimit
};

struct ReportType {
    int64_t type = 0;
    std::string name;                      // "" for a type without a name
    std::vector<ReportBuildCount> builds;  // in the builds' order, those with a count
};

struct ReportOccurrence {
    std::string device;
    int64_t type = 0;
    std::string time;
    std::string description;
};

struct ReportData {
    std::string title;      // the images or databases as named on the command line
    bool database = false;  // false for a single image
    int64_t pullCount = 0;
    int64_t deviceCount = 0;
    std::vector<ReportDevice> devices;  // the pulls, by name, at most kReportDeviceLimit
    std::vector<ReportBuild> builds;    // version order: numbers in the names compare as numbers
    std::vector<ReportType> types;      // ascending type, those that hold data
    int64_t occurrenceCount = 0;
    std::vector<ReportOccurrence> timeline;  // newest first, at most kReportTimelineLimit
    std::vector<ReportOccurrence> latest;    // with a description, newest first
    // Occurrences whose description is only the name: the start-up harvest's counts.
    int64_t placeholderCount = 0;
};

// Reads the database of ReportPulls; false with |error| when a query fails.
bool readReportData(sqlite3* db, ReportData* data, std::string* error);

// True when |a| comes before |b| in version order ("V9" before "V10").
bool versionBefore(const std::string& a, const std::string& b);

// "1 ISSUE_TOTAL_RESTART", or "type 37" for a type without a name.
std::string typeLabel(int64_t type, const std::string& name);

}  // namespace zudiagnose
