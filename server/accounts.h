// Player accounts in an SQLite database: pseudonym, password hash, credit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace server {

// 1 to 32 bytes, none of them a control character; compared without regard
// to the case of ASCII letters.
bool valid_pseudonym(std::string_view pseudo);

class Accounts {
  public:
    struct Record {
        std::string pseudo;
        std::string hash;
        int64_t credit = 0;
    };
    enum class Result { Ok, Exists, Missing, Invalid, Failed };

    static std::unique_ptr<Accounts> open(const std::string& path, std::string& error);
    ~Accounts();
    Accounts(const Accounts&) = delete;
    Accounts& operator=(const Accounts&) = delete;

    Result add(std::string_view pseudo, std::string_view hash, int64_t credit);
    // Missing when there is no such account, Failed on a database error.
    Result find(std::string_view pseudo, Record& out);
    Result set_credit(std::string_view pseudo, int64_t credit);
    Result note_login(std::string_view pseudo);

    const std::string& last_error() const { return error_; }

  private:
    explicit Accounts(sqlite3* db) : db_(db) {}
    bool exec(const char* sql);
    sqlite3* db_;
    std::string error_;
};

}  // namespace server
