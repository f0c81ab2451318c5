/*
 * Gives each test its own temporary device root and holds the helpers for files, descriptors and
 * waiting that go with it. SetUp creates the folder, exports it as ZUDIAGNOSE_ROOT and clears the
 * log; TearDown deletes the folder and drops the variable. The variable belongs to the whole
 * process, so two fixtures can't be active in one process at once.
 */
#include "support/DeviceRootTest.h"

#include <android-base/stringprintf.h>
#include <stdarg.h>
#include <stdlib.h>
#include <unistd.h>
#include <zuhost/PropertyStore.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace android {
namespace testing {

void DeviceRootTest::SetUp() {
    char dir[] = "/tmp/zudiagnose-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    mRoot = dir;
    makeDirs(mRoot + "/dev/log");
    setenv("ZUDIAGNOSE_ROOT", mRoot.c_str(), 1);
    // The property cache opens its descriptors at the first read and keeps them for the life
    // of the process; opened here, they are not counted against a test that counts its own.
    (void)hostprops::getProperty("test.fixture");
    // Comes last, so lines logged during this set-up are not part of the test.
    mLog.clear();
}

void DeviceRootTest::TearDown() {
    std::error_code ignored;
    std::filesystem::remove_all(mRoot, ignored);
    unsetenv("ZUDIAGNOSE_ROOT");
}

void DeviceRootTest::setFeature(bool on) {
    ASSERT_EQ(hostprops::setProperty("persist.vendor.zuf.feature.71", on ? "1" : "0"),
              hostprops::SetResult::Ok);
}

void makeDirs(const std::string& path) { std::filesystem::create_directories(path); }

void writeFile(const std::string& path, const std::string& contents) {
    makeDirs(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

std::vector<std::string> filesBelow(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // A separate code, so an entry that vanished is passed over without ending the loop, which
        // stops on ec.
        std::error_code gone;
        if (it->is_regular_file(gone)) {
            files.push_back(it->path().lexically_relative(dir).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The iterator's own descriptor on /proc/self/fd is counted too. It adds one to every call, so
// compare two results and don't read one as an exact figure.
size_t openDescriptors() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

std::string format(const char* fmt, ...) {
    std::string text;
    va_list args;
    va_start(args, fmt);
    base::StringAppendV(&text, fmt, args);
    va_end(args);
    return text;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               std::chrono::milliseconds every) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so even a zero limit looks once.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(every);
    }
    return true;
}

}  // namespace testing
}  // namespace android
