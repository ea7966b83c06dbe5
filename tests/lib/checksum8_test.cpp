/*
 * Checks checksum8 on small hand-worked inputs, on no input at all and on a sum that wraps.
 */
#include "lib/checksum8.h"

#include <gtest/gtest.h>

TEST(Checksum8, IsTheComplementedSumOfComplements) {
    const uint8_t abc[] = {'a', 'b', 'c', 0};
    // 97 + 98 + 99 + 0 + 3 = 297, and 297 - 256 = 0x29.
    EXPECT_EQ(checksum8(abc, 4), 0x29);
    EXPECT_EQ(checksum8(abc, 3), 0x28);
    const uint8_t header[] = {0xC0, 0, 0, 0};
    EXPECT_EQ(checksum8(header, 4), 0xC3);
    EXPECT_EQ(checksum8(nullptr, 0), 0xFF);
    // (sum + n - 1) mod 256 for any bytes.
    const uint8_t big[] = {0xFF, 0xFF, 0xFF};
    EXPECT_EQ(checksum8(big, 3), (0xFF * 3 + 2) & 0xFF);
}
