// zudiagnose verify --repair: brings the root's raw mirror back in step with its diagnose file,
// offline. The file is the truth: only the mirror is ever written.
#pragma once

#include <ostream>
#include <string>

namespace zudiagnose {

// Whether a daemon serves the device root now: a connect to R/dev/socket/zudiagnose that is
// taken (or that times out behind a full backlog), as zudiagnosed's own start-up probes it.
bool daemonServesRoot();

// Reads the root's diagnose file as dump does (never through a link) and the first 232928 bytes
// of its raw partition (its by-name link followed on purpose), then writes the header and each
// record whose bytes differ into the mirror at its own offset, one write each, and prints one
// line per stretch written. Refused while a daemon serves the root, since its worker writes
// the mirror too. 0 when the mirror needed nothing or every write succeeded; 2 with a line on
// |err| when refused, when either cannot be read or a write fails. The caller verifies after.
int repairMirror(std::ostream& out, std::ostream& err);

}  // namespace zudiagnose
