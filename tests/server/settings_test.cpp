#include "server/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace server {
namespace {

bool parse(std::vector<const char*> words, CommandLine& cl, std::string& error) {
    words.insert(words.begin(), "korvane-server");
    return parse_command_line(static_cast<int>(words.size()), words.data(), cl, error);
}

TEST(Settings, Defaults) {
    Settings s;
    EXPECT_EQ(s.listen, "127.0.0.1:7023");
    EXPECT_FALSE(s.create_on_login);
}

TEST(Settings, CommandLineOptionsAndCommands) {
    CommandLine cl;
    std::string e;
    ASSERT_TRUE(parse({"--listen", "0.0.0.0:9000", "--db", "x.db", "--create-on-login",
                       "--hash-cost=min", "adduser", "bob", "--credit", "7"},
                      cl, e))
        << e;
    EXPECT_EQ(cl.settings.listen, "0.0.0.0:9000");
    EXPECT_EQ(cl.settings.db, "x.db");
    EXPECT_TRUE(cl.settings.create_on_login);
    EXPECT_EQ(cl.settings.hash_cost, HashCost::Min);
    EXPECT_EQ(cl.command, "adduser");
    EXPECT_EQ(cl.args, (std::vector<std::string>{"bob", "--credit", "7"}));
}

TEST(Settings, BadValuesAreNamed) {
    struct Case {
        std::vector<const char*> words;
        const char* error;
    } cases[] = {
        {{"--listen", "nowhere"}, "bad value 'nowhere' for listen"},
        {{"--listen", "h:70000"}, "bad value 'h:70000' for listen"},
        {{"--auto-game", "15"}, "bad value '15' for auto_game"},
        {{"--hash-cost", "cheap"}, "bad value 'cheap' for hash_cost"},
        {{"--frobnicate", "1"}, "unknown setting 'frobnicate'"},
        {{"--db"}, "--db needs a value"},
        {{"deluser", "x"}, "unknown command 'deluser'"},
        {{"--credit", "5"}, "unknown setting 'credit'"},
        {{"--query-file", "disk:X.CFG"}, "bad value 'disk:X.CFG' for query_file"},
        {{"--upload-dir="}, "bad value '' for upload_dir"},
        {{"--throttle-max-delay-ms", "20000"}, "bad value '20000' for throttle_max_delay_ms"},
        {{"--upload-max-file", "0"}, "bad value '0' for upload_max_file"},
        {{"--hash-threads", "-1"}, "bad value '-1' for hash_threads"},
    };
    for (const Case& c : cases) {
        CommandLine cl;
        std::string e;
        EXPECT_FALSE(parse(c.words, cl, e));
        EXPECT_EQ(e, c.error);
    }
}

TEST(Settings, CallLimitsAreSetByName) {
    CommandLine cl;
    std::string e;
    ASSERT_TRUE(parse({"--max-unauthenticated", "5", "--hash_threads=3", "--idle-timeout-s", "60",
                       "--upload-quota", "4294967295", "--log-max-bytes", "0"},
                      cl, e))
        << e;
    EXPECT_EQ(cl.settings.max_unauthenticated, 5u);
    EXPECT_EQ(cl.settings.hash_threads, 3u);
    EXPECT_EQ(cl.settings.idle_timeout_s, 60u);
    EXPECT_EQ(cl.settings.upload_quota, 4294967295u);
    EXPECT_EQ(cl.settings.log_max_bytes, 0u);
    EXPECT_EQ(cl.settings.frame_rate, Settings{}.frame_rate);
}

TEST(Settings, FileThenCommandLine) {
    const std::string path = testing::TempDir() + "server_settings_test.conf";
    {
        std::ofstream f(path);
        f << "# settings\nlisten = 127.0.0.1:7100\n  min_credit=3  # inline\n\ndb = a.db\n";
    }
    CommandLine cl;
    std::string e;
    ASSERT_TRUE(parse({"--db", "b.db", "--config", path.c_str()}, cl, e)) << e;
    EXPECT_EQ(cl.settings.listen, "127.0.0.1:7100");
    EXPECT_EQ(cl.settings.min_credit, 3);
    EXPECT_EQ(cl.settings.db, "b.db");  // the command line wins whatever the order

    {
        std::ofstream f(path);
        f << "listen = 127.0.0.1:7100\nnonsense\n";
    }
    CommandLine bad;
    EXPECT_FALSE(parse({"--config", path.c_str()}, bad, e));
    EXPECT_EQ(e, path + ":2: expected key = value");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace server
