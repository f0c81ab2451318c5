// A seam for tests of an interrupted creation of the diagnose file.
#pragma once

namespace android {

// |hook| (null: none) runs inside createAndInitFile once the zero image is in the temporary
// file and before that file is renamed into place, so a test can end the process there as a
// kill -9 would. Set it before start-up, never while one runs.
void setCreationInterruptForTest(void (*hook)());

}  // namespace android
