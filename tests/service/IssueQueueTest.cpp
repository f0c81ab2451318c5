/*
 * Checks the report item and the first-in, first-out list the items form through their own mNext
 * pointers. The queue works on raw pointers while each test keeps ownership in a unique_ptr, so a
 * dequeued item is the very object that was queued. The queue tests take out everything they put
 * in before their items go out of scope.
 */
#include <IssueItem.h>
#include <IssueQueue.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace android {
namespace {

// The item keeps all 300 characters, so any limit on the description has to be applied before it
// is built. The time loses its fraction: 19 of the 26 characters remain.
TEST(IssueItemTest, KeepsLongDescriptionWholeAndCutsTime) {
    std::string desc(300, 'd');
    IssueItem item(7, "2026-12-23 10:00:00.123456", false, desc.c_str(), -3);
    EXPECT_EQ(item.mType, 7);
    EXPECT_STREQ(item.mTime, "2026-12-23 10:00:00");
    EXPECT_EQ(std::string(item.mDesc), desc);
    EXPECT_FALSE(item.mAccumulate);
    EXPECT_EQ(item.mCount, -3);
    EXPECT_EQ(item.mNext, nullptr);
}

TEST(IssueItemTest, EmptyDescriptionIsASingleNul) {
    IssueItem item(1, "2026-12-23 10:00:00", true, "", 1);
    ASSERT_NE(item.mDesc, nullptr);
    EXPECT_EQ(item.mDesc[0], '\0');
}

class IssueQueueTest : public ::testing::Test {
protected:
    std::unique_ptr<IssueItem> make(int type) {
        return std::make_unique<IssueItem>(type, "2026-12-23 10:00:00", true, "", 1);
    }
    IssueQueue mQueue;
};

TEST_F(IssueQueueTest, EmptyQueueDequeuesNullAndStaysEmpty) {
    EXPECT_EQ(mQueue.dequeue(), nullptr);
    EXPECT_EQ(mQueue.mHead, nullptr);
    EXPECT_EQ(mQueue.mTail, nullptr);
}

TEST_F(IssueQueueTest, FirstItemIsHeadAndTail) {
    auto item = make(1);
    mQueue.queue(item.get());
    EXPECT_EQ(mQueue.mHead, item.get());
    EXPECT_EQ(mQueue.mTail, item.get());
    EXPECT_EQ(mQueue.dequeue(), item.get());
    EXPECT_EQ(mQueue.mHead, nullptr);
    EXPECT_EQ(mQueue.mTail, nullptr);
}

// Dequeuing must reset mNext: a points to b while both are queued, yet comes out pointing to
// nothing.
TEST_F(IssueQueueTest, KeepsArrivalOrderAndClearsNext) {
    auto a = make(1), b = make(2), c = make(3);
    mQueue.queue(a.get());
    mQueue.queue(b.get());
    EXPECT_EQ(a->mNext, b.get());
    mQueue.queue(c.get());
    EXPECT_EQ(mQueue.mTail, c.get());
    EXPECT_EQ(c->mNext, nullptr);
    for (IssueItem* expected : {a.get(), b.get(), c.get()}) {
        IssueItem* got = mQueue.dequeue();
        EXPECT_EQ(got, expected);
        EXPECT_EQ(got->mNext, nullptr);
    }
    EXPECT_EQ(mQueue.mHead, nullptr);
    EXPECT_EQ(mQueue.mTail, nullptr);
}

// A tail still pointing at a after the drain would have b linked behind an item already handed
// out, leaving mHead null.
TEST_F(IssueQueueTest, RefillsAfterDraining) {
    auto a = make(1), b = make(2);
    mQueue.queue(a.get());
    EXPECT_EQ(mQueue.dequeue(), a.get());
    mQueue.queue(b.get());
    EXPECT_EQ(mQueue.mHead, b.get());
    EXPECT_EQ(mQueue.mTail, b.get());
    EXPECT_EQ(mQueue.dequeue(), b.get());
}

}  // namespace
}  // namespace android
