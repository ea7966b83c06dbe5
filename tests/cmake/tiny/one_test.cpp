/*
 * One trivial assertion, which passes whenever gtest builds, links and runs.
 */
#include <gtest/gtest.h>

TEST(Tiny, Runs) {
    EXPECT_EQ(1 + 1, 2);
}
