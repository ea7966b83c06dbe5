/*
 * Keeps accounts in one SQLite table through a single connection that the Accounts object owns.
 * Each operation prepares its own statement, binds its values, steps it once and turns SQLite's
 * code into a Result; the statement is finalized on return. The table's primary key ignores ASCII
 * case, and uniqueness and lookup both rest on it.
 */
#include "server/accounts.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <ctime>

namespace server {
namespace {

// Statements are always bound, never built from the peer's text.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        // A null st_ marks a failed prepare, so callers check ok() before binding; finalizing null
        // does nothing.
        if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) st_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return st_ != nullptr; }
    void bind(int i, std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive this call.
        // Parameters count from 1, result columns from 0.
        sqlite3_bind_text(st_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); }
    int step() { return sqlite3_step(st_); }
    std::string text(int col) const {
        const unsigned char* p = sqlite3_column_text(st_, col);
        // A NULL column reads as an empty string. The length is asked for after the text, so it
        // counts the bytes of that UTF-8 form.
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<size_t>(sqlite3_column_bytes(st_, col)))
                 : std::string();
    }
    int64_t integer(int col) const { return sqlite3_column_int64(st_, col); }

  private:
    sqlite3_stmt* st_ = nullptr;
};

}  // namespace

bool valid_pseudonym(std::string_view pseudo) {
    if (pseudo.empty() || pseudo.size() > 32) return false;
    // Unsigned, so that UTF-8 bytes from 0x80 up pass; as negative chars they would count as below
    // 0x20.
    for (unsigned char c : pseudo)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// A new file is created with mode 0600 before SQLite opens it; an existing one keeps its mode. If
// that step fails, sqlite3_open_v2 still decides the outcome.
std::unique_ptr<Accounts> Accounts::open(const std::string& path, std::string& error) {
    // SQLite gives its -wal and -shm files the mode of the database.
    if (const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0)
        ::close(fd);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        error = path + ": " + (db ? sqlite3_errmsg(db) : "cannot be opened");
        // SQLite usually returns a handle even when opening fails, and it must be closed, after
        // its message has been copied.
        sqlite3_close(db);
        return nullptr;
    }
    // A statement that meets another connection's lock retries for up to two seconds before it
    // fails as busy.
    sqlite3_busy_timeout(db, 2000);
    // From here the object owns the handle, so the early return below closes it too.
    std::unique_ptr<Accounts> a(new Accounts(db));
    if (!a->exec("PRAGMA journal_mode=WAL") || !a->exec("CREATE TABLE IF NOT EXISTS accounts ("
                                                        " pseudo TEXT PRIMARY KEY COLLATE NOCASE,"
                                                        " hash TEXT NOT NULL,"
                                                        " credit INTEGER NOT NULL DEFAULT 0,"
                                                        " created INTEGER NOT NULL,"
                                                        " last_login INTEGER)")) {
        error = path + ": " + a->error_;
        return nullptr;
    }
    return a;
}

Accounts::~Accounts() {
    sqlite3_close(db_);
}

bool Accounts::exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        error_ = msg ? msg : "database error";
        // The message is SQLite's allocation, freed only once error_ holds a copy.
        sqlite3_free(msg);
        return false;
    }
    return true;
}

Accounts::Result Accounts::add(std::string_view pseudo, std::string_view hash, int64_t credit) {
    if (!valid_pseudonym(pseudo) || hash.empty() || credit < 0) return Result::Invalid;
    Statement st(db_, "INSERT INTO accounts (pseudo, hash, credit, created) VALUES (?, ?, ?, ?)");
    if (!st.ok()) {
        error_ = sqlite3_errmsg(db_);
        return Result::Failed;
    }
    st.bind(1, pseudo);
    st.bind(2, hash);
    st.bind(3, credit);
    st.bind(4, static_cast<int64_t>(std::time(nullptr)));
    int rc = st.step();
    if (rc == SQLITE_DONE) return Result::Ok;
    error_ = sqlite3_errmsg(db_);
    // The insert itself detects duplicates, so no lookup is needed first: with "Ann" stored,
    // adding "ANN" gives Exists. The extended code separates this from other constraint failures.
    return sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_PRIMARYKEY ? Result::Exists
                                                                         : Result::Failed;
}

// Fills out only on Ok, with the pseudonym as stored, not as typed. A malformed name is simply
// Missing.
Accounts::Result Accounts::find(std::string_view pseudo, Record& out) {
    if (!valid_pseudonym(pseudo)) return Result::Missing;
    Statement st(db_, "SELECT pseudo, hash, credit FROM accounts WHERE pseudo = ?");
    if (!st.ok()) return Result::Failed;
    st.bind(1, pseudo);
    int rc = st.step();
    if (rc == SQLITE_ROW) {
        out.pseudo = st.text(0);
        out.hash = st.text(1);
        out.credit = st.integer(2);
        return Result::Ok;
    }
    if (rc == SQLITE_DONE) return Result::Missing;
    error_ = sqlite3_errmsg(db_);
    return Result::Failed;
}

Accounts::Result Accounts::set_credit(std::string_view pseudo, int64_t credit) {
    if (credit < 0) return Result::Invalid;
    Statement st(db_, "UPDATE accounts SET credit = ? WHERE pseudo = ?");
    if (!st.ok()) return Result::Failed;
    st.bind(1, credit);
    st.bind(2, pseudo);
    if (st.step() != SQLITE_DONE) {
        error_ = sqlite3_errmsg(db_);
        return Result::Failed;
    }
    // SQLite counts matched rows even when the credit stays the same, so 0 means no such account.
    return sqlite3_changes(db_) == 1 ? Result::Ok : Result::Missing;
}

Accounts::Result Accounts::note_login(std::string_view pseudo) {
    Statement st(db_, "UPDATE accounts SET last_login = ? WHERE pseudo = ?");
    if (!st.ok()) return Result::Failed;
    st.bind(1, static_cast<int64_t>(std::time(nullptr)));
    st.bind(2, pseudo);
    // An UPDATE that matches no row also ends in SQLITE_DONE, so Ok does not prove that the
    // account exists.
    if (st.step() == SQLITE_DONE) return Result::Ok;
    error_ = sqlite3_errmsg(db_);
    return Result::Failed;
}

}  // namespace server
