#include "os/unique_handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A handle type of the test's own: every release is recorded, so a leak or a second release of
// one handle shows in the record.
std::vector<int> g_released;
bool g_releaseSucceeds = true;

struct RecordingCloser {
    static int None() { return -1; }
    static bool Close(int handle) {
        g_released.push_back(handle);
        return g_releaseSucceeds;
    }
};
using Handle = UniqueHandle<int, RecordingCloser>;

class UniqueHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_released.clear();
        g_releaseSucceeds = true;
    }
};

TEST_F(UniqueHandleTest, EachHandleIsReleasedExactlyOnce) {
    {
        Handle handle(3);
        EXPECT_TRUE(handle.Valid());
        handle.Reset(4);  // 3 goes now, 4 with the owner
        EXPECT_EQ(g_released, std::vector<int>{3});
        EXPECT_EQ(handle.Get(), 4);
    }
    EXPECT_EQ(g_released, (std::vector<int>{3, 4}));

    {
        Handle handle(5);
        EXPECT_TRUE(handle.Close());
        EXPECT_FALSE(handle.Valid());
    }
    EXPECT_EQ(g_released, (std::vector<int>{3, 4, 5}));
}

TEST_F(UniqueHandleTest, NothingHeldIsNeverReleased) {
    {
        Handle none;
        EXPECT_FALSE(none.Valid());
        EXPECT_TRUE(none.Close());
        none.Reset();
        Handle failedOpen(-1);
    }
    EXPECT_TRUE(g_released.empty());
}

TEST_F(UniqueHandleTest, CloseReportsAFailedRelease) {
    Handle handle(7);
    g_releaseSucceeds = false;
    EXPECT_FALSE(handle.Close());
    EXPECT_FALSE(handle.Valid());  // given up all the same: a failed close is not retried
    EXPECT_EQ(g_released, std::vector<int>{7});
}

}  // namespace
