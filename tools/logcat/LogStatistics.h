// logcat -S on the host log store: per buffer, the entries and bytes kept, the ring's size and
// the busiest pids and tags, in the shape of logd's statistics:
//
//   size/num main               system             crash              Total
//   Now      5120/40            0/0                0/0                5120/40
//   Ring     1048576            1048576            1048576
//
//   Chattiest PIDs in main log buffer:
//     PID    BYTES  LINES
//    1234     4000     30
//
//   Chattiest TAGs in main log buffer:
//   TAG                                 BYTES  LINES
//   ZuDiagnoseService                    4000     30
//
// A message's bytes are those logd counts: the priority byte, the tag and the message, each
// text with its NUL. Busiest is most bytes, then most lines, then the smaller pid or tag.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <zuhost/LogStoreLine.h>

#include <map>
#include <string>
#include <vector>

namespace android {
namespace logcat {

constexpr size_t kChattiestLimit = 5;  // rows of each "Chattiest" table

struct Usage {
    size_t bytes = 0;
    size_t lines = 0;
};

class BufferStatistics {
public:
    BufferStatistics(std::string name, size_t ringBytes)
        : mName(std::move(name)), mRingBytes(ringBytes) {}

    void add(const StoreEntry& entry);

    const std::string& name() const { return mName; }
    size_t ringBytes() const { return mRingBytes; }
    const Usage& kept() const { return mKept; }
    const std::map<int32_t, Usage>& pids() const { return mPids; }
    const std::map<std::string, Usage>& tags() const { return mTags; }

private:
    std::string mName;
    size_t mRingBytes;
    Usage mKept;
    std::map<int32_t, Usage> mPids;
    std::map<std::string, Usage> mTags;
};

// The statistics text of |buffers|, in their order.
std::string formatStatistics(const std::vector<BufferStatistics>& buffers);

}  // namespace logcat
}  // namespace android
