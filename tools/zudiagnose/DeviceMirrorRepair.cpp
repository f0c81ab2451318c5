// The device's side of MirrorRepair.h: the service mends its own mirror at start-up, and a shell
// may not write the raw partition, so verify --repair is a host command only.

#include "MirrorRepair.h"

namespace zudiagnose {

bool daemonServesRoot() { return true; }

int repairMirror(std::ostream&, std::ostream& err) {
    err << "zudiagnose: verify: --repair mends a host's device root; on a device zudiagnosed "
           "mends its mirror itself at start-up\n";
    return 2;
}

}  // namespace zudiagnose
