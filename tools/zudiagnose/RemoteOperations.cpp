/*
 * Turns a command line into one call to the diagnose daemon and its status into an exit code. A
 * static table describes the operations, and usage lines, help, argument checks and the call
 * itself are all driven by it, so an operation is added or changed in its table entry. A run looks
 * the name up, answers a request for help, checks and parses the words, and only then connects,
 * reads the state the hint needs, calls and reports. Standard output carries only help or the
 * status number; errors and hints go to standard error.
 */
#include "RemoteOperations.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <zudiagnose/IZuDiagnoseServer.h>

#include <functional>

#include "DecimalArg.h"
#include "OperationHints.h"
#include "ServiceConnection.h"
#include "cli/CommandLine.h"

namespace zudiagnose {

namespace {

using android::IZuDiagnoseServer;
using android::sp;

// Every operation answers at once on a device; a daemon that is stopped or wedged must not
// hang its caller.
constexpr std::chrono::milliseconds kCallLimit(10000);

// Argument kinds: 'i' a signed 32-bit decimal, 's' any text. |help| says what the operation
// does, what it changes and where its result goes; |argHelp| what each argument means.
struct Operation {
    // Matched exactly against the command word, and also handed to connectToService and
    // operationHint.
    const char* name;
    // One letter per argument in command-line order; its length is the argument count that usageOf
    // and the count check rely on.
    const char* kinds;
    // Parallel to kinds: entry i names the argument of letter i. Entries past the end of kinds
    // stay null and are not read.
    const char* argNames[3];
    // ints holds the 'i' arguments packed in their order, not by position on the command line;
    // text is the 's' argument, or null when kinds has none. The result is the status that
    // runRemoteOperation interprets.
    std::function<int32_t(IZuDiagnoseServer&, const int32_t* ints, const char* text)> call;
    const char* help;
    const char* shared;   // a paragraph several operations share; may be null
    const char* argHelp;  // without TYPE's line when TYPE means what kTypeHelp says
};

constexpr char kTypeHelp[] =
    "  TYPE   the issue type, a signed 32-bit decimal; types 1 to 150 have a record\n";
constexpr char kStatusHelp[] =
    "Prints the status on standard output; exit 0 for 0, 1 for -1, 2 when the call could\n"
    "not be made. After a 0 one hint on standard error (unless zudiagnose -q).\n";
// Shared by the operations that change a type's record, which differ only in how they treat the
// totals and the description.
constexpr char kReportHelp[] =
    "The service queues the report and answers 0 at once; its worker then rewrites the\n"
    "type's record in the diagnose file R/mnt/vendor/persist/ZuDiagnose/zudiagnosedata and\n"
    "the same bytes in the raw partition R/dev/block/bootdevice/by-name/reserve2. A type\n"
    "outside 1 to 150 is queued too and then stored nowhere. See the record with\n"
    "'zudiagnose dump --type TYPE'.\n";

// Table order is the order of the usage lines. An entry may have at most two 'i' and one 's':
// runRemoteOperation parses into an array of two integers, and a second text would overwrite the
// first.
const Operation kOperations[] = {
    {"addIssueCount",
     "ii",
     {"TYPE", "COUNT"},
     [](IZuDiagnoseServer& s, const int32_t* i, const char*) {
         return s.addIssueCount(i[0], i[1]);
     },
     "Adds COUNT to the type's totals (in all and in this software version) and puts the\n"
     "time and an empty description in front of its ten-slot history.\n",
     kReportHelp,
     "  COUNT  added to the totals, a signed 32-bit decimal (may be 0 or negative)\n"},
    {"setIssueNumber",
     "ii",
     {"TYPE", "COUNT"},
     [](IZuDiagnoseServer& s, const int32_t* i, const char*) {
         return s.setIssueNumber(i[0], i[1]);
     },
     "Sets the type's totals to COUNT and puts the time and an empty description in front\n"
     "of its ten-slot history.\n",
     kReportHelp,
     "  COUNT  the new total, a signed 32-bit decimal\n"},
    {"writeDiagData",
     "is",
     {"TYPE", "DESC"},
     [](IZuDiagnoseServer& s, const int32_t* i, const char* t) { return s.writeDiagData(i[0], t); },
     "Reports one occurrence: adds 1 to the type's totals and puts the time and DESC in\n"
     "front of its ten-slot history.\n",
     kReportHelp,
     "  DESC   the description, any text; cut to 127 bytes\n"},
    {"setDiagData",
     "isi",
     {"TYPE", "DESC", "COUNT"},
     [](IZuDiagnoseServer& s, const int32_t* i, const char* t) {
         // COUNT is the third word but the second integer, hence i[1]: for "7 disk 3" the call
         // gets 7, "disk", 3.
         return s.setDiagData(i[0], t, i[1]);
     },
     "Sets the type's totals to COUNT and puts the time and DESC in front of its\n"
     "ten-slot history.\n",
     kReportHelp,
     "  DESC   the description, any text; cut to 127 bytes\n"
     "  COUNT  the new total, a signed 32-bit decimal\n"},
    {"saveDiagLog",
     "i",
     {"TYPE"},
     [](IZuDiagnoseServer& s, const int32_t* i, const char*) { return s.saveDiagLog(i[0]); },
     "Captures the Android logs: a child of the daemon writes logcat's main, events, radio\n"
     "and kernel buffers to R/data/zudiagnose/TYPE/android_log, event_log, radio_log and\n"
     "kernel_log, keeping ten older generations of each (.1 newest to .10). Answers 0 at\n"
     "once, also when the same type was asked for within the last minute (then nothing is\n"
     "captured); -1 when /data has less than 4 GiB free or the capture could not start.\n"
     "'zudiagnose logcat -d -s ZuDiagnoseService' says which.\n",
     nullptr,
     "  TYPE   the issue type, any signed 32-bit decimal: names the folder\n"},
    {"saveQxdmLog",
     "is",
     {"TYPE", "MASK"},
     [](IZuDiagnoseServer& s, const int32_t* i, const char* t) { return s.saveQxdmLog(i[0], t); },
     "Captures the modem's diagnostic (QXDM) log for 30 seconds: sets the logger's settings\n"
     "and \"persist.sys.qxdm\" to \"yes\", starts the modem logger (ctl.start\n"
     "diag_mdlog_system_start, served by 'zudiagnose-device run'), and 30 s later stops it\n"
     "and has the log copied to R/sdcard/oem_log/diag_logs and on to\n"
     "R/sdcard/zudiagnose/qxdm_logs/TYPE, then sets \"persist.sys.qxdm\" to \"no\".\n"
     "Answers 0 at once, also when refused for frequency (the same type within a minute) or\n"
     "while a capture is marked running (\"persist.sys.qxdm\" is \"yes\"); -1 when /data has\n"
     "less than 4 GiB free.\n",
     nullptr,
     "  TYPE   the issue type, any signed 32-bit decimal: names the copy's folder\n"
     "  MASK   the logger's diagnostic mask, any text: written unchanged to\n"
     "         \"vendor.zudiagnose.qxdm.mask\" for the modem logger (the simulator records\n"
     "         it in the session's mdlog_settings.txt); may be empty\n"},
    {"readDiagData",
     "i",
     {"TYPE"},
     [](IZuDiagnoseServer& s, const int32_t* i, const char*) { return s.readDiagData(i[0]); },
     "Writes the stored record of TYPE and the file's two software versions to the system\n"
     "log (R/dev/log/main), from a child of the daemon; changes nothing. Answers 0 at once,\n"
     "-1 when the child could not start. See it with\n"
     "'zudiagnose logcat -d -s ZuDiagnoseService'.\n",
     nullptr,
     ""},
};

// Returns a pointer into the static table, which stays valid for the whole run, or null for an
// unknown name.
const Operation* findOperation(const std::string& name) {
    for (const Operation& op : kOperations) {
        if (name == op.name) return &op;
    }
    return nullptr;
}

std::string usageOf(const Operation& op) {
    std::string usage = std::string(programSynopsis()) + " " + op.name;
    // For kinds "isi" this appends " TYPE DESC COUNT" to the program and operation names.
    for (size_t i = 0; op.kinds[i] != '\0'; ++i) usage += std::string(" ") + op.argNames[i];
    return usage;
}

// Words for a status that is neither 0, -1 nor TIMED_OUT; the caller deals with those itself. The
// number is printed beside the text, so the default case loses no detail.
const char* transportErrorName(int32_t status) {
    switch (status) {
        case android::DEAD_OBJECT:
            return "the daemon went away";
        case android::FAILED_TRANSACTION:
            return "the message is too large";
        default:
            return "refused by the daemon";
    }
}

}  // namespace

bool isRemoteOperation(const std::string& name) { return findOperation(name) != nullptr; }

const char* remoteOperationsUsage() {
    // Built on the first call and kept in a static, so the returned pointer stays valid after the
    // function ends.
    static const std::string usage = [] {
        std::string lines;
        for (const Operation& op : kOperations) lines += "  " + usageOf(op) + "\n";
        return lines;
    }();
    return usage.c_str();
}

int runRemoteOperation(const std::string& name, const std::vector<std::string>& args, bool hints) {
    return runRemoteOperation(name, args, kCallLimit, hints);
}

int runRemoteOperation(const std::string& name, const std::vector<std::string>& args,
                       std::chrono::milliseconds callLimit, bool hints) {
    // The name must be one that isRemoteOperation accepts, because the lookup result is
    // dereferenced without a check.
    const Operation& op = *findOperation(name);
    // The words are all arguments (a TYPE may be "-1", a DESC anything): only a first word of
    // --help or -h, which no TYPE is, asks for help.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        // An argHelp that begins with its own TYPE line replaces the general one. For
        // addIssueCount it begins with "  COUNT", so kTypeHelp is printed first; for readDiagData
        // it is empty, so kTypeHelp stands alone.
        const bool ownType = strncmp(op.argHelp, "  TYPE", 6) == 0;
        printf("usage: %s\n%s%s%s%s%s", usageOf(op).c_str(), op.help,
               op.shared != nullptr ? op.shared : "", ownType ? "" : kTypeHelp, op.argHelp,
               kStatusHelp);
        // Help ends here, before the argument count is checked or a connection made, so it works
        // with no daemon running.
        return 0;
    }
    zucli::CommandName who("zudiagnose", op.name);
    size_t expected = strlen(op.kinds);
    // The count must match exactly. This also keeps args[i] in range in the parsing loop below,
    // which runs to expected.
    if (args.size() != expected) {
        std::string names;
        for (size_t i = 0; i < expected; ++i) names += std::string(" ") + op.argNames[i];
        return zucli::usageError(who, "takes " + std::to_string(expected) + " argument" +
                                          (expected == 1 ? "," : "s,") + names);
    }
    // The second integer stays 0 for operations with a single 'i', and text stays null without an
    // 's'; the lambdas of those operations do not read them.
    int32_t ints[2] = {0, 0};
    size_t intCount = 0;
    const char* text = nullptr;
    for (size_t i = 0; i < expected; ++i) {
        // Text is taken as it stands, even when empty. The pointer refers into args, which
        // outlives the call.
        if (op.kinds[i] == 's') {
            text = args[i].c_str();
        } else if (!parseInt32(args[i].c_str(), &ints[intCount++])) {
            return zucli::usageError(who, std::string(op.argNames[i]) +
                                              " must be a signed 32-bit decimal, not \"" + args[i] +
                                              "\"");
        }
    }

    // Reached only with well-formed arguments, so a mistyped command never contacts the daemon.
    // The limit covers connecting as well as the answer.
    sp<android::IBinder> binder = connectToService(op.name, callLimit);
    if (binder == nullptr) return 2;
    // Before the call, which may change what the hint reads (a capture marked running).
    const HintState state = readHintState();
    sp<IZuDiagnoseServer> service = IZuDiagnoseServer::asInterface(binder);
    int32_t status = op.call(*service, ints, text);
    // Told apart from the other transport errors because its message names the limit that ran out.
    if (status == android::TIMED_OUT) {
        fprintf(stderr,
                "zudiagnose: %s: the call failed: the daemon did not answer within %s (status "
                "%d)\n",
                op.name, callLimitText(callLimit).c_str(), status);
        return 2;
    }
    // Only 0 and -1 count as the operation's own answer. Any other value means the call itself
    // failed: it exits with 2 and prints no number on standard output.
    if (status != 0 && status != -1) {
        fprintf(stderr, "zudiagnose: %s: the call failed: %s (status %d)\n", op.name,
                transportErrorName(status), status);
        return 2;
    }
    printf("%d\n", status);
    if (hints && status == 0) {
        // The status may still sit in stdout's buffer when output goes to a pipe or file; flushing
        // keeps it ahead of the hint where both streams end up in the same place.
        fflush(stdout);
        fputs(operationHint(op.name, ints[0], state, hintRoot()).c_str(), stderr);
    }
    return status == 0 ? 0 : 1;
}

}  // namespace zudiagnose
