#include "server/log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace server {
namespace {

struct Captured {
    std::vector<std::string> lines;
    uint64_t now = 0;
    // Drops the first word of the line and its space. A line without a space is kept whole, since
    // npos + 1 is 0.
    Log log{[this](std::string_view l) { lines.emplace_back(l.substr(l.find(' ') + 1)); }};
    Captured() {
        log.set_clock([this] { return now; });
        log.set_limit({3, 60});  // three at once, then one a second
    }
    size_t count(std::string_view text) const {
        size_t n = 0;
        for (const auto& l : lines) n += l.find(text) != std::string::npos;
        return n;
    }
};

TEST(LogLimit, EachCallAndKindHasItsOwnBudgetAndTheRestIsCounted) {
    Captured c;
    // Three of the ten pass and seven are held back, the number the summary below must give.
    for (int i = 0; i < 10; ++i) c.log.event("conn=%u key %d", 7u, i);
    for (int i = 0; i < 2; ++i) c.log.event("conn=%u key %d", 8u, i);
    for (int i = 0; i < 2; ++i) c.log.event("conn=%u other %d", 7u, i);
    EXPECT_EQ(c.count("conn=7 key"), 3u);
    EXPECT_EQ(c.count("conn=8 key"), 2u);
    EXPECT_EQ(c.count("conn=7 other"), 2u);
    // A second later one more passes, and says what was held back.
    c.now = 1000;
    // 1000 ms at 60 a minute earns one line. The summary appears as well, so it does not use up
    // that one.
    c.log.event("conn=%u key %d", 7u, 99);
    EXPECT_EQ(c.count("conn=7 7 more lines like \"conn=%u key %d\" not logged"), 1u);
    EXPECT_EQ(c.count("conn=7 key 99"), 1u);
}

TEST(LogLimit, TheEndOfACallSaysWhatWasHeldBack) {
    Captured c;
    for (int i = 0; i < 5; ++i) c.log.event("conn=%u stray", 3u);
    for (int i = 0; i < 5; ++i) c.log.event("server event");
    // The two held back "server event" lines carry no call number, so ending call 3 does not
    // report them.
    c.log.call_ended(3);
    EXPECT_EQ(c.count("conn=3 2 more lines like"), 1u);
    c.log.call_ended(3);
    EXPECT_EQ(c.count("more lines like"), 1u);
    // A new call with the same number starts with a full budget.
    for (int i = 0; i < 3; ++i) c.log.event("conn=%u stray", 3u);
    // Three from before the end and three after; the clock stood still, so elapsed time did not
    // refill the budget.
    EXPECT_EQ(c.count("conn=3 stray"), 6u);
    EXPECT_EQ(c.count("server event"), 3u);
}

TEST(LogFile, IsOwnerOnlyAndMovedAsideAtItsCap) {
    const std::string path = testing::TempDir() + "log_test_" + std::to_string(getpid()) + ".log";
    std::remove(path.c_str());
    std::remove((path + ".1").c_str());
    {
        std::string error;
        Log log = Log::to_file(path, error, 1000);
        ASSERT_TRUE(error.empty()) << error;
        // Lifts the rate limit, which would otherwise stop the file from reaching its cap.
        log.set_limit({1000000, 1000000});
        for (int i = 0; i < 100; ++i) log.event("line %d of some length to fill the file", i);
    }
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_LE(st.st_size, 1000);
    ASSERT_EQ(stat((path + ".1").c_str(), &st), 0);
    EXPECT_LE(st.st_size, 1000);
    // The file is moved aside when the next line would not fit, so it is nearly full by then.
    EXPECT_GT(st.st_size, 900);
    std::remove(path.c_str());
    std::remove((path + ".1").c_str());
}

// A file that may not grow past a size stands for a full disk: writes
// beyond it go in part, then fail.
TEST(LogFile, AFullDiskLosesWholeLinesAndCountsThemOnceThereIsRoom) {
    const std::string path = testing::TempDir() + "log_full_" + std::to_string(getpid()) + ".log";
    std::remove(path.c_str());
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    {
        std::string error;
        Log log = Log::to_file(path, error);
        ASSERT_TRUE(error.empty()) << error;
        log.set_limit({1000000, 1000000});
        log.event("before");
        rlimit small = saved;
        small.rlim_cur = 230;  // room for a line and a half more
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        for (int i = 0; i < 10; ++i) log.event("full %d %s", i, std::string(100, 'x').c_str());
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        log.event("after");
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l.substr(l.find(' ') + 1));
    std::remove(path.c_str());
    // Whole lines only: the one that fit, then the count of the others.
    const std::string full = "full 0 " + std::string(100, 'x');
    EXPECT_EQ(lines, (std::vector<std::string>{"before", full,
                                               "log: 9 lines lost, the disk was full", "after"}));
}

}  // namespace
}  // namespace server
