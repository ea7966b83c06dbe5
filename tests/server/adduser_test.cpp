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
    test_command::Run bad = test_command::run(bin + " --frame-timeout-ms 5 2>&1");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.output.rfind("korvane-server: bad value '5' for frame_timeout_ms\nusage:", 0), 0u)
        << bad.output;
}

}  // namespace
}  // namespace server
