#include "server/login_throttle.h"

#include <gtest/gtest.h>

namespace server {
namespace {

LoginThrottle::Rules rules() {
    LoginThrottle::Rules r;
    r.free = 2;
    r.max_delay_ms = 3000;
    r.lock_after = 6;
    r.lockout_ms = 10000;
    r.window_ms = 60000;
    r.capacity = 4;
    return r;
}

TEST(LoginThrottle, FreeFailuresThenDoublingDelaysThenALockout) {
    LoginThrottle t(rules());
    // what each failure changes, and the wait of the next answer after it
    const struct {
        LoginThrottle::Change change;
        uint64_t next_delay;
    } steps[] = {
        {LoginThrottle::Change::None, 0},        {LoginThrottle::Change::None, 0},
        {LoginThrottle::Change::Throttled, 500}, {LoginThrottle::Change::None, 1000},
        {LoginThrottle::Change::None, 2000},     {LoginThrottle::Change::Locked, 3000},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(t.locked("k", 0));
        EXPECT_EQ(t.failed("k", 0), steps[i].change);
        EXPECT_EQ(t.delay_ms("k", 0), steps[i].next_delay);
    }
    EXPECT_TRUE(t.locked("k", 9999));
    EXPECT_TRUE(t.at_limit("k", 9999));
    EXPECT_EQ(t.failed("k", 9999), LoginThrottle::Change::None);  // counted once
    EXPECT_FALSE(t.locked("k", 10000));
    // After the lockout the answers wait again at once.
    EXPECT_EQ(t.delay_ms("k", 10000), 500u);
    EXPECT_FALSE(t.locked("other", 0));
}

TEST(LoginThrottle, LoginsBeingCheckedCountAsFailuresToCome) {
    LoginThrottle t(rules());
    // Calls in parallel: each one's wait counts those still being checked.
    const uint64_t waits[] = {0, 0, 0, 500, 1000, 2000};
    for (uint64_t w : waits) {
        EXPECT_FALSE(t.at_limit("k", 0));
        EXPECT_EQ(t.delay_ms("k", 0), w);
        t.begin("k", 0);
    }
    // Six under way reach the lockout if they fail: the next is not checked.
    EXPECT_TRUE(t.at_limit("k", 0));
    EXPECT_FALSE(t.locked("k", 0));
    for (int i = 0; i < 6; ++i) t.end("k");
    EXPECT_FALSE(t.at_limit("k", 0));
    EXPECT_EQ(t.delay_ms("k", 0), 0u);
    // Not forgotten while one is being checked, however long.
    t.begin("k", 0);
    t.failed("k", 0);
    t.failed("k", 0);
    EXPECT_EQ(t.delay_ms("k", 10'000'000), 500u);
    EXPECT_EQ(t.size(), 1u);
}

TEST(LoginThrottle, ASuccessOrAQuietWindowForgets) {
    LoginThrottle t(rules());
    for (int i = 0; i < 4; ++i) t.failed("a", 0);
    for (int i = 0; i < 4; ++i) t.failed("b", 0);
    EXPECT_GT(t.delay_ms("a", 0), 0u);
    t.succeeded("a");
    EXPECT_EQ(t.delay_ms("a", 0), 0u);
    EXPECT_GT(t.delay_ms("b", 59999), 0u);
    // This lies a full window after the query above, so it holds whether the window runs from the
    // last failure or the last query.
    EXPECT_EQ(t.delay_ms("b", 59999 + 60000), 0u);
}

TEST(LoginThrottle, TheTableStaysWithinItsCapacity) {
    LoginThrottle t(rules());
    // A hundred keys with rising times compete for four places, so older ones have to go.
    for (int i = 0; i < 100; ++i) t.failed("key" + std::to_string(i), static_cast<uint64_t>(i));
    EXPECT_LE(t.size(), 4u);
    // The newest are the ones kept.
    for (int i = 0; i < 3; ++i) t.failed("key99", 100);
    EXPECT_GT(t.delay_ms("key99", 100), 0u);
}

}  // namespace
}  // namespace server
