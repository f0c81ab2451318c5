#include "ExportCommand.h"

#include <android-base/file.h>
#include <android-base/parseint.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "ExportDatabase.h"
#include "ExportJsonLines.h"
#include "ExportProgress.h"
#include "ExportRows.h"
#include "ImageFile.h"
#include "ImageText.h"
#include "OrderedWork.h"
#include "OutputFile.h"
#include "WordGroups.h"
#include "cli/CommandLine.h"

namespace zudiagnose {

namespace {

constexpr const char* kUsage =
    "  zudiagnose export [--format sqlite|jsonl] DB|- [-j JOBS] [--device NAME]\n"
    "                    [--mirror MIRROR] [--raw] IMAGE... [--images-from LIST]\n"
    "      write diagnose images pulled from devices into the SQLite database DB (made when\n"
    "      missing, with the tables of export-schema.sql), or with --format jsonl as JSON\n"
    "      Lines into the file DB or to standard output (-). --device NAME, --mirror\n"
    "      MIRROR and --raw belong to the IMAGE after them: its device's name (default:\n"
    "      the image file's name), its raw mirror, compared byte for byte, and that IMAGE\n"
    "      is a pull of the raw partition (1 MiB on a device) whose first 232928 bytes\n"
    "      are read. An IMAGE DEVICE.reserve2 of its own (as pulled beside the image\n"
    "      DEVICE) is the mirror of DEVICE's image among the IMAGEs, or, without one,\n"
    "      DEVICE's raw pull. --images-from LIST (a\n"
    "      file, or - for standard input) adds one IMAGE per line, a tab and its MIRROR\n"
    "      after it if it has one. -j JOBS decodes images on JOBS threads (default 1);\n"
    "      the output is the same. A device exported again has its rows replaced. One\n"
    "      transaction; an image that cannot be read is named and left out. Exit 0 when\n"
    "      all were exported, 1 when any was left out, 2 for bad arguments or a database\n"
    "      that cannot be used (nothing changed).\n";

enum {
    kHelpOption,
    kFormatOption,
    kDeviceOption,
    kMirrorOption,
    kJobsOption,
    kListOption,
    kRawOption
};

const std::vector<zucli::Option> kTable = {
    zucli::helpOption(kHelpOption),
    {kFormatOption, "format", 0, "sqlite or jsonl"},
    {kDeviceOption, "device", 0, "a name"},
    {kMirrorOption, "mirror", 0, "a mirror file"},
    {kJobsOption, "jobs", 'j', "a number of threads"},
    {kListOption, "images-from", 0, "a list of images"},
    {kRawOption, "raw", 0, nullptr},
};

// More threads than this only wait for the one writer.
constexpr uint64_t kMaxJobs = 64;

struct ImageArg {
    std::string path;
    std::string device;
    std::optional<std::string> mirror;
    ImageKind kind = ImageKind::kImage;  // --raw: a pull of the raw partition
    bool plain = true;                   // no option of its own
};

// A raw pull named as the README pulls it, DEVICE.reserve2 beside the image DEVICE, so that
// "export DB pulls/*" takes both: the raw pull becomes the mirror of that device's image among
// the operands, or, without one, that device's image itself (its first 232928 bytes).
constexpr char kRawPullSuffix[] = ".reserve2";

void pairRawPulls(std::vector<ImageArg>* images) {
    const std::string_view suffix = kRawPullSuffix;
    std::unordered_map<std::string, size_t> byDevice;
    for (size_t i = 0; i < images->size(); ++i) byDevice.emplace((*images)[i].device, i);
    std::vector<bool> paired(images->size(), false);
    for (size_t i = 0; i < images->size(); ++i) {
        ImageArg& pull = (*images)[i];
        const std::string& device = pull.device;
        if (!pull.plain || device.size() <= suffix.size() ||
            device.compare(device.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        std::string stem = device.substr(0, device.size() - suffix.size());
        auto image = byDevice.find(stem);
        if (image == byDevice.end()) {
            pull.device = std::move(stem);
            pull.kind = ImageKind::kRawPull;
        } else if (!(*images)[image->second].mirror) {
            (*images)[image->second].mirror = pull.path;
            paired[i] = true;
        }
        // An image given its own --mirror keeps it; the raw pull stays a file of its own.
    }
    size_t kept = 0;
    for (size_t i = 0; i < images->size(); ++i) {
        if (paired[i]) continue;
        if (kept != i) (*images)[kept] = std::move((*images)[i]);
        ++kept;
    }
    images->resize(kept);
}

struct ExportArgs {
    bool jsonl = false;
    unsigned jobs = 1;
    std::string output;
    std::vector<ImageArg> images;
    std::vector<std::string> lists;  // --images-from, in order
};

// Prints the error line and returns the exit code, so a caller can report and leave in one
// statement.
int argumentError(std::ostream& err, const std::string& message) {
    err << zucli::usageErrorLine({"zudiagnose", "export"}, message);
    return zucli::kUsageExit;
}

// The last component of a path, with trailing slashes ignored: in "pulled/a.img/" the end is at 11
// and the slash before it at 6, so five characters from 7 give "a.img". An empty path or one of
// slashes alone comes back unchanged.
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
        bool named = false, forImage = false;
        for (const zucli::ParsedOption& option : group.options) {
            if (option.id == kHelpOption) {
                out << "usage:\n" << kUsage;
                return 1;
            }
            if (option.id == kJobsOption) {
                uint64_t jobs = 0;
                if (!android::base::ParseUint(option.value, &jobs, kMaxJobs) || jobs == 0) {
                    return argumentError(err, "-j takes 1 to " + std::to_string(kMaxJobs) +
                                                  " threads, not \"" + option.value + "\"");
                }
                parsed->jobs = static_cast<unsigned>(jobs);
            } else if (option.id == kListOption) {
                parsed->lists.push_back(option.value);
            } else if (option.id == kFormatOption) {
                if (haveOutput) return argumentError(err, "--format goes before DB");
                if (option.value != "sqlite" && option.value != "jsonl") {
                    return argumentError(
                        err, "--format takes sqlite or jsonl, not \"" + option.value + "\"");
                }
                parsed->jsonl = option.value == "jsonl";
            } else if (!haveOutput) {
                return argumentError(err,
                                     "--device, --mirror and --raw go before the IMAGE they name");
            } else if (option.id == kDeviceOption) {
                image.device = toJsonText(option.value);
                named = forImage = true;
            } else if (option.id == kRawOption) {
                image.kind = ImageKind::kRawPull;
                forImage = true;
            } else {
                image.mirror = option.value;
                forImage = true;
            }
        }
        if (!group.hasOperand) {
            if (!forImage) break;
            return argumentError(err, "--device, --mirror and --raw need an IMAGE after them");
        }
        if (!haveOutput) {
            parsed->output = group.operand;
            haveOutput = true;
            continue;
        }
        image.path = group.operand;
        image.plain = !forImage;
        if (!named) image.device = toJsonText(baseName(image.path));
        parsed->images.push_back(image);
    }
    if (!haveOutput) return argumentError(err, "no DB given");
    if (parsed->images.empty() && parsed->lists.empty()) {
        return argumentError(err, "no IMAGE given");
    }
    if (parsed->output == "-" && !parsed->jsonl) {
        return argumentError(err,
                             "a SQLite database cannot go to standard output; "
                             "use --format jsonl for -");
    }
    return 0;
}

// Adds the images of the list |name| ("-": standard input): one per line, a tab and its
// mirror after it; empty lines are skipped. False with |error| when it cannot be read.
bool readList(const std::string& name, std::vector<ImageArg>* images, std::string* error) {
    std::string text;
    bool read = name == "-" ? android::base::ReadFdToString(STDIN_FILENO, &text)
                            : android::base::ReadFileToString(name, &text, true);
    if (!read) {
        *error = "cannot read the list '" + name + "': " + strerror(errno);
        return false;
    }
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        ImageArg image;
        size_t tab = line.find('\t');
        image.path = line.substr(0, tab);
        if (tab != std::string::npos) image.mirror = line.substr(tab + 1);
        image.device = toJsonText(baseName(image.path));
        images->push_back(std::move(image));
    }
    return true;
}

// Two images of one export may not share a device name: the second would replace the first.
bool namesAreUnique(const std::vector<ImageArg>& images, std::string* error) {
    std::unordered_map<std::string_view, const ImageArg*> seen;
    for (const ImageArg& image : images) {
        auto [earlier, added] = seen.emplace(image.device, &image);
        if (added) continue;
        *error = "'" + earlier->second->path + "' and '" + image.path +
                 "' both have the device name \"" + image.device +
                 "\"; give each its own with --device NAME";
        return false;
    }
    return true;
}

// The result is stored as text, not opened, so it goes through toJsonText. When realpath fails,
// the path is kept as it was given.
std::string absolutePath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) return toJsonText(resolved);
    return toJsonText(path);
}

// The absolute path of an image: its folder resolved as realpath(3) does, the name as given.
// The folder of the last image is kept, as a list names many images of one folder and
// resolving costs a system call per component.
std::string imagePath(const std::string& path) {
    thread_local std::string lastFolder, lastResolved;
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.empty() || name == "." || name == "..") return absolutePath(path);
    if (folder != lastFolder) {
        char resolved[PATH_MAX];
        if (realpath(folder.c_str(), resolved) == nullptr) return absolutePath(path);
        lastFolder = folder;
        lastResolved = strcmp(resolved, "/") == 0 ? "" : resolved;
    }
    return toJsonText(lastResolved + "/" + name);
}

// Time 0 gives "1970-01-01T00:00:00Z", 20 characters, well within the buffer. A time that cannot
// be converted or does not fit gives an empty string.
std::string utcText(time_t when) {
    struct tm parts;
    char text[32];
    if (gmtime_r(&when, &parts) == nullptr ||
        strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
        return "";
    }
    return text;
}

// The time of read_at: $SOURCE_DATE_EPOCH when set (so two exports of the same images can be
// byte for byte the same), else the clock's.
time_t exportTime(const ExportClock& clock) {
    const char* fixed = getenv("SOURCE_DATE_EPOCH");
    int64_t seconds = 0;
    if (fixed != nullptr && android::base::ParseInt(fixed, &seconds, int64_t(0))) {
        return static_cast<time_t>(seconds);
    }
    return clock();
}

// One image as a thread made it ready for the writer.
struct DecodedImage {
    bool read = false;
    std::string error;
    uint64_t rowCount = 0;
    ImageRows rows;     // SQLite only
    std::string lines;  // --format jsonl only
};

// Reads one image (and its mirror) into |decoded|: its rows or, for JSON Lines, their lines.
// Each thread keeps its own two image buffers, and for JSON Lines its own rows: a slot is
// filled by whichever thread comes to it, and rows kept in the slot would have each thread
// free the strings of another, which glibc's allocator makes dear (a lock per other arena).
void decodeImage(const ImageArg& arg, const std::string& readAt, bool jsonl,
                 DecodedImage* decoded) {
    thread_local std::unique_ptr<android::DiagImage> image, mirror;
    if (!image) image = std::make_unique<android::DiagImage>();
    decoded->error.clear();
    decoded->lines.clear();
    decoded->read = loadImage(arg.path, Links::kFollow, image.get(), &decoded->error, arg.kind);
    if (!decoded->read) return;
    ImageOrigin origin;
    origin.device = arg.device;
    origin.source = imagePath(arg.path);
    origin.readAt = readAt;
    if (arg.mirror) {
        if (!mirror) mirror = std::make_unique<android::DiagImage>();
        size_t size = 0;
        decoded->read =
            loadMirror(*arg.mirror, Links::kFollow, mirror.get(), &size, &decoded->error);
        if (!decoded->read) return;
        origin.mirror = imagePath(*arg.mirror);
        origin.mirrorAgrees =
            size == android::kImageSize && memcmp(image.get(), mirror.get(), size) == 0;
    }
    thread_local ImageRows linesRows;
    ImageRows* rows = jsonl ? &linesRows : &decoded->rows;
    fillRowsOfImage(*image, origin, rows);
    decoded->rowCount = 1 + rows->records.size() + rows->occurrences.size();
    if (jsonl) appendJsonLines(*rows, &decoded->lines);
}

// Where the rows go: the database, or the lines to a file or to standard output.
class ExportSink {
public:
    ExportSink(const ExportArgs& args, std::ostream& out) : mArgs(args), mOut(out) {}

    bool open(std::string* error) {
        if (!mArgs.jsonl) {
            return mDatabase.open(mArgs.output, ExportDatabase::Access::kWrite, error);
        }
        if (mArgs.output == "-") return true;
        return mFile.open(mArgs.output, error);
    }
    bool put(const DecodedImage& image, std::string* error) {
        if (!mArgs.jsonl) return mDatabase.putImage(image.rows, error);
        if (mArgs.output != "-") return mFile.write(image.lines, error);
        return bool(mOut.write(image.lines.data(), std::streamsize(image.lines.size())));
    }
    // False when the output itself failed (standard output, the file or the database).
    bool finish(std::string* error) {
        if (!mArgs.jsonl) return mDatabase.commit(error);
        if (mArgs.output != "-") return mFile.commit(error);
        return bool(mOut << std::flush);
    }
    // Whether the closing line must keep off standard output.
    bool writesStandardOutput() const {
        return mArgs.jsonl && (mArgs.output == "-" || mFile.isStandardOutput());
    }

private:
    const ExportArgs& mArgs;
    std::ostream& mOut;
    ExportDatabase mDatabase;
    OutputFile mFile;
};

}  // namespace

int runExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const ExportClock& clock) {
    ExportArgs parsed;
    if (int result = parseExport(args, &parsed, out, err)) return result == 1 ? 0 : result;
    std::string error;
    for (const std::string& list : parsed.lists) {
        if (!readList(list, &parsed.images, &error)) return argumentError(err, error);
    }
    pairRawPulls(&parsed.images);
    if (!namesAreUnique(parsed.images, &error)) return argumentError(err, error);

    ExportSink sink(parsed, out);
    if (!sink.open(&error)) {
        err << "zudiagnose: export: " << error << "; nothing was changed\n";
        return 2;
    }
    // One time for the whole export, so its output does not depend on how fast it ran.
    const std::string readAt = utcText(exportTime(clock));
    ExportProgress progress(parsed.images.size(), isatty(STDERR_FILENO) == 1 ? stderr : nullptr);
    size_t exported = 0;
    uint64_t rows = 0;
    bool sinkFailed = false;
    runInOrder<DecodedImage>(
        parsed.images.size(), parsed.jobs,
        [&](size_t i, DecodedImage* decoded) {
            decodeImage(parsed.images[i], readAt, parsed.jsonl, decoded);
        },
        [&](size_t i, DecodedImage* decoded) {
            std::string why = decoded->error;
            bool done = decoded->read && sink.put(*decoded, &why);
            if (!done) {
                // A JSON Lines output that fails a write fails the whole export.
                if (decoded->read && parsed.jsonl) {
                    error = why;
                    sinkFailed = true;
                    return false;
                }
                err << "zudiagnose: export: " << why << "; not exported\n";
            } else {
                ++exported;
                rows += decoded->rowCount;
            }
            progress.update(i + 1, rows);
            return true;
        });
    progress.finish();
    if (sinkFailed || !sink.finish(&error)) {
        if (parsed.output == "-") error = "cannot write to standard output";
        err << "zudiagnose: export: " << error << "; nothing was exported\n";
        return 2;
    }
    std::ostream& summary = sink.writesStandardOutput() ? err : out;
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
