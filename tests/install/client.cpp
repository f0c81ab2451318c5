// The minimal client of the README, built from the installed CMake package: it finds the
// running daemon's "zudiagnose" service and reports one issue through the proxy.
#include <binder/IServiceManager.h>
#include <stdio.h>
#include <zudiagnose/IZuDiagnoseServer.h>
#include <zuhost/HostLog.h>

using namespace android;

int main() {
    installHostLogSink(false);  // this program's own log lines go to R's log store too
    sp<IBinder> binder = defaultServiceManager()->checkService(String16("zudiagnose"));
    if (binder == nullptr) {
        fprintf(stderr, "no daemon serves \"zudiagnose\"\n");
        return 2;
    }
    sp<IZuDiagnoseServer> service = IZuDiagnoseServer::asInterface(binder);
    int32_t status = service->writeDiagData(5, "from the installed client");
    printf("%d\n", status);
    return status == 0 ? 0 : 1;
}
