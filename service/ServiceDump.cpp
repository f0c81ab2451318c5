// dumpsys zudiagnose: the service's state as text (ServiceState.cpp), its records as
// zudiagnose dump shows them, or the diagnose file's bytes, written to the caller's descriptor.
//
// Only a caller holding android.permission.DUMP is answered, as in every native service. One
// dump runs at a time: another is refused at once, so dumps whose callers read nothing hold
// one binder thread at most, and that one for at most the write limit; the others stay free for
// reports. No dump holds mLock while it reads the files or writes.

#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>
#include <android-base/stringprintf.h>
#include <binder/IPCThreadState.h>
#include <binder/PermissionCache.h>
#include <errno.h>
#include <log/log.h>
#include <string.h>
#include <utils/String8.h>

#include <atomic>
#include <sstream>

#include "image/ImageTable.h"
#include "service/BoundedWrite.h"
#include "service/DiagnoseFileRead.h"

namespace android {

namespace {

using base::StringPrintf;

constexpr char kDumpHelp[] =
    "usage: dumpsys zudiagnose [-h | --records | --image]\n"
    "  (none)      the feature switch, the queue, the diagnose file and whether its mirror\n"
    "              agrees, the records that hold counts, the last capture request per type,\n"
    "              the modem capture and the hosting process\n"
    "  -h, --help  this text\n"
    "  --records   every record that holds data, as zudiagnose dump shows it\n"
    "  --image     the diagnose file's 232928 bytes as they are, for zudiagnose dump and\n"
    "              export: adb exec-out dumpsys zudiagnose --image > pull.img\n"
    "  Other words are named and ignored. The caller needs android.permission.DUMP.\n";

enum class DumpKind { kState, kHelp, kRecords, kImage };

// What the arguments ask for; |notes| names the words ignored. False with |notes| the refusal
// when --image is not alone (its bytes must not mix with text).
bool parseDumpArgs(const Vector<String16>& args, DumpKind* kind, std::string* notes) {
    *kind = DumpKind::kState;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = String8(args[i]).string();
        if (arg == "-h" || arg == "--help") {
            *kind = DumpKind::kHelp;
            return true;
        }
        if (arg == "--image") {
            if (args.size() != 1) {
                *notes = "dumpsys zudiagnose: --image takes no other argument\n";
                return false;
            }
            *kind = DumpKind::kImage;
        } else if (arg == "--records") {
            *kind = DumpKind::kRecords;
        } else {
            *notes += "unknown argument '" + arg + "' (ignored)\n";
        }
    }
    return true;
}

// The records as zudiagnose dump shows them, or what kept the file from being read.
std::string recordsText(const DiagnoseFileRead& file, status_t* status) {
    if (!file.error.empty() || file.head.length != kImageSize) {
        *status = NOT_ENOUGH_DATA;
        return "dumpsys zudiagnose: " +
               (file.error.empty()
                    ? "'" + file.path + "' is not the 232928 bytes of a diagnose image"
                    : file.error) +
               "\n";
    }
    std::ostringstream out;
    out << "image: " << file.path << "\n";
    zudiagnose::printTable(out, *file.image, false, std::nullopt);
    return out.str();
}

// The diagnose file's bytes; the refusal as text when they are not a whole image.
std::string imageBytes(const DiagnoseFileRead& file, status_t* status) {
    if (!file.error.empty() || file.head.length != kImageSize) return recordsText(file, status);
    return std::string(reinterpret_cast<const char*>(file.image.get()), kImageSize);
}

// A refusal is written only as far as the caller's descriptor takes it at once.
void writeRefusal(int fd, const std::string& text) {
    size_t written = 0;
    writeWithin(fd, text, std::chrono::milliseconds(0), &written);
}

// Marks the one dump that runs (|running| set); released when it ends.
class DumpSlot {
public:
    explicit DumpSlot(std::atomic<bool>& running) : mRunning(running) {
        mTaken = !mRunning.exchange(true);
    }
    ~DumpSlot() {
        if (mTaken) mRunning.store(false);
    }
    bool taken() const { return mTaken; }

private:
    std::atomic<bool>& mRunning;
    bool mTaken = false;
};

}  // namespace

status_t ZuDiagnoseService::dump(int fd, const Vector<String16>& args) {
    int32_t pid = 0, uid = 0;
    if (!PermissionCache::checkCallingPermission(String16("android.permission.DUMP"), &pid, &uid)) {
        ALOGW("%s: refused to pid %d, uid %d: no android.permission.DUMP", "dump", pid, uid);
        writeRefusal(fd, StringPrintf("Permission Denial: can't dump zudiagnose from pid=%d, "
                                      "uid=%d without android.permission.DUMP\n",
                                      pid, uid));
        return PERMISSION_DENIED;
    }
    DumpKind kind;
    std::string text;
    if (!parseDumpArgs(args, &kind, &text)) {
        writeRefusal(fd, text);
        return BAD_VALUE;
    }
    DumpSlot slot(mDumpRunning);
    if (!slot.taken()) {
        ALOGW("%s: refused to pid %d, uid %d: another dump is running", "dump", pid, uid);
        writeRefusal(fd, "dumpsys zudiagnose: another dump is running; try again when it ends\n");
        return -EBUSY;
    }
    status_t status = NO_ERROR;
    if (kind == DumpKind::kHelp) {
        text = kDumpHelp;
    } else if (kind == DumpKind::kState) {
        text += dumpText();
    } else {
        DiagnoseFileRead file = readDiagnoseFile(mDiagFilePath);
        text += kind == DumpKind::kImage ? imageBytes(file, &status) : recordsText(file, &status);
    }
    size_t written = 0;
    const long long limit = kDumpWriteLimitMs;
    if (!writeWithin(fd, text, std::chrono::milliseconds(limit), &written)) {
        ALOGW("%s: %zu of %zu bytes written to the caller: %s", "dump", written, text.size(),
              errno == ETIMEDOUT ? StringPrintf("it read nothing for %lld ms", limit).c_str()
                                 : strerror(errno));
    }
    return status;
}

}  // namespace android
