/*
 * Runs the account store against a real database file, with the password hashing beside it. The
 * fixture gives a test its own empty database and deletes it afterwards; the tests add accounts,
 * read them back into a Record and check the Result codes. The store takes a finished hash and
 * accepts any short text in its place, so tests that are not about passwords pass "h".
 */
#include "server/accounts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "server/passwords.h"

namespace server {
namespace {

class AccountsTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time off each other's file.
        path_ = testing::TempDir() + "accounts_test_" + std::to_string(getpid()) + ".db";
        std::remove(path_.c_str());
        std::string e;
        db_ = Accounts::open(path_, e);
        ASSERT_TRUE(db_) << e;
        ASSERT_TRUE(passwords_init());
    }
    void TearDown() override {
        // The database is closed before its files go; -wal and -shm are what SQLite may leave
        // beside it.
        db_.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path_ + suffix).c_str());
    }
    std::string path_;
    std::unique_ptr<Accounts> db_;
};

TEST_F(AccountsTest, AddFindAndCredit) {
    std::string hash;
    ASSERT_TRUE(hash_password(Secret("s3cret"), HashCost::Min, hash));
    EXPECT_EQ(hash.find("s3cret"), std::string::npos);
    EXPECT_EQ(db_->add("Alice", hash, 5), Accounts::Result::Ok);
    EXPECT_EQ(db_->add("alice", hash, 1), Accounts::Result::Exists);  // case does not make another

    Accounts::Record r;
    ASSERT_EQ(db_->find("ALICE", r), Accounts::Result::Ok);
    EXPECT_EQ(r.pseudo, "Alice");
    // The refused second add asked for 1, so 5 shows that it left the first account as it was.
    EXPECT_EQ(r.credit, 5);
    EXPECT_TRUE(verify_password(r.hash, Secret("s3cret")));
    EXPECT_FALSE(verify_password(r.hash, Secret("s3creT")));

    EXPECT_EQ(db_->set_credit("alice", 0), Accounts::Result::Ok);
    db_->find("alice", r);
    EXPECT_EQ(r.credit, 0);
    EXPECT_EQ(db_->set_credit("nobody", 3), Accounts::Result::Missing);
    EXPECT_EQ(db_->find("nobody", r), Accounts::Result::Missing);
}

TEST_F(AccountsTest, HashesAreSalted) {
    std::string a, b;
    ASSERT_TRUE(hash_password(Secret("same"), HashCost::Min, a));
    ASSERT_TRUE(hash_password(Secret("same"), HashCost::Min, b));
    EXPECT_NE(a, b);
}

TEST_F(AccountsTest, PseudonymsAreDataNotSql) {
    const std::string nasty = "x'); DROP TABLE accounts;--";
    EXPECT_EQ(db_->add(nasty, "h", 1), Accounts::Result::Ok);
    Accounts::Record r;
    EXPECT_EQ(db_->find(nasty, r), Accounts::Result::Ok);
    EXPECT_EQ(r.pseudo, nasty);
    EXPECT_EQ(db_->add("ok", "h", 1), Accounts::Result::Ok);  // the table is still there
}

TEST_F(AccountsTest, InvalidAccountsAreRefused) {
    EXPECT_EQ(db_->add("", "h", 1), Accounts::Result::Invalid);
    EXPECT_EQ(db_->add("tab\there", "h", 1), Accounts::Result::Invalid);
    // 33 characters are one too many; the last check shows that 32 still pass.
    EXPECT_EQ(db_->add(std::string(33, 'a'), "h", 1), Accounts::Result::Invalid);
    EXPECT_EQ(db_->add("neg", "h", -1), Accounts::Result::Invalid);
    EXPECT_TRUE(valid_pseudonym(std::string(32, 'a')));
}

TEST_F(AccountsTest, SurvivesReopening) {
    ASSERT_EQ(db_->add("kept", "hash", 2), Accounts::Result::Ok);
    // Closing first makes the lookup depend on what reached the file.
    db_.reset();
    std::string e;
    db_ = Accounts::open(path_, e);
    ASSERT_TRUE(db_);
    Accounts::Record r;
    EXPECT_EQ(db_->find("kept", r), Accounts::Result::Ok);
}

}  // namespace
}  // namespace server
