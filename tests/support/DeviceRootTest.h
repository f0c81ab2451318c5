// The fixture of every suite: a fresh device root per test (ZUDIAGNOSE_ROOT points at it) and a
// capture of every log line the process writes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/PrintCapturedLine.h"

namespace android {
namespace testing {

class DeviceRootTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The host path of the device path |devicePath| ("/data" -> "<root>/data").
    std::string path(const std::string& devicePath) const { return mRoot + devicePath; }
    // Turns feature 71 (the service's switch) on or off.
    void setFeature(bool on);

    std::string mRoot;
    LogCapture mLog;
};

// Writes |contents| to |path|, creating parent directories.
void writeFile(const std::string& path, const std::string& contents);
std::string readFile(const std::string& path);
void makeDirs(const std::string& path);
// The regular files below |dir|, as paths relative to it, sorted; a file that vanishes while
// the folder is listed is left out.
std::vector<std::string> filesBelow(const std::string& dir);

// How many descriptors the process holds open now.
size_t openDescriptors();

// printf-style formatting of an expected text, of any length.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Polls |done| every |every| (a millisecond unless a look is costly) until it holds or |limit|
// passes; true when it held. For waiting on another thread or process, never to stand in for
// the service's own time limits.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10),
               std::chrono::milliseconds every = std::chrono::milliseconds(1));

}  // namespace testing
}  // namespace android
