/*
 * Starts a thread that sleeps until the destructor sets mEnded or the limit passes, and on the
 * latter ends the process with status 1.
 */
#include "support/Watchdog.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

namespace android {
namespace testing {

namespace {

std::string currentTest() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test == nullptr ? "(no test)"
                           : std::string(test->test_suite_name()) + "." + test->name();
}

}  // namespace

// currentTest() runs in the constructing thread; mThread is declared last, so the members it uses
// exist before it starts.
Watchdog::Watchdog(std::chrono::milliseconds limit, std::string what)
    : mThread([this, limit, what = std::move(what), test = currentTest()] {
          std::unique_lock<std::mutex> held(mLock);
          if (mChanged.wait_for(held, limit, [this] { return mEnded; })) return;
          fprintf(stderr, "%s: FAILED: gave up after %lld ms waiting for %s\n", test.c_str(),
                  static_cast<long long>(limit.count()), what.c_str());
          fflush(stderr);
          // Skips destructors and exit handlers, which could block on the hung step.
          _Exit(1);
      }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> held(mLock);
        mEnded = true;
    }
    mChanged.notify_all();
    mThread.join();
}

}  // namespace testing
}  // namespace android
