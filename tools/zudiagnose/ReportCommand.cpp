/*
 * Builds one HTML page from diagnose images and export databases and writes it through OutputFile.
 * A single database is scanned directly; any other input is first gathered into one in-memory
 * ReportPulls, images being turned into small exports on the way, and the report data is read from
 * there. Both roads fill the same ReportData, which is rendered only when reading succeeded. Each
 * helper returns false with the error text set, and runReport prints it once and chooses the exit
 * code.
 */
#include "ReportCommand.h"

#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <iostream>
#include <memory>

#include "ExportDatabase.h"
#include "ExportRows.h"
#include "ImageFile.h"
#include "ImageText.h"
#include "OutputFile.h"
#include "ReportData.h"
#include "ReportFleetScan.h"
#include "ReportHtml.h"
#include "ReportPulls.h"
#include "cli/CommandLine.h"

namespace zudiagnose {

namespace {

constexpr const char* kUsage =
    "  zudiagnose report -o PAGE.html IMAGE|DB...\n"
    "      write one self-contained HTML page (no scripts, nothing fetched) of diagnose\n"
    "      images or databases of zudiagnose export: the count of each issue type per\n"
    "      build (never added across builds) as a bar chart, the devices that hold each\n"
    "      count, the stored occurrences on a time line and the latest descriptions.\n"
    "      Several pulls of one device (images of one file name, or exports made at\n"
    "      different times) are one device: each count is the highest its pulls hold.\n";

// Ids that tie the rows of the option table in runReport to the options the parser returns.
enum { kHelpOption, kOutputOption };

int argumentError(std::ostream& err, const std::string& message) {
    err << zucli::usageErrorLine({"zudiagnose", "report"}, message);
    return zucli::kUsageExit;
}

// True when |path| is a regular file that begins with SQLite's header.
bool looksLikeDatabase(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the S_ISREG
    // test then turns it away. A missing or unreadable path also gives false, so it is handled as
    // an image and loadImage reports the error.
    android::base::unique_fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    static const char kHeader[] = "SQLite format 3";  // and its NUL: 16 bytes
    char head[sizeof(kHeader)];
    // A file shorter than 16 bytes gives a short read and is no database.
    return pread(fd, head, sizeof(head), 0) == static_cast<ssize_t>(sizeof(head)) &&
           memcmp(head, kHeader, sizeof(head)) == 0;
}

bool readDatabase(const std::string& path, ReportPulls* pulls, std::string* error) {
    ExportDatabase database;
    // The error of open is passed on unchanged, while one from addExport gets the path put in
    // front below.
    if (!database.open(path, ExportDatabase::Access::kRead, error)) return false;
    if (pulls->addExport(database.db(), error)) return true;
    *error = "'" + path + "': cannot read the export database: " + *error;
    return false;
}

// An image takes the database's road through an export held in memory.
bool readImage(const std::string& path, ReportPulls* pulls, std::string* error) {
    auto image = std::make_unique<android::DiagImage>();
    if (!loadImage(path, Links::kFollow, image.get(), error)) return false;
    ExportDatabase database;
    ImageOrigin origin;
    std::string::size_type slash = path.find_last_of('/');
    // The last path component is the device name, so "mon/unit7.img" and "tue/unit7.img" both
    // count as device "unit7.img", two pulls of one device. The source keeps the whole path.
    origin.device = toJsonText(slash == std::string::npos ? path : path.substr(slash + 1));
    origin.source = toJsonText(path);
    // The steps depend on each other in this order: the export must be open before the rows go in,
    // and filled before it is added to the pulls. The first failure skips the rest.
    if (!database.open(":memory:", ExportDatabase::Access::kWrite, error) ||
        !database.putImage(rowsOfImage(*image, origin), error) ||
        !pulls->addExport(database.db(), error)) {
        *error = "'" + path + "': " + *error;
        return false;
    }
    return true;
}

// One database is read where it lies: a fleet's rows are not copied.
bool readOneDatabase(const std::string& path, ReportData* data, std::string* error) {
    data->title = toJsonText(path);
    ExportDatabase database;
    if (!database.open(path, ExportDatabase::Access::kRead, error)) return false;
    if (scanExportForReport(database.db(), data, error)) return true;
    *error = "'" + path + "': cannot read the export database: " + *error;
    return false;
}

// Several inputs, or an image: their pulls gathered in memory.
bool readPulls(const std::vector<std::string>& inputs, ReportData* data, std::string* error) {
    ReportPulls pulls;
    // A failed open leaves read false, so the loop stops at once and its error is what the caller
    // sees.
    bool read = pulls.open(error);
    for (const std::string& input : inputs) {
        if (!read) break;
        // Titles are joined with a space, giving "a.img b.img" for two inputs.
        data->title += (data->title.empty() ? "" : " ") + toJsonText(input);
        bool database = looksLikeDatabase(input);
        // Stays false only for a single image: one database among the inputs, or more than one
        // input of either kind, sets it, and later inputs cannot clear it.
        data->database = data->database || database || inputs.size() > 1;
        read = database ? readDatabase(input, &pulls, error) : readImage(input, &pulls, error);
    }
    // Runs once, after every input has been added, since the counts are taken across all pulls.
    // One bad input means no report at all.
    if (read && !readReportData(pulls.db(), data, error)) {
        *error = "'" + data->title + "': " + *error;
        read = false;
    }
    return read;
}

}  // namespace

// Returns 0 for a page written or help shown, kUsageExit for a wrong command line and 2 when
// reading or writing fails.
int runReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    static const std::vector<zucli::Option> kTable = {
        zucli::helpOption(kHelpOption),
        {kOutputOption, "output", 'o', "a file"},
    };
    zucli::ParsedLine line;
    std::string error;
    if (!zucli::parseCommandLine(args, kTable, zucli::Operands::kAmongOptions, &line, &error)) {
        return argumentError(err, error);
    }
    std::string page;
    // Help wins wherever it stands and is answered before the page and inputs are checked. A later
    // -o value replaces an earlier one.
    for (const zucli::ParsedOption& option : line.options) {
        if (option.id == kHelpOption) {
            out << "usage:\n" << kUsage;
            return 0;
        }
        page = option.value;
    }
    if (page.empty()) return argumentError(err, "-o PAGE.html is missing");
    if (line.operands.empty()) return argumentError(err, "needs an IMAGE or DB");

    ReportData data;
    // A lone image fails the header test and goes through readPulls like a list of inputs.
    bool read = line.operands.size() == 1 && looksLikeDatabase(line.operands[0])
                    ? readOneDatabase(line.operands[0], &data, &error)
                    : readPulls(line.operands, &data, &error);
    // Set by writeOutputFile once the output is open. With "-o /dev/stdout" the page itself is on
    // standard output, so the summary line goes to err and does not end up inside the HTML.
    bool pageIsOut = false;
    // The page is rendered and the output opened only after a successful read, so bad input leaves
    // an existing page untouched.
    if (!read || !writeOutputFile(page, renderReport(data), &error, &pageIsOut)) {
        err << "zudiagnose: report: " << error << "\n";
        return 2;
    }
    (pageIsOut ? err : out) << "report: '" << toDisplayText(page) << "' shows " << data.types.size()
                            << " issue types of " << data.deviceCount << " device"
                            << (data.deviceCount == 1 ? "" : "s") << "\n";
    return 0;
}

int reportCommand(const std::vector<std::string>& args) {
    return runReport(args, std::cout, std::cerr);
}

const char* reportCommandUsage() { return kUsage; }

}  // namespace zudiagnose
