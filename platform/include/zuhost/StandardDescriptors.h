// A program started with standard input, output or error closed would hand those numbers to the
// first files it opens, and then write its output and log echo into them (a log store file, a
// socket). Programs call this first, before they open anything.
#pragma once

namespace android {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. False when one of them
// could not be opened.
bool openClosedStandardDescriptors();

}  // namespace android
