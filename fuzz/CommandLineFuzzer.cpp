// The command-line parsers of the tools: the strict decimals of zudiagnose and zudiagnosed, the
// host logcat's options, the options of zudiagnose-device run, and the argument handling of the
// zudiagnose commands (dump, verify, the seven operations, getprop, setprop) on a temporary
// root where no daemon runs. The daemon's own option loop is static in its main.cpp; its value
// parser, parseDecimal, is fuzzed here.
//
// Input: one byte naming the parser, then the words, split at NUL bytes.

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <zuhost/DecimalText.h>

#include <sstream>
#include <string>
#include <vector>

#include "ControlQueue.h"
#include "DecimalArg.h"
#include "FuzzInput.h"
#include "FuzzRoot.h"
#include "ImageCommands.h"
#include "LogcatOptions.h"
#include "PropertyCommands.h"
#include "RemoteOperations.h"
#include "run/RunOptions.h"

namespace {

// Runs |command| with standard output and error on /dev/null; its exit code.
template <typename Command>
int quietly(Command command) {
    static int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    fflush(stdout);
    fflush(stderr);
    int out = dup(STDOUT_FILENO), err = dup(STDERR_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    int code = command();
    fflush(stdout);
    fflush(stderr);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(out);
    close(err);
    return code;
}

void checkCode(const char* what, int code, int worst) {
    if (code < 0 || code > worst) {
        zufuzz::finding(std::string(what) + " exited " + std::to_string(code));
    }
}

void decimals(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        int32_t value = 0;
        bool strict = zudiagnose::parseInt32(word.c_str(), &value);
        size_t digits = word.empty() || (word[0] != '+' && word[0] != '-') ? 0 : 1;
        bool plain = word.size() > digits &&
                     word.find_first_not_of("0123456789", digits) == std::string::npos;
        if (strict && (!plain || strtoll(word.c_str(), nullptr, 10) != value)) {
            zufuzz::finding("parseInt32(\"" + word + "\") gave " + std::to_string(value));
        }
        size_t threads = 0;
        if (android::parseDecimal(word.c_str(), &threads, size_t{1}, size_t{256}) &&
            (threads < 1 || threads > 256)) {
            zufuzz::finding("a thread count of " + std::to_string(threads));
        }
        int64_t wide = 0;
        android::parseDecimal(word.c_str(), &wide);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zufuzz::fuzzRoot("command_line");
    zufuzz::FuzzInput input(data, size);
    uint8_t parser = input.byte();
    std::vector<std::string> words = input.words();
    std::string error;
    switch (parser % 8) {
        case 0:
            decimals(words);
            break;
        case 1: {
            android::logcat::LogcatOptions options;
            bool parsed = android::logcat::parseLogcatOptions(words, &options, &error);
            if (!parsed && error.empty()) zufuzz::finding("logcat options refused silently");
            break;
        }
        case 2: {
            auto options = zudevice::parseRunOptions(words, &error);
            if (!options && error.empty()) zufuzz::finding("run options refused silently");
            break;
        }
        case 3: {
            std::ostringstream out, err;
            checkCode("dump", zudiagnose::runDump(words, out, err), 2);
            break;
        }
        case 4: {
            std::ostringstream out, err;
            checkCode("verify", zudiagnose::runVerify(words, out, err), 2);
            break;
        }
        case 5: {
            if (words.empty()) break;
            std::string name = words[0];
            if (!zudiagnose::isRemoteOperation(name)) break;
            std::vector<std::string> args(words.begin() + 1, words.end());
            checkCode(name.c_str(),
                      quietly([&] { return zudiagnose::runRemoteOperation(name, args); }), 2);
            break;
        }
        case 6:
            checkCode("getprop", quietly([&] { return zudiagnose::getpropCommand(words); }), 2);
            break;
        case 7:
            checkCode("setprop", quietly([&] { return zudiagnose::setpropCommand(words); }), 2);
            android::hostprops::dropControlRequests();
            break;
    }
    return 0;
}
