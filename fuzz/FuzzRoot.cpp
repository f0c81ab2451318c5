/*
 * The first fuzzRoot call makes the directory, publishes it in the environment and registers its
 * removal, while the other helpers turn a failed write or check into an abort.
 */
#include "FuzzRoot.h"

#include <android-base/file.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

namespace zufuzz {

namespace {

std::string* gRoot = nullptr;  // made once, on the fuzzing thread

void removeRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(*gRoot, ignored);
}

}  // namespace

const std::string& fuzzRoot(const char* harness) {
    if (gRoot != nullptr) return *gRoot;
    const char* tmp = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X's in place, so pattern
    // then holds the real path.
    std::string pattern =
        std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/zufuzz-" + harness + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) finding("cannot make a device root at " + pattern);
    gRoot = new std::string(pattern);
    setenv("ZUDIAGNOSE_ROOT", gRoot->c_str(), 1);
    atexit(removeRoot);
    return *gRoot;
}

void writeWholeFile(const std::string& path, const std::string& contents) {
    if (!android::base::WriteStringToFile(contents, path)) finding("cannot write " + path);
}

void finding(const std::string& what) {
    fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    // abort() runs no atexit handlers, so the root stays on disk after a finding.
    abort();
}

}  // namespace zufuzz
