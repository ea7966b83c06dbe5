// The adduser command, run as the operator runs it: the credit a new account gets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/accounts.h"
#include "server/settings.h"
#include "tests/support/command.h"

namespace server {
namespace {

std::string build_dir() {
    const char* b = std::getenv("KORV_BUILD_DIR");
    return b ? b : KORV_BUILD_DIR_DEFAULT;
}

struct Case {
    const char* name;
    const char* options;  // between the database and the command
    const char* command;  // after the pseudonym
    int64_t credit;
};

class AddUser : public testing::TestWithParam<Case> {};

TEST_P(AddUser, GivesTheCredit) {
    const Case& c = GetParam();
    const std::string db =
        testing::TempDir() + "adduser_" + c.name + "_" + std::to_string(getpid()) + ".db";
    std::remove(db.c_str());
    const std::string cmd = "printf 'pw1\\n' | '" + build_dir() + "/bin/korvane-server' --db '" +
                            db + "' --hash-cost min " + c.options + " adduser alice " + c.command +
                            " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string error;
    auto accounts = Accounts::open(db, error);
    ASSERT_TRUE(accounts) << error;
    Accounts::Record r;
    ASSERT_EQ(accounts->find("alice", r), Accounts::Result::Ok);
    EXPECT_EQ(r.credit, c.credit);
    accounts.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((db + suffix).c_str());
}

// Without --credit a new account must be able to play: the create_credit setting's
// value (10 by default), never 0.
INSTANTIATE_TEST_SUITE_P(Credits, AddUser,
                         testing::Values(Case{"default", "", "", 10},
                                         Case{"setting", "--create_credit 4", "", 4},
                                         Case{"given", "", "--credit 7", 7},
                                         Case{"given_equals", "", "--credit=3", 3},
                                         Case{"given_zero", "--create_credit 4", "--credit 0", 0}),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// The program's own help lists every setting; a bad one stops it with status 2.
TEST(ServerProgram, HelpAndBadSettings) {
    const std::string bin = "'" + build_dir() + "/bin/korvane-server'";
    test_command::Run help = test_command::run(bin + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("usage: korvane-server", 0), 0u) << help.output;
    EXPECT_NE(help.output.find(settings_help()), std::string::npos) << help.output;
    // The usage and the settings name the log alike.
    EXPECT_NE(help.output.find("--log-file FILE (or --log FILE)"), std::string::npos);
    EXPECT_NE(help.output.find("--log-file              log, appended to; --log FILE is the same"),
              std::string::npos)
        << help.output;
    const struct {
        const char* words;
        const char* says;
    } bad[] = {
        {"--frame-timeout-ms 5", "bad value '5' for frame_timeout_ms"},
        {"--bogus", "unknown setting 'bogus'"},
        {"--bogus 3", "unknown setting 'bogus'"},
        {"--frame-timeout-ms", "--frame-timeout-ms needs a value"},
    };
    for (const auto& b : bad) {
        test_command::Run r = test_command::run(bin + " " + b.words + " 2>&1");
        EXPECT_EQ(r.status, 2) << b.words;
        EXPECT_EQ(r.output.rfind("korvane-server: " + std::string(b.says) + "\nusage:", 0), 0u)
            << r.output;
    }
}

// The credit command says what it did, or why it did nothing.
TEST(ServerProgram, CreditSaysWhatItDid) {
    const std::string db = testing::TempDir() + "credit_" + std::to_string(getpid()) + ".db";
    std::remove(db.c_str());
    const std::string bin = "'" + build_dir() + "/bin/korvane-server' --db '" + db + "' ";
    ASSERT_EQ(
        std::system(
            ("printf 'pw1\\n' | " + bin + "--hash-cost min adduser alice 2>/dev/null").c_str()),
        0);
    test_command::Run set = test_command::run(bin + "credit alice 25 2>&1");
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(set.output, "account 'alice' now has credit 25\n");
    test_command::Run missing = test_command::run(bin + "credit bob 25 2>&1");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "credit: no account 'bob'\n");
    std::string error;
    auto accounts = Accounts::open(db, error);
    ASSERT_TRUE(accounts) << error;
    Accounts::Record r;
    ASSERT_EQ(accounts->find("alice", r), Accounts::Result::Ok);
    EXPECT_EQ(r.credit, 25);
    accounts.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((db + suffix).c_str());
}

}  // namespace
}  // namespace server
