// What zudiagnose report shows, read from an export database (an image is exported into a
// database in memory first, so both take one road): the devices, the counts per issue type
// summed over the devices with the device that has most of each, and the newest occurrences.
// Every list is bounded, so a database of many thousand devices still makes a page of bounded
// size.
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

struct ReportDevice {
    std::string device;
    std::string source;
    std::string currentVersion;
    std::string lastVersion;
    std::string readAt;
    std::optional<bool> mirrorAgrees;
};

struct ReportType {
    int64_t type = 0;
    std::string name;  // "" for a type without a name
    // Sums over the devices, held at the ends of the 64-bit range rather than wrapping.
    int64_t currentVersion = 0;
    int64_t lastVersion = 0;
    int64_t total = 0;
    int64_t devices = 0;    // devices whose image holds the record
    std::string topDevice;  // the device with the highest total (the first name of a tie)
    int64_t topTotal = 0;
};

struct ReportOccurrence {
    std::string device;
    int64_t type = 0;
    int64_t slot = 0;
    std::string time;
    std::string description;
};

struct ReportData {
    std::string title;      // the image or database as named on the command line
    bool database = false;  // false for a single image
    int64_t deviceCount = 0;
    std::vector<ReportDevice> devices;  // by name, at most kReportDeviceLimit
    std::vector<ReportType> types;      // ascending type, those that hold data
    int64_t occurrenceCount = 0;
    std::vector<ReportOccurrence> timeline;  // newest first, at most kReportTimelineLimit
    std::vector<ReportOccurrence> latest;    // with a description, newest first
};

// Reads |db|, an export database; false with |error| when a query fails.
bool readReportData(sqlite3* db, ReportData* data, std::string* error);

}  // namespace zudiagnose
