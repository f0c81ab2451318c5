// The remote report as a user meets it: a real zudiagnosed on a provisioned tmpfs root, called
// from this process through the proxy, against two floors measured in the same run, the three
// interleaved round by round:
// - a bare SOCK_SEQPACKET ping-pong with another process, of the same message sizes;
// - what one remote report demands: that ping-pong, plus one write(2) of a log line of the
//   report's length to a file and one eventfd write in the answering process.
// Rounds of 1,000 calls of each kind, 7 rounds, the median ratio reported with the daemon's CPU
// time per call. And calls per second from 4 and 16 client threads, each slice followed by
// the floor of a report's lock hold measured bare (ReportFloor: what the service makes
// every report do under mLock, so reports can go no faster than one per hold); after each
// slice, the time the daemon's worker needs to store what was left queued. At the end every
// record written must hold exactly the number of reports sent to it. $ZUDIAGNOSED names another
// daemon program to measure (an installed one); the build's is the default.

#include <IssueStorageItem.h>
#include <ZuDiagnoseService.h>
#include <android-base/unique_fd.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/LogStoreLine.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "BenchSupport.h"

namespace {

using namespace android;
using std::chrono::steady_clock;

const char kDesc[] = "0123456789abcdef0123456789abcdef";  // 32 bytes
constexpr int32_t kOneClientType = 100;
// Rounds long enough that the floors and the real calls see the same CPUs, and enough of
// them that their median holds from run to run.
constexpr int kRoundCalls = 1000;  // calls of each kind per round
constexpr int kRounds = 7;
constexpr int64_t kStretch = kQueueBound / 2;
constexpr auto kSlice = std::chrono::milliseconds(250);  // thousands of calls
constexpr int kFloorReports = 20000;
constexpr int kDaemonThreads = 16;  // as many as the most clients, so no client waits for one
constexpr double kDrainGoalSeconds = 0.2;
constexpr std::chrono::microseconds kDrainPoll(50);

double secondsOf(steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// The sizes on the wire of one writeDiagData request and its reply.
size_t requestSize() {
    Parcel data;
    data.writeInterfaceToken(IZuDiagnoseServer::descriptor);
    data.writeInt32(kOneClientType);
    data.writeCString(kDesc);
    return 8 + data.dataSize();  // the code and flags words, then the parcel
}
size_t replySize() { return 4 + 8; }  // the status word, then one int32 value

// The line the daemon's log store gets for one report, for the floor to write as long a one.
std::string reportLogLine() {
    char message[256];
    snprintf(message, sizeof(message), "%s: type = %d, issue_desc = %s, time_now = %s",
             "writeDiagData", kOneClientType, kDesc, "2026-12-23 10:00:00");
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char line[512];
    size_t length = formatStoreLine(line, sizeof(line), now, 123456, 123457, 1000, 4,
                                    "ZuDiagnoseService", message);
    return std::string(line, length);
}

// A process answering ping-pongs, one thread per connection: kBare ones echo the reply at once,
// kDemanded ones first write the log line to a file and write an eventfd, as a report must.
class EchoServer {
public:
    enum Kind { kBare, kDemanded };

    explicit EchoServer(const std::vector<Kind>& kinds) {
        std::vector<int> childEnds;
        for (size_t i = 0; i < kinds.size(); ++i) {
            int fds[2];
            if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) < 0) abort();
            mClientFds.push_back(fds[0]);
            childEnds.push_back(fds[1]);
        }
        std::string logPath = devicePath("/data/floor.log");
        std::string line = reportLogLine();
        mPid = fork();
        if (mPid == 0) {
            for (int fd : mClientFds) close(fd);
            serve(kinds, childEnds, logPath, line);
            _exit(0);
        }
        for (int fd : childEnds) close(fd);
    }
    ~EchoServer() {
        for (int fd : mClientFds) close(fd);
        int status;
        while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    int fd(size_t i) const { return mClientFds[i]; }

private:
    static void serve(const std::vector<Kind>& kinds, const std::vector<int>& fds,
                      const std::string& logPath, const std::string& line) {
        const size_t request = requestSize();
        const size_t reply = replySize();
        std::vector<std::thread> threads;
        for (size_t i = 0; i < fds.size(); ++i) {
            threads.emplace_back([&, i] {
                int log = open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
                int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
                std::vector<uint8_t> buffer(request);
                uint64_t lines = 0;
                while (recv(fds[i], buffer.data(), buffer.size(), 0) > 0) {
                    if (kinds[i] == kDemanded) {
                        ssize_t ignored = write(log, line.data(), line.size());
                        uint64_t one = 1;
                        ignored = write(wake, &one, sizeof(one));
                        (void)ignored;
                        // A ring, as the log store is, so the file stays small.
                        if (++lines % 8192 == 0 && ftruncate(log, 0) != 0) abort();
                    }
                    if (send(fds[i], buffer.data(), reply, MSG_NOSIGNAL) < 0) break;
                }
                close(wake);
                close(log);
            });
        }
        for (std::thread& thread : threads) thread.join();
    }

    pid_t mPid = -1;
    std::vector<int> mClientFds;
};

// The build's daemon, or the program $ZUDIAGNOSED names (an installed one, an older build).
std::string daemonProgram() {
    const char* named = getenv("ZUDIAGNOSED");
    return named != nullptr && named[0] != '\0' ? named : ZUDIAGNOSED_BIN;
}

struct Fixture {
    bench::ProvisionedRoot root;
    bench::DaemonProcess daemon{daemonProgram(), {"--threads", std::to_string(kDaemonThreads)}};
    sp<IZuDiagnoseServer> service;
    std::map<int32_t, int64_t> sent;  // reports sent per type
};

Fixture* gFixture = nullptr;

// The echo servers, forked before this process has any other thread.
EchoServer* gBare = nullptr;      // connection 0
EchoServer* gDemanded = nullptr;  // connection 0
int gFloorLog = -1;               // the lock floor's log file, on the bench's root

void pingPong(int fd, const std::vector<uint8_t>& out, std::vector<uint8_t>& in) {
    send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    benchmark::DoNotOptimize(recv(fd, in.data(), in.size(), 0));
}

// One round of |kRoundCalls| remote reports, bare ping-pongs and demanded floors, in an order
// that rotates from round to round; each round's ratios count, and their median is reported.
void BM_OneClientReport(benchmark::State& state) {
    if (gFixture->service == nullptr) {
        state.SkipWithError("no daemon");
        return;
    }
    IZuDiagnoseServer* service = gFixture->service.get();
    const bench::DaemonProcess& daemon = gFixture->daemon;
    std::vector<uint8_t> out(requestSize(), 0x5a), in(replySize());
    std::vector<double> remote, toDemanded, toBare, cpuPerCall;
    int64_t& sent = gFixture->sent[kOneClientType];
    for (auto _ : state) {
        double seconds[3] = {};
        double cpu = 0;
        for (int k = 0; k < 3; ++k) {
            int kind = static_cast<int>((remote.size() + k) % 3);  // who goes first rotates
            const double cpuBefore = kind == 0 ? daemon.cpuSeconds() : 0;
            auto start = steady_clock::now();
            for (int i = 0; i < kRoundCalls; ++i) {
                if (kind == 0) {
                    if (service->writeDiagData(kOneClientType, kDesc) != 0) {
                        state.SkipWithError("call failed");
                    }
                    // A stretch of half the queue's bound, then the worker stores it, untimed:
                    // a report that found the queue full would time the worker, not the call.
                    // So its work (at its higher priority) never lands in a floor either; its
                    // CPU time counts for the round.
                    if (++sent % kStretch == 0 || i + 1 == kRoundCalls) {
                        seconds[0] += secondsOf(steady_clock::now() - start);
                        if (bench::waitForStored(kOneClientType, sent, 10, kDrainPoll) < 0) {
                            state.SkipWithError("the reports were not all stored");
                        }
                        start = steady_clock::now();
                    }
                } else {
                    pingPong((kind == 1 ? gBare : gDemanded)->fd(0), out, in);
                }
            }
            if (kind != 0) seconds[kind] = secondsOf(steady_clock::now() - start);
            if (kind == 0) cpu = daemon.cpuSeconds() - cpuBefore;
        }
        state.SetIterationTime(seconds[0] / kRoundCalls);
        remote.push_back(seconds[0] / kRoundCalls);
        toDemanded.push_back(seconds[0] / seconds[2]);
        toBare.push_back(seconds[0] / seconds[1]);
        cpuPerCall.push_back(cpu / kRoundCalls);
    }
    state.counters["remote_us"] = bench::median(remote) * 1e6;
    state.counters["daemon_cpu_us_per_call"] = bench::median(cpuPerCall) * 1e6;
    state.counters["ratio_spread"] = bench::spread(toDemanded);
    bench::recordRatio("remote report / demanded floor", bench::median(toDemanded), 1.5, false);
    bench::recordRatio("remote report / bare ping-pong", bench::median(toBare), 2.0, false);
    // Beside the round-trip ratios, so a ratio bought with a busy-polling daemon would show.
    bench::recordRatio("remote report: daemon CPU us per call", bench::median(cpuPerCall) * 1e6, 0,
                       false);
}
BENCHMARK(BM_OneClientReport)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Rounds of a slice of real calls from |clients| threads, the untimed wait for the worker to
// store what was left, then kFloorReports bare lock holds (ReportFloor) in one thread: calls
// per second against one over the time one report must hold mLock.
void BM_Throughput(benchmark::State& state) {
    if (gFixture->service == nullptr) {
        state.SkipWithError("no daemon");
        return;
    }
    const int clients = static_cast<int>(state.range(0));
    const int32_t type = kOneClientType + clients;
    IZuDiagnoseServer* service = gFixture->service.get();
    const bench::DaemonProcess& daemon = gFixture->daemon;
    int64_t& sent = gFixture->sent[type];
    bench::ReportFloor floor(gFloorLog);
    std::vector<double> toFloor, rates, drains, cpuPerCall, floorSeconds;
    for (auto _ : state) {
        const double cpuBefore = daemon.cpuSeconds();
        auto start = steady_clock::now();
        int64_t calls = bench::callFromThreads(clients, kSlice, [&] {
            if (service->writeDiagData(type, kDesc) != 0) abort();
        });
        double elapsed = secondsOf(steady_clock::now() - start);
        sent += calls;
        // What the worker had left queued when the load stopped.
        double drain = bench::waitForStored(type, sent, 10);
        if (drain < 0) state.SkipWithError("the reports were not all stored");
        cpuPerCall.push_back((daemon.cpuSeconds() - cpuBefore) / calls);
        drains.push_back(drain);

        start = steady_clock::now();
        for (int i = 0; i < kFloorReports; ++i) floor.once();
        double hold = secondsOf(steady_clock::now() - start) / kFloorReports;
        state.SetIterationTime(elapsed);
        rates.push_back(calls / elapsed);
        floorSeconds.push_back(hold);
        toFloor.push_back(calls / elapsed * hold);
    }
    state.counters["calls_per_s"] = bench::median(rates);
    state.counters["floor_calls_per_s"] = 1 / bench::median(floorSeconds);
    state.counters["drain_ms"] = *std::max_element(drains.begin(), drains.end()) * 1e3;
    state.counters["daemon_cpu_us_per_call"] = bench::median(cpuPerCall) * 1e6;
    state.counters["ratio_spread"] = bench::spread(toFloor);
    std::string label = std::to_string(clients) + " clients";
    bench::recordRatio("calls/s, " + label + " / one over the lock floor", bench::median(toFloor),
                       0.7, true);
    bench::recordRatio("calls/s, " + label + ": daemon CPU us per call",
                       bench::median(cpuPerCall) * 1e6, 0, false);
    // As a ratio to the goal, so the line says by how much a slow drain missed it.
    bench::recordRatio("queue drain after the load, " + label + " / 0.2 s",
                       *std::max_element(drains.begin(), drains.end()) / kDrainGoalSeconds, 1.0,
                       false);
}
BENCHMARK(BM_Throughput)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    Fixture fixture;
    gFixture = &fixture;
    EchoServer bare({EchoServer::kBare});
    android::base::unique_fd floorLog(open(devicePath("/data/lock-floor.log").c_str(),
                                           O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    gFloorLog = floorLog.get();
    EchoServer demanded({EchoServer::kDemanded});
    gBare = &bare;
    gDemanded = &demanded;
    if (fixture.daemon.running()) {
        fixture.service = IZuDiagnoseServer::asInterface(
            defaultServiceManager()->checkService(String16("zudiagnose")));
    }
    return bench::runWithRatios(argc, argv, {}, [&] {
        bool ok = fixture.service != nullptr;
        for (const auto& [type, count] : fixture.sent) {
            ok = bench::checkStored("the remote reports", type, count) && ok;
        }
        return ok;
    });
}
