#include "ExportCommand.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>

#include "ExportDatabase.h"
#include "ExportJsonLines.h"
#include "ExportRows.h"
#include "ImageFile.h"
#include "ImageText.h"
#include "OutputFile.h"
#include "WordGroups.h"
#include "cli/CommandLine.h"

namespace zudiagnose {

namespace {

constexpr const char* kUsage =
    "  zudiagnose export [--format sqlite|jsonl] DB|- [--device NAME] [--mirror MIRROR]\n"
    "                    IMAGE...\n"
    "      write diagnose images pulled from devices into the SQLite database DB (made when\n"
    "      missing, with the tables of export-schema.sql), or with --format jsonl as JSON\n"
    "      Lines into the file DB or to standard output (-). --device NAME and --mirror\n"
    "      MIRROR belong to the IMAGE after them: its device's name (default: the image\n"
    "      file's name) and its raw mirror, compared byte for byte. A device exported again\n"
    "      has its rows replaced. One transaction; an image that cannot be read is named\n"
    "      and left out. Exit 0 when all were exported, 1 when any was left out, 2 for bad\n"
    "      arguments or a database that cannot be used (nothing changed).\n";

enum { kHelpOption, kFormatOption, kDeviceOption, kMirrorOption };

const std::vector<zucli::Option> kTable = {
    zucli::helpOption(kHelpOption),
    {kFormatOption, "format", 0, "sqlite or jsonl"},
    {kDeviceOption, "device", 0, "a name"},
    {kMirrorOption, "mirror", 0, "a mirror file"},
};

struct ImageArg {
    std::string path;
    std::string device;
    std::optional<std::string> mirror;
};

struct ExportArgs {
    bool jsonl = false;
    std::string output;
    std::vector<ImageArg> images;
};

int argumentError(std::ostream& err, const std::string& message) {
    err << zucli::usageErrorLine({"zudiagnose", "export"}, message);
    return zucli::kUsageExit;
}

std::string baseName(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path;
    size_t slash = path.rfind('/', end);
    return path.substr(slash == std::string::npos ? 0 : slash + 1,
                       end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

// 0 when parsed, 1 when help was asked for, 2 after an error line.
int parseExport(const std::vector<std::string>& args, ExportArgs* parsed, std::ostream& out,
                std::ostream& err) {
    std::vector<WordGroup> groups;
    std::string error;
    if (!parseWordGroups(args, kTable, &groups, &error)) return argumentError(err, error);
    bool haveOutput = false;
    for (const WordGroup& group : groups) {
        ImageArg image;
        bool named = false;
        for (const zucli::ParsedOption& option : group.options) {
            if (option.id == kHelpOption) {
                out << "usage:\n" << kUsage;
                return 1;
            }
            if (option.id == kFormatOption) {
                if (haveOutput) return argumentError(err, "--format goes before DB");
                if (option.value != "sqlite" && option.value != "jsonl") {
                    return argumentError(
                        err, "--format takes sqlite or jsonl, not \"" + option.value + "\"");
                }
                parsed->jsonl = option.value == "jsonl";
            } else if (!haveOutput) {
                return argumentError(err, "--device and --mirror go before the IMAGE they name");
            } else if (option.id == kDeviceOption) {
                image.device = toJsonText(option.value);
                named = true;
            } else {
                image.mirror = option.value;
            }
        }
        if (!group.hasOperand) {
            return argumentError(err, "--device and --mirror need an IMAGE after them");
        }
        if (!haveOutput) {
            parsed->output = group.operand;
            haveOutput = true;
            continue;
        }
        image.path = group.operand;
        if (!named) image.device = toJsonText(baseName(image.path));
        for (const ImageArg& earlier : parsed->images) {
            if (earlier.device == image.device) {
                return argumentError(err, "'" + earlier.path + "' and '" + image.path +
                                              "' both have the device name \"" + image.device +
                                              "\"; give each its own with --device NAME");
            }
        }
        parsed->images.push_back(image);
    }
    if (!haveOutput) return argumentError(err, "no DB given");
    if (parsed->images.empty()) return argumentError(err, "no IMAGE given");
    if (parsed->output == "-" && !parsed->jsonl) {
        return argumentError(err,
                             "a SQLite database cannot go to standard output; "
                             "use --format jsonl for -");
    }
    return 0;
}

std::string absolutePath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) return toJsonText(resolved);
    return toJsonText(path);
}

std::string utcText(time_t when) {
    struct tm parts;
    char text[32];
    if (gmtime_r(&when, &parts) == nullptr ||
        strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
        return "";
    }
    return text;
}

// Reads one image (and its mirror) into its rows; false with |error| naming the file.
bool readImage(const ImageArg& arg, const ExportClock& clock, ImageRows* rows, std::string* error) {
    auto image = std::make_unique<android::DiagImage>();
    if (!loadImage(arg.path, Links::kFollow, image.get(), error)) return false;
    ImageOrigin origin;
    origin.device = arg.device;
    origin.source = absolutePath(arg.path);
    origin.readAt = utcText(clock());
    if (arg.mirror) {
        auto mirror = std::make_unique<android::DiagImage>();
        size_t size = 0;
        if (!loadMirror(*arg.mirror, Links::kFollow, mirror.get(), &size, error)) return false;
        origin.mirror = absolutePath(*arg.mirror);
        origin.mirrorAgrees =
            size == android::kImageSize && memcmp(image.get(), mirror.get(), size) == 0;
    }
    *rows = rowsOfImage(*image, origin);
    return true;
}

}  // namespace

int runExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const ExportClock& clock) {
    ExportArgs parsed;
    if (int result = parseExport(args, &parsed, out, err)) return result == 1 ? 0 : result;

    ExportDatabase database;
    std::string error;
    if (!parsed.jsonl && !database.open(parsed.output, ExportDatabase::Access::kWrite, &error)) {
        err << "zudiagnose: export: " << error << "; nothing was changed\n";
        return 2;
    }
    std::string lines;
    size_t exported = 0;
    for (const ImageArg& image : parsed.images) {
        ImageRows rows;
        bool done = readImage(image, clock, &rows, &error);
        if (done && parsed.jsonl) {
            lines += jsonLinesOf(rows);
        } else if (done) {
            done = database.putImage(rows, &error);
        }
        if (!done) {
            err << "zudiagnose: export: " << error << "; not exported\n";
            continue;
        }
        ++exported;
    }
    bool linesAreOut = parsed.output == "-";
    bool written = parsed.jsonl ? linesAreOut
                                      ? bool(out << lines << std::flush)
                                      : writeOutputFile(parsed.output, lines, &error, &linesAreOut)
                                : database.commit(&error);
    if (!written) {
        if (parsed.output == "-") error = "cannot write to standard output";
        err << "zudiagnose: export: " << error << "; nothing was exported\n";
        return 2;
    }
    std::ostream& summary = linesAreOut ? err : out;
    summary << "export: " << exported << " of " << parsed.images.size() << " image"
            << (parsed.images.size() == 1 ? "" : "s") << " exported to '"
            << (parsed.output == "-" ? "standard output" : parsed.output) << "'\n";
    return exported == parsed.images.size() ? 0 : 1;
}

int exportCommand(const std::vector<std::string>& args) {
    return runExport(args, std::cout, std::cerr);
}

const char* exportCommandUsage() { return kUsage; }

}  // namespace zudiagnose
