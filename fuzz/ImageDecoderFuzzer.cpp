// The decoder behind zudiagnose dump and verify: an image and its mirror made from the input,
// decoded as a table, with --history, as JSON, for one type, and verified against the mirror.
//
// Input: a byte of choices, a 32-bit offset, then bytes laid into a zero image at that offset
// (wrapping), so a small input can reach any field. The mirror is the image with its bytes
// from a second offset on replaced by the input's last bytes, or cut short.

#include <IssueStorageItem.h>
#include <stdint.h>

#include <sstream>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "FuzzRoot.h"
#include "ImageCommands.h"
#include "ImageInvariants.h"

namespace {

std::string layOut(const std::string& bytes, uint32_t offset) {
    std::string image(android::kImageSize, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) image[(offset + i) % image.size()] = bytes[i];
    return image;
}

void run(int (*command)(const std::vector<std::string>&, std::ostream&, std::ostream&),
         const std::vector<std::string>& args, int worst) {
    std::ostringstream out, err;
    int code = command(args, out, err);
    if (code < 0 || code > worst) zufuzz::finding("exit code " + std::to_string(code));
    if (code == 2 && err.str().empty()) zufuzz::finding("an error without its line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = zufuzz::fuzzRoot("image_decoder");
    const std::string imagePath = root + "/image";
    const std::string mirrorPath = root + "/mirror";

    zufuzz::FuzzInput input(data, size);
    uint8_t choices = input.byte();
    uint32_t offset = input.number<uint32_t>();
    uint32_t mirrorOffset = input.number<uint32_t>();
    std::string bytes = input.rest();
    std::string image = layOut(bytes, offset);
    std::string mirror = image;
    size_t tail = bytes.size() < 64 ? bytes.size() : 64;
    for (size_t i = 0; i < tail; ++i) {
        mirror[(mirrorOffset + i) % mirror.size()] = bytes[bytes.size() - tail + i];
    }
    if (choices & 0x01) mirror.resize(mirrorOffset % mirror.size());
    // Now and then an image of the wrong length, which both commands refuse.
    if ((choices & 0x06) == 0x06) image.resize(image.size() + (choices & 0x08 ? 1 : -1));
    zufuzz::writeWholeFile(imagePath, image);
    zufuzz::writeWholeFile(mirrorPath, mirror);

    std::string type = std::to_string(static_cast<int32_t>(mirrorOffset));
    std::string knownType = std::to_string(1 + mirrorOffset % android::kMaxIssueType);
    run(zudiagnose::runDump, {imagePath}, 2);
    run(zudiagnose::runDump, {"--history", imagePath}, 2);
    run(zudiagnose::runDump, {"--json", imagePath}, 2);
    run(zudiagnose::runDump, {"--history", "--type", knownType, imagePath}, 2);
    run(zudiagnose::runDump, {"--json", "--type", type, imagePath}, 2);
    run(zudiagnose::runVerify, {imagePath, mirrorPath}, 2);

    // The invariants of the image as laid out, whatever its length on disk.
    android::DiagImage decoded;
    std::string full = layOut(bytes, offset);
    memcpy(&decoded, full.data(), sizeof(decoded));
    zudiagnose::checkInvariants(decoded);
    return 0;
}
