// The progress line of a long zudiagnose export: on a terminal, once the export has run a
// second, standard error shows "export: 41000 of 100000 images, 1.2M rows/s", rewritten in
// place about four times a second and ended with a line break when the export is done.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <chrono>
#include <functional>

namespace zudiagnose {

class ExportProgress {
public:
    using Clock = std::chrono::steady_clock;
    // Shown on |out| (standard error when it is a terminal), never when it is null; |now| is
    // a seam for tests.
    ExportProgress(
        size_t images, FILE* out,
        std::function<Clock::time_point()> now = [] { return Clock::now(); });
    // After each image: how many are done and how many rows were made in all.
    void update(size_t done, uint64_t rows);
    // Ends the line, if one was shown.
    void finish();

private:
    size_t mImages;
    FILE* mOut;
    std::function<Clock::time_point()> mNow;
    bool mPrinted = false;
    Clock::time_point mStart;
    Clock::time_point mNext;
};

}  // namespace zudiagnose
