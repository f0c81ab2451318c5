/*
 * Rewrites one status line in place by starting it with a carriage return, at most once per
 * interval; the rate is the average since construction, not a momentary one.
 */
#include "ExportProgress.h"

#include <stdio.h>

namespace zudiagnose {

namespace {

constexpr std::chrono::seconds kQuietStart(1);
constexpr std::chrono::milliseconds kEvery(250);

}  // namespace

ExportProgress::ExportProgress(size_t images, FILE* out, std::function<Clock::time_point()> now)
    : mImages(images),
      mOut(out),
      mNow(std::move(now)),
      mStart(mNow()),
      mNext(mStart + kQuietStart) {}

void ExportProgress::update(size_t done, uint64_t rows) {
    if (mOut == nullptr) return;
    Clock::time_point now = mNow();
    if (now < mNext) return;
    mNext = now + kEvery;
    // At least 1 here, as mNext starts at kQuietStart after mStart, so the division below never
    // meets zero.
    double seconds = std::chrono::duration<double>(now - mStart).count();
    fprintf(mOut, "\rexport: %zu of %zu images, %.2fM rows/s ", done, mImages,
            rows / seconds / 1e6);
    fflush(mOut);
    mPrinted = true;
}

void ExportProgress::finish() {
    if (mPrinted) fputc('\n', mOut);
    mPrinted = false;
}

}  // namespace zudiagnose
