/*
 * Checks how server settings are read from a command line, from single name and value pairs, and
 * from a config file. Command-line cases go through a small helper that puts a program name in
 * front and calls parse_command_line, while the range and text cases call apply_setting on a
 * Settings object. The table of numeric ranges serves twice: one test tries the edges of each row,
 * and the help test takes the row names as part of the full list of settings. The tests share no
 * changing state, so they can run in any order.
 */
#include "server/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace server {
namespace {

// Takes the words by value, so the program name can go into slot 0 without changing the caller's
// list. No null pointer follows the last word, unlike the argv that main receives, so the parser
// has to stop at the count it is given.
bool parse(std::vector<const char*> words, CommandLine& cl, std::string& error) {
    words.insert(words.begin(), "korvane-server");
    return parse_command_line(static_cast<int>(words.size()), words.data(), cl, error);
}

TEST(Settings, Defaults) {
    Settings s;
    EXPECT_EQ(s.listen, "127.0.0.1:7023");
    EXPECT_FALSE(s.create_on_login);
}

// Covers both spellings of a value, "--listen X" and "--hash-cost=min", and a switch that takes
// none: the word after "--create-on-login" is still read as an option.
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
    // Option parsing ends at the command word, so "--credit" reaches the command untouched. Placed
    // before a command, the same word is refused as an unknown setting.
    EXPECT_EQ(cl.args, (std::vector<std::string>{"bob", "--credit", "7"}));
}

// The texts are compared whole. A bad value is reported under the setting's underscore name even
// when typed with dashes, so "--auto-game 15" gives "auto_game", but a missing value is reported
// as the option itself, "--db".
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

// Underscores work in an option as well as dashes, as in "--hash_threads=3".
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
    // Compared with a fresh Settings, not a number, so the default can change without breaking
    // this test.
    EXPECT_EQ(cl.settings.frame_rate, Settings{}.frame_rate);
}

// Every numeric setting with the range it accepts, written out so that a
// range changed or a setting dropped by the table is seen.
struct Range {
    const char* name;
    // Both ends are accepted values. They need 64 bits because log_max_bytes goes past 32, and hi
    // must stay below the largest uint64_t since the test adds 1 to it.
    uint64_t lo, hi;
};
// Row order is free, since the help test sorts the names. A new numeric setting needs a row here
// or that test fails.
const Range kRanges[] = {
    {"create_credit", 0, 2147483647},
    {"min_credit", 0, 2147483647},
    {"frame_timeout_ms", 10, 600000},
    {"login_timeout_s", 1, 86400},
    {"login_idle_s", 1, 86400},
    {"idle_timeout_s", 0, 604800},
    {"max_login_failures", 1, 100},
    {"max_connections", 1, 65535},
    {"max_unauthenticated", 1, 65535},
    {"max_unauthenticated_per_address", 1, 65535},
    {"hash_threads", 0, 256},
    {"max_pending_logins", 0, 65535},
    {"throttle_free", 0, 1000},
    {"throttle_address_free", 0, 1000},
    {"throttle_max_delay_ms", 0, 12000},
    {"lockout_pseudo_after", 1, 100000},
    {"lockout_address_after", 1, 100000},
    {"lockout_s", 0, 86400},
    {"throttle_window_s", 1, 604800},
    {"frame_rate", 1, 100000},
    {"fanout_rate", 1024, 1073741824},
    {"flood_close_s", 1, 3600},
    {"upload_max_file", 1, 16777215},
    {"upload_quota", 1, 4294967295},
    {"upload_part_age_s", 1, 2592000},
    {"log_max_bytes", 0, 1099511627776},
    {"out_soft_limit", 4096, 1073741824},
    {"out_hard_limit", 4096, 1073741824},
    {"send_buffer", 0, 67108864},
    {"auto_game", 0, 14},
    {"auto_arena", 0, 8},
};

TEST(Settings, NumbersTakeTheirRangeOnly) {
    // Limits far apart, so that only the range refuses.
    Settings wide;
    // These are the two ends of the range both limits share. Setting the soft limit to 1073741824
    // or the hard one to 4096 makes them equal, which must be accepted.
    wide.out_soft_limit = 4096;
    wide.out_hard_limit = 1u << 30;
    for (const Range& r : kRanges) {
        std::vector<std::string> good = {std::to_string(r.lo), std::to_string(r.hi)};
        // One past the top catches a value narrowed before it is checked: for upload_quota that is
        // 4294967296, which would become 0 in 32 bits.
        std::vector<std::string> bad = {std::to_string(r.hi + 1), "", "x", "1x", " 1", "+1"};
        // With lo at 0 the unsigned subtraction would wrap round to a huge number instead of
        // testing the lower edge.
        if (r.lo > 0) bad.push_back(std::to_string(r.lo - 1));
        for (const std::string& v : good) {
            Settings s = wide;
            std::string e;
            EXPECT_TRUE(apply_setting(s, r.name, v, e)) << r.name << "=" << v << ": " << e;
        }
        for (const std::string& v : bad) {
            Settings s = wide;
            std::string e;
            EXPECT_FALSE(apply_setting(s, r.name, v, e)) << r.name << "=" << v;
            EXPECT_EQ(e, "bad value '" + v + "' for " + r.name);
        }
    }
    // The soft limit is checked against the hard one whichever is set.
    Settings s;
    std::string e;
    // 65535 is within the hard limit's own range, so the refusal comes from comparing the pair.
    // This relies on the default soft limit being above 65535.
    EXPECT_FALSE(apply_setting(s, "out_hard_limit", "65535", e));
    EXPECT_EQ(e, "out_soft_limit is above out_hard_limit");
}

TEST(Settings, WordsAndTexts) {
    struct Case {
        const char* name;
        const char* value;
        bool ok;
    };
    // Words are case-sensitive, while the hex digits of startup_notice may be in either case with
    // spaces between bytes. An empty text is refused for db and upload_dir but accepted for
    // log_file, pages, launch and query_file.
    const Case cases[] = {
        {"create_on_login", "yes", true},
        {"create_on_login", "off", true},
        {"create_on_login", "1", true},
        {"create_on_login", "Yes", false},
        {"create_on_login", "", false},
        {"hash_cost", "min", true},
        {"hash_cost", "interactive", true},
        {"hash_cost", "moderate", true},
        {"hash_cost", "sensitive", true},
        {"hash_cost", "Min", false},
        {"listen", "[::1]:0", true},
        {"listen", ":7023", false},
        {"listen", "host:", false},
        {"db", "", false},
        {"upload_dir", "", false},
        {"upload_dir", "up", true},
        {"log_file", "", true},
        {"pages", "", true},
        {"catalogue", "games.txt", true},
        {"launch", "", true},
        {"push_file", "x", true},
        {"request_file", "C:\\K.CFG", true},
        {"query_file", "", true},
        {"query_file", "program:KORVANE.CFG", true},
        {"startup_notice", "4b 0D0a", true},
        {"startup_notice", "4", false},
        {"startup_notice", "", false},
        {"startup_notice", "zz", false},
    };
    for (const Case& c : cases) {
        Settings s;
        std::string e;
        EXPECT_EQ(apply_setting(s, c.name, c.value, e), c.ok) << c.name << "=" << c.value;
        if (!c.ok) {
            EXPECT_EQ(e, std::string("bad value '") + c.value + "' for " + c.name);
        }
    }
    Settings s;
    std::string e;
    // apply_setting takes dashed names too. The three hex pairs become three bytes: 4b is K, 0D is
    // \r and 0a is \n.
    ASSERT_TRUE(apply_setting(s, "startup-notice", "4b 0D0a", e));
    EXPECT_EQ(s.startup_notice, "K\r\n");
    ASSERT_TRUE(apply_setting(s, "hash-cost", "sensitive", e));
    EXPECT_EQ(s.hash_cost, HashCost::Sensitive);
    ASSERT_TRUE(apply_setting(s, "upload_quota", "77", e));
    EXPECT_EQ(s.upload_quota, 77u);
    ASSERT_TRUE(apply_setting(s, "log_max_bytes", "1099511627776", e));
    EXPECT_EQ(s.log_max_bytes, uint64_t{1} << 40);
}

TEST(Settings, HelpListsEverySetting) {
    // The settings that are not plain numbers. Both lists are sorted and compared whole, so a
    // missing, extra or repeated name fails.
    std::vector<std::string> expected = {
        "listen",         "db",         "log_file",     "create_on_login",
        "hash_cost",      "pages",      "catalogue",    "launch",
        "push_file",      "upload_dir", "request_file", "query_file",
        "startup_notice", "tls_listen", "tls_cert",     "tls_key"};
    for (const Range& r : kRanges) expected.emplace_back(r.name);
    std::vector<std::string> names = setting_names();
    std::sort(expected.begin(), expected.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    // Words as they read, whatever the line breaks.
    std::string help;
    // Turns line breaks into spaces and keeps one space of each run, so "a\n   b" becomes "a b"
    // and a phrase is found even where the help wraps it.
    for (char c : settings_help()) {
        if (c == '\n') c = ' ';
        if (c != ' ' || help.empty() || help.back() != ' ') help += c;
    }
    for (const std::string& n : names) {
        // The spaces around the option force a whole-word match. Without the last one,
        // "--max-unauthenticated" would be found inside "--max-unauthenticated-per-address".
        std::string option = "--" + n;
        std::replace(option.begin(), option.end(), '_', '-');
        EXPECT_NE(help.find(" " + option + " "), std::string::npos) << option << " in\n" << help;
    }
    EXPECT_NE(help.find("(10 to 600000, default 2000)"), std::string::npos) << help;
    EXPECT_NE(help.find("(default 127.0.0.1:7023)"), std::string::npos) << help;
}

TEST(Settings, TlsCallsAreOffUntilAnAddressIsGiven) {
    Settings s;
    EXPECT_EQ(s.tls_listen, "");
    std::string e;
    ASSERT_TRUE(apply_setting(s, "tls-listen", "0.0.0.0:7024", e)) << e;
    EXPECT_EQ(s.tls_listen, "0.0.0.0:7024");
    // An empty address is valid here and turns TLS calls off again, whereas listen and tls_cert
    // refuse an empty value.
    ASSERT_TRUE(apply_setting(s, "tls_listen", "", e)) << e;
    EXPECT_EQ(s.tls_listen, "");
    for (const char* bad : {"7024", "host:", "host:70000", ":7024"})
        EXPECT_FALSE(apply_setting(s, "tls_listen", bad, e)) << bad;
    EXPECT_FALSE(apply_setting(s, "tls_cert", "", e));
    EXPECT_FALSE(apply_setting(s, "listen", "", e));
}

TEST(Settings, FileThenCommandLine) {
    const std::string path = testing::TempDir() + "server_settings_test.conf";
    {
        // The inner block closes the stream, so the text is on disk before parse opens the file.
        std::ofstream f(path);
        f << "# settings\nlisten = 127.0.0.1:7100\n  min_credit=3  # inline\n\ndb = a.db\n";
    }
    CommandLine cl;
    std::string e;
    // The file sets db to a.db and is named after "--db", yet b.db must win. listen and min_credit
    // keep the file's values because no option sets them.
    ASSERT_TRUE(parse({"--db", "b.db", "--config", path.c_str()}, cl, e)) << e;
    EXPECT_EQ(cl.settings.listen, "127.0.0.1:7100");
    EXPECT_EQ(cl.settings.min_credit, 3);
    EXPECT_EQ(cl.settings.db, "b.db");  // the command line wins whatever the order

    {
        std::ofstream f(path);
        // Opening the file again empties it first. The line without "=" is the second, hence ":2:"
        // in the error.
        f << "listen = 127.0.0.1:7100\nnonsense\n";
    }
    CommandLine bad;
    EXPECT_FALSE(parse({"--config", path.c_str()}, bad, e));
    EXPECT_EQ(e, path + ":2: expected key = value");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace server
