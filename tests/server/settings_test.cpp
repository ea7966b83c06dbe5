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
    };
    for (const Case& c : cases) {
        CommandLine cl;
        std::string e;
        EXPECT_FALSE(parse(c.words, cl, e));
        EXPECT_EQ(e, c.error);
    }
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
