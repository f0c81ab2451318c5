/*
 * Carries out the dump and verify commands on diagnose images. Each parses its words first, then
 * loads what it needs into memory, and only then prints, with results on |out| and errors on
 * |err|. dump shows one image as a table or as JSON; verify compares an image with its mirror and
 * checks the format's rules, after repairing the mirror if asked. Paths not given on the command
 * line come from the device root. The run functions take their streams as arguments, and thin
 * wrappers bind them to the standard ones.
 */
#include "ImageCommands.h"

#include <diagnose/DeviceEnvironment.h>

#include <iostream>
#include <memory>
#include <optional>

#include "DecimalArg.h"
#include "ImageFile.h"
#include "ImageInvariants.h"
#include "ImageOutput.h"
#include "ImageTable.h"
#include "ImageText.h"
#include "MirrorComparison.h"
#include "MirrorRepair.h"
#include "cli/CommandLine.h"

namespace zudiagnose {

namespace {

using android::kDiagFilePath;
using android::kRawDevicePath;

// The sizes and the type range are spelled out as text here and do not follow the constants the
// code tests against, such as android::kImageSize; a change of the format has to be made in both
// places.
constexpr const char* kDumpUsage =
    "  zudiagnose [--root DIR] dump [--json] [--history] [--type T] [--raw] [IMAGE]\n"
    "      decode a diagnose image (default: the root's diagnose file); --json prints one\n"
    "      JSON document of all 150 records, --history adds the ten history slots to the\n"
    "      table, --type T (1 to 150) shows that record only, with its latest time and\n"
    "      description. In the table and in JSON a byte that is not UTF-8 shows as the\n"
    "      text \\xNN and a backslash as \\\\; the JSON document carries \"format\": 2 and\n"
    "      each record's \"name\". IMAGE is a file of exactly 232928 bytes, or a raw\n"
    "      partition (a block device, the root's reserve2, or with --raw a file pulled\n"
    "      from one, 1 MiB on a device), of which the first 232928 bytes are read. Reads\n"
    "      only; prints on standard output.\n";
constexpr const char* kVerifyUsage =
    "  zudiagnose [--root DIR] verify [IMAGE] [MIRROR]\n"
    "      compare a diagnose image (default: the root's diagnose file) with the first\n"
    "      232928 bytes of its mirror (default: the root's raw partition) and check the\n"
    "      format's invariants; exit 0 when all agree, 1 when anything differs. Reads\n"
    "      only; prints what differs on standard output.\n"
    "  zudiagnose [--root DIR] verify --repair\n"
    "      write the header and every record of the root's diagnose file that differs into\n"
    "      its raw partition (never the other way round), then verify both; refused while a\n"
    "      daemon serves the root.\n";

struct DumpOptions {
    bool json = false;
    bool history = false;
    std::optional<int32_t> type;
    std::string image;
    Links imageLinks = Links::kFollow;   // the root's own diagnose file is never followed
    ImageKind kind = ImageKind::kImage;  // --raw: IMAGE is a pull of the raw partition
};

// Returns the exit status for bad arguments, so that a caller can report and leave in one return
// statement.
int argumentError(std::ostream& err, const std::string& command, const std::string& message) {
    err << zucli::usageErrorLine({"zudiagnose", command}, message);
    return zucli::kUsageExit;
}

// The ids of both commands' options; each command lists in its own table the ones it accepts, so
// an id missing from that table does not turn up in its loop.
enum { kHelpOption, kJsonOption, kHistoryOption, kTypeOption, kRepairOption, kRawOption };

// Parses |args| with the options |table|, in any order among the operands; false after the
// error line.
bool parseWords(const std::string& command, const std::vector<std::string>& args,
                const std::vector<zucli::Option>& table, zucli::ParsedLine* line,
                std::ostream& err) {
    std::string error;
    if (zucli::parseCommandLine(args, table, zucli::Operands::kAmongOptions, line, &error)) {
        return true;
    }
    argumentError(err, command, error);
    return false;
}

// 0 when parsed, 1 when help was asked for, 2 after an error line.
int parseDump(const std::vector<std::string>& args, DumpOptions* options, std::ostream& out,
              std::ostream& err) {
    static const std::vector<zucli::Option> kTable = {
        zucli::helpOption(kHelpOption),          {kJsonOption, "json", 0, nullptr},
        {kHistoryOption, "history", 0, nullptr}, {kTypeOption, "type", 0, "a type"},
        {kRawOption, "raw", 0, nullptr},
    };
    zucli::ParsedLine line;
    if (!parseWords("dump", args, kTable, &line, err)) return zucli::kUsageExit;
    // Options take effect in the order given: "--help --type 0" prints the usage, while "--type 0
    // --help" ends with the error about the type. When --type is repeated, the last one counts.
    for (const zucli::ParsedOption& option : line.options) {
        if (option.id == kHelpOption) {
            out << "usage:\n" << kDumpUsage;
            return 1;
        } else if (option.id == kJsonOption) {
            options->json = true;
        } else if (option.id == kHistoryOption) {
            options->history = true;
        } else if (option.id == kRawOption) {
            options->kind = ImageKind::kRawPull;
        } else {
            int32_t type = 0;
            // parseInt32 has to come first, as hasRecord() needs the parsed number; text that is
            // no number and a number without a record get the same message.
            if (!parseInt32(option.value.c_str(), &type) || !android::hasRecord(type)) {
                return argumentError(
                    err, "dump", "--type takes a type from 1 to 150, not \"" + option.value + "\"");
            }
            options->type = type;
        }
    }
    for (const std::string& operand : line.operands) {
        if (!options->image.empty()) {
            return argumentError(err, "dump", "takes one IMAGE, got \"" + operand + "\" as well");
        }
        options->image = operand;
    }
    // Links are refused only for this default; a path the user named keeps Links::kFollow.
    // options->kind is left alone, so --raw applies to the default file too.
    if (options->image.empty()) {
        options->image = android::environment::devicePath(kDiagFilePath);
        options->imageLinks = Links::kRefuse;
    }
    return 0;
}

int verifyImages(const std::string& imagePath, Links imageLinks, const std::string& mirrorPath,
                 std::ostream& out, std::ostream& err) {
    // On the heap, since an image takes 232928 bytes and two of them would weigh on the stack.
    auto image = std::make_unique<android::DiagImage>();
    auto mirror = std::make_unique<android::DiagImage>();
    std::string error;
    size_t mirrorSize = 0;
    // The mirror is not opened when the image fails to load, so a single error is reported. Status
    // 2 keeps "could not compare" apart from 1, "compared and found problems".
    if (!loadImage(imagePath, imageLinks, image.get(), &error) ||
        !loadMirror(mirrorPath, Links::kFollow, mirror.get(), &mirrorSize, &error)) {
        err << "zudiagnose: verify: " << error << "\n";
        return 2;
    }
    std::vector<std::string> problems;
    // A short mirror is not a load error: its size becomes a problem of its own and the comparison
    // below still runs, so the differences are listed as well.
    if (mirrorSize < android::kImageSize) {
        problems.push_back("mirror: holds " + std::to_string(mirrorSize) +
                           " bytes, fewer than the 232928 of the image");
    }
    for (const std::string& line : compareImages(*image, *mirror)) {
        problems.push_back("differs: " + line);
    }
    // Only the image is checked against the format's rules; the mirror is judged by its
    // differences from the image.
    for (const std::string& line : checkInvariants(*image)) {
        problems.push_back("invariant: " + line);
    }
    for (const std::string& line : problems) out << line << "\n";
    if (problems.empty()) {
        out << "verify: '" << toDisplayText(imagePath) << "' and '" << toDisplayText(mirrorPath)
            << "' agree and the image keeps the format\n";
        return 0;
    }
    out << "verify: " << problems.size() << " problem" << (problems.size() == 1 ? "" : "s")
        << " found\n";
    return 1;
}

}  // namespace

int runDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    DumpOptions options;
    // parseDump() returns 1 once it has printed the help, which is a success for the caller and so
    // becomes exit status 0.
    if (int parsed = parseDump(args, &options, out, err)) return parsed == 1 ? 0 : parsed;
    auto image = std::make_unique<android::DiagImage>();
    std::string error;
    if (!loadImage(options.image, options.imageLinks, image.get(), &error, options.kind)) {
        err << "zudiagnose: dump: " << error << "\n";
        return 2;
    }
    // JSON output is the document alone, without the "image:" line, so that it can be parsed as it
    // is. --history has no effect on it, as only the type is passed on.
    if (options.json) {
        out << imageToJson(*image, options.type).dump(2) << "\n";
    } else {
        out << "image: " << toDisplayText(options.image) << "\n";
        printTable(out, *image, options.history, options.type);
    }
    return 0;
}

int runVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    zucli::ParsedLine line;
    const std::vector<zucli::Option> table = {zucli::helpOption(kHelpOption),
                                              {kRepairOption, "repair", 0, nullptr}};
    if (!parseWords("verify", args, table, &line, err)) return zucli::kUsageExit;
    bool repair = false;
    for (const zucli::ParsedOption& option : line.options) {
        if (option.id == kHelpOption) {
            out << "usage:\n" << kVerifyUsage;
            return 0;
        }
        // Apart from help, --repair is the only option in the table, so no test of the id is
        // needed.
        repair = true;
    }
    const std::vector<std::string>& paths = line.operands;
    // Tested before the number of paths, so --repair with three paths gets this message and not
    // the one about too many.
    if (repair && !paths.empty()) {
        return argumentError(err, "verify",
                             "--repair mends the root's own raw partition and takes no IMAGE "
                             "or MIRROR");
    }
    if (paths.size() > 2) return argumentError(err, "verify", "takes at most IMAGE and MIRROR");
    // The paths are filled by position: a single operand is the image, and it is then compared
    // with the root's own raw partition. With --repair there are no operands, so the two defaults,
    // the pair just repaired, are verified.
    std::string imagePath =
        paths.size() > 0 ? paths[0] : android::environment::devicePath(kDiagFilePath);
    std::string mirrorPath =
        paths.size() > 1 ? paths[1] : android::environment::devicePath(kRawDevicePath);
    if (repair) {
        // A repair that returns anything but 0 ends the command with that status, and nothing is
        // verified.
        if (int status = repairMirror(out, err)) return status;
    }
    // The root's diagnose file is never followed through a link; its raw partition is, as on
    // a device its by-name entry is a link to the block device.
    return verifyImages(imagePath, paths.size() > 0 ? Links::kFollow : Links::kRefuse, mirrorPath,
                        out, err);
}

int dumpCommand(const std::vector<std::string>& args) {
    return runDump(args, std::cout, std::cerr);
}

int verifyCommand(const std::vector<std::string>& args) {
    return runVerify(args, std::cout, std::cerr);
}

const char* imageCommandsUsage() {
    // Static, so that the pointer returned stays valid after the call; the text is joined once, at
    // the first call.
    static const std::string usage = std::string(kDumpUsage) + kVerifyUsage;
    return usage.c_str();
}

}  // namespace zudiagnose
