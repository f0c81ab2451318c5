// The remote call's cost: a writeDiagData round trip from a proxy to the service over the
// socket transport, against a bare SOCK_SEQPACKET ping-pong of the same message sizes between
// two threads (the floor); and calls per second with 1, 4 and 16 client threads against a
// pool of 4 binder threads.

#include <ZuDiagnoseService.h>
#include <android/log.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zuhost/PropertyStore.h>

#include <thread>
#include <vector>

#include "BenchSupport.h"

namespace {

using namespace android;

constexpr size_t kBinderThreads = 4;
const char kDesc[] = "0123456789abcdef0123456789abcdef";  // 32 bytes

void discardLogger(const __android_logger_data*, const char*) {}

// The service, published once for the whole program on a temporary root.
sp<IZuDiagnoseServer> remoteService() {
    static sp<IZuDiagnoseServer> proxy = [] {
        static bench::BenchRoot root;
        __android_log_set_logger(discardLogger);
        hostprops::setProperty("persist.vendor.zuf.feature.71", "1");
        static sp<ZuDiagnoseService> service = new ZuDiagnoseService();
        defaultServiceManager()->addService(String16("zudiagnose"), service);
        ProcessState::self()->setThreadPoolMaxThreadCount(kBinderThreads);
        ProcessState::self()->startThreadPool();
        return IZuDiagnoseServer::asInterface(
            defaultServiceManager()->checkService(String16("zudiagnose")));
    }();
    return proxy;
}

// The sizes on the wire of one writeDiagData request and its reply.
size_t requestSize() {
    Parcel data;
    data.writeInterfaceToken(IZuDiagnoseServer::descriptor);
    data.writeInt32(1);
    data.writeCString(kDesc);
    return 8 + data.dataSize();  // the code and flags words, then the parcel
}
size_t replySize() { return 4 + 8; }  // the status word, then one int32 value

void BM_BarePingPong(benchmark::State& state) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) < 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    const size_t request = requestSize();
    const size_t reply = replySize();
    std::thread echo([&] {
        std::vector<uint8_t> buffer(request);
        while (recv(fds[1], buffer.data(), buffer.size(), 0) > 0) {
            if (send(fds[1], buffer.data(), reply, MSG_NOSIGNAL) < 0) break;
        }
    });
    std::vector<uint8_t> out(request, 0x5a), in(reply);
    for (auto _ : state) {
        send(fds[0], out.data(), out.size(), MSG_NOSIGNAL);
        benchmark::DoNotOptimize(recv(fds[0], in.data(), in.size(), 0));
    }
    shutdown(fds[0], SHUT_RDWR);
    echo.join();
    close(fds[0]);
    close(fds[1]);
}
BENCHMARK(BM_BarePingPong);

void BM_RemoteWriteDiagData(benchmark::State& state) {
    sp<IZuDiagnoseServer> service = remoteService();
    for (auto _ : state) {
        if (service->writeDiagData(1, kDesc) != 0) state.SkipWithError("call failed");
    }
}
BENCHMARK(BM_RemoteWriteDiagData);

// The same round trip to a stub whose operations only return 0: the transport alone.
class NullServer : public BnZuDiagnoseServer {
public:
    int32_t addIssueCount(int32_t, int32_t) override { return 0; }
    int32_t setIssueNumber(int32_t, int32_t) override { return 0; }
    int32_t writeDiagData(int32_t, const char*) override { return 0; }
    int32_t setDiagData(int32_t, const char*, int32_t) override { return 0; }
    int32_t saveDiagLog(int32_t) override { return 0; }
    int32_t saveQxdmLog(int32_t, const char*) override { return 0; }
    int32_t readDiagData(int32_t) override { return 0; }
};

void BM_RemoteNullWriteDiagData(benchmark::State& state) {
    remoteService();
    static sp<IZuDiagnoseServer> proxy = [] {
        static sp<NullServer> server = new NullServer();
        defaultServiceManager()->addService(String16("zudiagnose_null"), server);
        return IZuDiagnoseServer::asInterface(
            defaultServiceManager()->checkService(String16("zudiagnose_null")));
    }();
    for (auto _ : state) {
        if (proxy->writeDiagData(1, kDesc) != 0) state.SkipWithError("call failed");
    }
}
BENCHMARK(BM_RemoteNullWriteDiagData);

void BM_RemoteCalls(benchmark::State& state) {
    sp<IZuDiagnoseServer> service = remoteService();
    for (auto _ : state) {
        if (service->addIssueCount(1, 1) != 0) state.SkipWithError("call failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemoteCalls)->UseRealTime()->Threads(1)->Threads(4)->Threads(16);

}  // namespace

int main(int argc, char** argv) {
    remoteService();  // before the benchmarks' own threads exist
    return bench::runWithRatios(
        argc, argv,
        {{"BM_RemoteWriteDiagData", "BM_BarePingPong", 1.5, false},
         {"BM_RemoteNullWriteDiagData", "BM_BarePingPong", 0, false},
         {"BM_RemoteCalls/real_time/threads:4", "BM_RemoteCalls/real_time/threads:1", 0, true},
         {"BM_RemoteCalls/real_time/threads:16", "BM_RemoteCalls/real_time/threads:1", 0, true}});
}
