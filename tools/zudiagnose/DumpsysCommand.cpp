/*
 * Fetches the running service's dump over binder and copies it to standard output through a pipe.
 * A second thread drains the read end while the calling thread waits in the dump call. The copier
 * stops only at end of file or on an error, so the write end has to be closed before the join.
 */
#include "DumpsysCommand.h"

#include <android-base/unique_fd.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <utils/String8.h>
#include <zuhost/DeviceRoot.h>

#include <thread>

namespace zudiagnose {

namespace {

constexpr const char* kServiceName = "zudiagnose";
// The service gives up on a reader after 10 s; this leaves room for its answer.
constexpr int kCallLimitMs = 15000;

constexpr char kUsage[] =
    "  zudiagnose [--root DIR] dumpsys [ARGS...]\n"
    "      the running service's state, as dumpsys zudiagnose shows it: the feature switch,\n"
    "      the queue, the diagnose file and whether its mirror agrees, the records that hold\n"
    "      counts, the last capture per type, the modem capture and the daemon (pid, binder\n"
    "      threads, uptime); ARGS go to the service: --records (the records as dump shows\n"
    "      them), --image (the diagnose file's 232928 bytes, for dump and export: dumpsys\n"
    "      --image > pull.img), -h (the service's own usage); --help: this text. The daemon\n"
    "      answers root, the system user and the shell user only, and one dump at a time\n";

// Copies |from| to standard output until its end.
void copyOut(int from) {
    char chunk[4096];
    for (;;) {
        ssize_t n = read(from, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        // End of file and a failed read both end the copy without a message; the exit status comes
        // from the dump call alone.
        if (n <= 0) return;
        // A write may take less than it was given: if 1000 of 4096 bytes go out, the next round
        // starts at chunk + 1000 with 3096 left.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(STDOUT_FILENO, chunk + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return;
            done += w;
        }
    }
}

}  // namespace

const char* dumpsysUsage() { return kUsage; }

int dumpsysCommand(const std::vector<std::string>& args) {
    // Only the first word is looked at, so "--records --help" goes to the service whole.
    if (!args.empty() && args[0] == "--help") {
        printf("usage:\n%s", kUsage);
        return 0;
    }
    // The error text for TIMED_OUT below spells this limit out as 15 s, so the two change
    // together.
    android::ProcessState::self()->setCallTimeout(kCallLimitMs);
    android::sp<android::IBinder> binder =
        android::defaultServiceManager()->checkService(android::String16(kServiceName));
    if (binder == nullptr) {
        fprintf(stderr, "zudiagnose: no daemon serves \"%s\" at %s/dev/socket/%s: %s\n",
                kServiceName, android::deviceRoot().c_str(), kServiceName,
                errno == EAGAIN ? "it did not answer in time" : strerror(errno));
        return 2;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        fprintf(stderr, "zudiagnose: dumpsys: pipe failed: %s\n", strerror(errno));
        return 2;
    }
    // From here both ends close on every return. readEnd must stay open until the join, as the
    // thread holds only its number.
    android::base::unique_fd readEnd(ends[0]), writeEnd(ends[1]);
    // Read while the service writes: its dump may be longer than the pipe holds.
    std::thread reader(copyOut, readEnd.get());
    android::Vector<android::String16> serviceArgs;
    for (const std::string& arg : args) serviceArgs.add(android::String16(arg.c_str()));
    android::status_t status = binder->dump(writeEnd.get(), serviceArgs);
    // The service closed its copy when it was done; with ours closed the reader sees the end.
    writeEnd.reset();
    // Joined before the status is looked at: whatever arrived before a failed call is still
    // printed, and destroying a thread not yet joined would terminate the program.
    reader.join();
    fflush(stdout);
    if (status != android::NO_ERROR) {
        fprintf(stderr, "zudiagnose: dumpsys: the call failed: %s (status %d)\n",
                status == android::TIMED_OUT ? "the daemon did not answer within 15 s"
                                             : strerror(-status),
                status);
        return 2;
    }
    return 0;
}

}  // namespace zudiagnose
