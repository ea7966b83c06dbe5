// The installation marker keeps the time of the first run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "client/core/marker.h"
#include "tests/client/lobby/config_fixture.h"

namespace cfgtest {
namespace {

// The only file the marker leaves in the current directory (C:\).
std::string marker_name(const fs::path& dir) {
    std::string found;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.is_regular_file()) found = e.path().filename().string();
    }
    return found;
}

TEST_F(ConfigTest, MarkerTimeIsStableAcrossCalls) {
    boot();
    const int32_t first = installation_marker_time();
    ASSERT_GT(first, 0);
    const std::string name = marker_name(host(""));
    ASSERT_FALSE(name.empty());
    EXPECT_LE(name.size(), 12u);
    const std::string bytes = slurp(name);
    ASSERT_EQ(bytes.size(), 4u);
    EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(word_at(bytes, 0)) |
                                   static_cast<uint32_t>(word_at(bytes, 2)) << 16),
              first);
    EXPECT_EQ(installation_marker_time(), first);
    EXPECT_EQ(slurp(name), bytes) << "the marker is never rewritten";
}

TEST_F(ConfigTest, MarkerMadeEarlierGivesItsOwnTime) {
    boot();
    ASSERT_GT(installation_marker_time(), 0);
    const std::string name = marker_name(host(""));
    put(name, std::string("\x00\x00\x00\x32", 4));
    EXPECT_EQ(installation_marker_time(), 0x32000000);
}

TEST_F(ConfigTest, UnreadableMarkerGivesMinusOne) {
    boot();
    ASSERT_GT(installation_marker_time(), 0);
    const std::string name = marker_name(host(""));
    put(name, "ab");  // too short to hold a time
    EXPECT_EQ(installation_marker_time(), -1);
    fs::remove(host(name));
    fs::create_directories(host(name));  // a directory of that name
    EXPECT_EQ(installation_marker_time(), -1);
}

}  // namespace
}  // namespace cfgtest
