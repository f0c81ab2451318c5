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
#include "ReportHtml.h"
#include "cli/CommandLine.h"

namespace zudiagnose {

namespace {

constexpr const char* kUsage =
    "  zudiagnose report -o PAGE.html IMAGE|DB\n"
    "      write one self-contained HTML page (no scripts, nothing fetched) of a diagnose\n"
    "      image or of a database of zudiagnose export: the count per issue type in the\n"
    "      current and the last version as a bar chart, the stored occurrences on a time\n"
    "      line, for a database the device with most of each issue, and the latest\n"
    "      descriptions.\n";

enum { kHelpOption, kOutputOption };

int argumentError(std::ostream& err, const std::string& message) {
    err << zucli::usageErrorLine({"zudiagnose", "report"}, message);
    return zucli::kUsageExit;
}

// True when |path| is a regular file that begins with SQLite's header.
bool looksLikeDatabase(const std::string& path) {
    android::base::unique_fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    static const char kHeader[] = "SQLite format 3";  // and its NUL: 16 bytes
    char head[sizeof(kHeader)];
    return pread(fd, head, sizeof(head), 0) == static_cast<ssize_t>(sizeof(head)) &&
           memcmp(head, kHeader, sizeof(head)) == 0;
}

bool readDatabase(const std::string& path, ReportData* data, std::string* error) {
    ExportDatabase database;
    if (!database.open(path, ExportDatabase::Access::kRead, error)) return false;
    data->database = true;
    if (readReportData(database.db(), data, error)) return true;
    *error = "'" + path + "': " + *error;
    return false;
}

// A single image takes the database's road through an export held in memory.
bool readImage(const std::string& path, ReportData* data, std::string* error) {
    auto image = std::make_unique<android::DiagImage>();
    if (!loadImage(path, Links::kFollow, image.get(), error)) return false;
    ExportDatabase database;
    ImageOrigin origin;
    std::string::size_type slash = path.find_last_of('/');
    origin.device = toJsonText(slash == std::string::npos ? path : path.substr(slash + 1));
    origin.source = toJsonText(path);
    if (!database.open(":memory:", ExportDatabase::Access::kWrite, error) ||
        !database.putImage(rowsOfImage(*image, origin), error) ||
        !readReportData(database.db(), data, error)) {
        *error = "'" + path + "': " + *error;
        return false;
    }
    return true;
}

}  // namespace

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
    for (const zucli::ParsedOption& option : line.options) {
        if (option.id == kHelpOption) {
            out << "usage:\n" << kUsage;
            return 0;
        }
        page = option.value;
    }
    if (page.empty()) return argumentError(err, "-o PAGE.html is missing");
    if (line.operands.size() != 1) return argumentError(err, "takes one IMAGE or DB");
    const std::string& input = line.operands[0];

    ReportData data;
    data.title = toJsonText(input);
    bool read = looksLikeDatabase(input) ? readDatabase(input, &data, &error)
                                         : readImage(input, &data, &error);
    bool pageIsOut = false;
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
