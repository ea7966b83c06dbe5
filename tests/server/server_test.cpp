/*
 * Drives a running server through real loopback sockets, from the login dialogue to the relay of
 * game frames and the transfer of files. Line plays the client and keeps whatever it has read
 * until a test asks for it. ServerTest opens a fresh database, runs the server on its own thread
 * and collects its log, which that thread writes and the test's thread reads under a mutex.
 * RelayTest and TransferTest build on that. Once the server runs, tests reach its state through
 * call(), and the log is where they see effects that send nothing to a client.
 */
#include "server/server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "server/file_request.h"
#include "server/link_frame.h"
#include "server/opx_codec.h"
#include "server/upload_store.h"

namespace server {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A caller's end of the line, over loopback.
class Line {
  public:
    // source: the loopback address to call from (127.0.0.1 when 0).
    explicit Line(uint16_t port, uint32_t source = 0) {
        // The optional bind comes before connect, so the server sees the call coming from the
        // chosen address. The source port stays 0 and the kernel picks one.
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (source) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(source);
            if (bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
                ADD_FAILURE() << "bind";
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            ADD_FAILURE() << "connect";
        // Without this, a small write could be held back until an earlier one is acknowledged,
        // which would blur tests that depend on when pieces and half frames arrive.
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Line() { hang_up(); }
    void hang_up() {
        // The descriptor is set to -1 so that the destructor, after an explicit hang_up, does not
        // close the same number again when another socket may already have it.
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    void send(std::string_view s) { send(Bytes(s.begin(), s.end())); }
    void send(const Bytes& b) {
        // MSG_NOSIGNAL turns a write to a closed call into a failed assertion instead of a SIGPIPE
        // that would end the whole test program. The assertion leaves only this function; the test
        // goes on.
        ASSERT_EQ(::send(fd_, b.data(), b.size(), MSG_NOSIGNAL), (ssize_t)b.size());
    }
    void text_frame(std::string_view s) {
        Bytes f;
        append_text_frame(f, s);
        send(f);
    }
    // Reads until the text has come; everything read stays in the buffer after it.
    bool expect(std::string_view text, std::chrono::milliseconds limit = 3000ms) {
        // One deadline covers the whole wait, so a server that trickles bytes cannot stretch it.
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // The view is made anew on each pass, since fill() may move the buffer when it grows.
            std::string_view seen(reinterpret_cast<const char*>(in_.data()), in_.size());
            size_t at = seen.find(text);
            if (at != std::string_view::npos) {
                // The text and everything before it are dropped, so a later expect() looks only at
                // what came after. Two calls in a row therefore check order as well as presence.
                // When the text does not come, nothing is dropped.
                in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(at + text.size()));
                return true;
            }
            if (!fill(end)) return false;
        }
    }
    // What came before the text, which is read too; nullopt when it does not come.
    std::optional<Bytes> upto(std::string_view text, std::chrono::milliseconds limit = 3000ms) {
        // Same wait as expect(), but the bytes skipped are handed back, so a test can check that
        // nothing came in between. An empty result means the text was next; nullopt means it did
        // not come, and the buffer is kept.
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::string_view seen(reinterpret_cast<const char*>(in_.data()), in_.size());
            if (size_t at = seen.find(text); at != std::string_view::npos) {
                Bytes before(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(at));
                in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(at + text.size()));
                return before;
            }
            if (!fill(end)) return std::nullopt;
        }
    }
    // Returns fewer than n bytes when the time runs out or the line closes, so callers compare or
    // check the size. Bytes past n stay for the next read.
    Bytes read(size_t n, std::chrono::milliseconds limit = 3000ms) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (in_.size() < n)
            if (!fill(end)) break;
        Bytes out(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(std::min(n, in_.size())));
        in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(out.size()));
        return out;
    }
    // True when the server closes the line within the limit.
    bool closed(std::chrono::milliseconds limit = 3000ms) {
        // Reads on until the line ends or the time is up, and eof_ tells the two apart. What
        // arrives stays in the buffer. For a line that remains open this takes the whole limit,
        // hence the short limits where false is expected.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (fill(end)) {
        }
        return eof_;
    }
    size_t buffered() const { return in_.size(); }

  private:
    // Waits for one batch of bytes and appends it. False means the deadline passed, poll failed or
    // the line ended; only the last sets eof_. The time left is cut to whole milliseconds, so less
    // than one counts as none.
    bool fill(std::chrono::steady_clock::time_point end) {
        if (eof_) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        uint8_t buf[8192];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            // An error such as a reset counts as the end too, since a server that drops a call
            // with unread input may reset it instead of closing it in order.
            eof_ = true;
            return false;
        }
        in_.insert(in_.end(), buf, buf + n);
        return true;
    }
    int fd_ = -1;
    Bytes in_;
    bool eof_ = false;
};

// Fixture that owns the database, the log and the server with its thread. Each test calls start()
// itself, because Settings have to be complete before the server is built. After that the server's
// thread uses accounts_ and the sessions, so a test gets at them through server_->call().
class ServerTest : public testing::Test {
  protected:
    // before_run: what a test installs on the server before it runs.
    void start(Settings s = {}, const std::function<void(Server&)>& before_run = {}) {
        // The process id keeps test programs running side by side apart, and removing the files
        // first clears what a run that was cut short left behind.
        path_ = testing::TempDir() + "server_test_" + std::to_string(getpid()) + ".db";
        remove_db();
        // Port 0 lets the kernel choose a free port, which server_->port() then tells.
        s.listen = "127.0.0.1:0";
        s.hash_cost = HashCost::Min;
        // A timeout of 2000 becomes 300, and other values are kept but raised to at least 10: 700
        // stays 700 and 5 becomes 10. The half-frame test sleeps 400 ms and relies on the 300.
        s.frame_timeout_ms =
            std::max<uint32_t>(s.frame_timeout_ms == 2000 ? 300 : s.frame_timeout_ms, 10);
        std::string e;
        accounts_ = Accounts::open(path_, e);
        ASSERT_TRUE(accounts_) << e;
        ASSERT_TRUE(passwords_init());
        // The accounts are added while no server thread exists, so they need no call(). fauche has
        // no credit, for the refusal that depends on it.
        add("alice", "motdepasse", 10);
        add("bob", "bobpass", 10);
        add("carol", "carolpass", 10);
        add("fauche", "sanssou", 0);
        // Runs on whichever thread logs, mostly the server's, while the test's thread counts
        // lines; hence the lock. The line is copied because the view belongs to the logger.
        log_ = std::make_unique<Log>([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
        server_ = std::make_unique<Server>(s, *log_, *accounts_);
        // Runs before start() and before the thread exists, so it may set handlers on the server
        // directly.
        if (before_run) before_run(*server_);
        ASSERT_TRUE(server_->start(e)) << e;
        thread_ = std::thread([this] { server_->run(); });
    }
    // The thread is stopped and joined before anything it uses goes away; then the server goes
    // before the accounts it was built on, and the files are removed once the database is closed.
    // server_ is null when start() failed before building it.
    void TearDown() override {
        if (server_) {
            server_->stop();
            thread_.join();
        }
        server_.reset();
        accounts_.reset();
        remove_db();
    }
    void remove_db() {
        // SQLite in write-ahead mode keeps two side files next to the database. A leftover one
        // must not meet a new database of the same name.
        for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path_ + suffix).c_str());
    }
    void add(const std::string& pseudo, const std::string& pw, int64_t credit) {
        std::string hash;
        ASSERT_TRUE(hash_password(Secret(pw), HashCost::Min, hash));
        ASSERT_EQ(accounts_->add(pseudo, hash, credit), Accounts::Result::Ok);
    }
    // Counts lines that hold the text, not occurrences: a line with it twice counts once.
    size_t log_count(std::string_view text) {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (const auto& l : lines_) n += l.find(text) != std::string::npos;
        return n;
    }
    std::string all_log() {
        std::lock_guard lock(mutex_);
        std::string s;
        for (const auto& l : lines_) s += l + "\n";
        return s;
    }
    // The client's side of the login, as it speaks it.
    void identify(Line& l) {
        // The identification goes out in three writes with the carriage return last, so the server
        // has to put it together from whatever pieces its reads give it.
        ASSERT_TRUE(l.expect("etablie"));
        l.send("DIVEZEDIZO");
        l.send("1.3");
        l.send("\r");
        ASSERT_TRUE(l.expect("bienvenue"));
    }
    // Returns the word that decided the login, or a text saying how far it got, so a failed
    // comparison shows what came instead. It reads one byte at a time and stops at the word's last
    // letter, leaving what follows in the line's buffer.
    std::string answer_to(Line& l, const std::string& pseudo, const std::string& pw) {
        l.text_frame(pseudo + "\r");
        if (!l.expect("passe")) return "no passe";
        l.text_frame(pw + "\r");
        const auto end = std::chrono::steady_clock::now() + 3s;
        std::string s;
        while (std::chrono::steady_clock::now() < end) {
            Bytes b = l.read(1, 200ms);
            s.append(b.begin(), b.end());
            for (const char* a : {"Bon fun", "incorrect", "insuffisant"})
                if (s.find(a) != std::string::npos) return a;
        }
        return "nothing: " + s;
    }
    // Handed over by pointer, because a Line owns its descriptor and a copy would close it twice.
    // The two bytes after the answer are taken out so that tests which compare frames byte for
    // byte start at a frame.
    std::unique_ptr<Line> logged_in(const std::string& pseudo, const std::string& pw) {
        auto l = std::make_unique<Line>(server_->port());
        identify(*l);
        EXPECT_EQ(answer_to(*l, pseudo, pw), "Bon fun");
        l->read(2, 50ms);  // the CR LF behind it
        return l;
    }
    // form_game runs on the server's thread, and its result is read as soon as call() returns. The
    // tests take 0 to mean that no game was formed.
    uint32_t form(std::vector<std::string> names) {
        uint32_t game = 0;
        server_->call([&] { game = server_->form_game(names); });
        return game;
    }

    std::string path_;
    std::unique_ptr<Accounts> accounts_;
    std::unique_ptr<Log> log_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
    // Guards lines_, which the server's thread extends while the test's thread searches it.
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(ServerTest, LoginDialogueAcceptsAndNeverLogsThePassword) {
    start();
    Line l(server_->port());
    identify(l);
    EXPECT_EQ(answer_to(l, "alice", "motdepasse"), "Bon fun");
    EXPECT_EQ(all_log().find("motdepasse"), std::string::npos);
    EXPECT_EQ(log_count("login pseudo=\"alice\" accepted"), 1u);
}

TEST_F(ServerTest, WrongPasswordIsIncorrectAndTheCallStaysForAnotherTry) {
    start();
    Line l(server_->port());
    identify(l);
    // The password is compared with its case, while the pseudonym is not: ALICE gets in below with
    // alice's password. An unknown pseudonym gets the same answer as a wrong password, so the
    // answer does not tell which names exist.
    EXPECT_EQ(answer_to(l, "alice", "MotDePasse"), "incorrect");
    EXPECT_EQ(answer_to(l, "nobody", "whatever"), "incorrect");
    EXPECT_EQ(answer_to(l, "ALICE", "motdepasse"), "Bon fun");
    EXPECT_EQ(all_log().find("MotDePasse"), std::string::npos);
}

TEST_F(ServerTest, AccountWithoutCreditIsInsuffisantAndHungUp) {
    start();
    Line l(server_->port());
    identify(l);
    EXPECT_EQ(answer_to(l, "fauche", "sanssou"), "insuffisant");
    EXPECT_TRUE(l.closed());
    // A wrong password does not reveal the credit.
    Line m(server_->port());
    identify(m);
    EXPECT_EQ(answer_to(m, "fauche", "faux"), "incorrect");
}

TEST_F(ServerTest, RepeatedRefusalsHangUp) {
    Settings s;
    // The second refusal is still answered before the line closes, so the client sees "incorrect"
    // twice and then the end.
    s.max_login_failures = 2;
    start(s);
    Line l(server_->port());
    identify(l);
    EXPECT_EQ(answer_to(l, "alice", "x"), "incorrect");
    EXPECT_EQ(answer_to(l, "alice", "y"), "incorrect");
    EXPECT_TRUE(l.closed());
}

TEST_F(ServerTest, IdentificationAgainIsWelcomedAgainAndOtherTextGreetsAgain) {
    start();
    Line l(server_->port());
    identify(l);
    l.send("DIVEZEDIZO1.3\r");  // the client retries when a greeting crossed its identification
    EXPECT_TRUE(l.expect("bienvenue"));
    l.send("HELLO\r");
    EXPECT_TRUE(l.expect("etablie"));
    l.send("DIVEZEDIZO1.3\r");
    EXPECT_TRUE(l.expect("bienvenue"));
    EXPECT_EQ(answer_to(l, "bob", "bobpass"), "Bon fun");
}

TEST_F(ServerTest, DirectLineCallIsAnswered) {
    start();
    Line l(server_->port());
    ASSERT_TRUE(l.expect("etablie"));
    // Both words come without a line end, so the server has to recognise them as they stand. It
    // answers OK and then greets a second time, and the login goes on from that greeting.
    l.send("RING");
    l.send("CONNECT");
    EXPECT_TRUE(l.expect("OK"));
    EXPECT_TRUE(l.expect("etablie"));
    l.send("DIVEZEDIZO1.3\r");
    EXPECT_TRUE(l.expect("bienvenue"));
}

TEST_F(ServerTest, LogoutThenLoginAgainOnTheSameCall) {
    start();
    auto l = logged_in("carol", "carolpass");
    l->text_frame("*RACR\n");
    // A logout sends nothing this test waits for, so the log is polled, for up to 100 times 5 ms,
    // before the session's state is looked at.
    for (int i = 0; i < 100 && log_count("logout pseudo=\"carol\"") == 0; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(log_count("logout pseudo=\"carol\""), 1u);
    // Logged out: game frames are no longer taken.
    EXPECT_EQ(form({"carol"}), 0u);
    l->send("DIVEZEDIZO1.3\r");
    ASSERT_TRUE(l->expect("bienvenue"));
    EXPECT_EQ(answer_to(*l, "carol", "carolpass"), "Bon fun");
}

TEST_F(ServerTest, CreateOnLoginMakesTheAccountOnce) {
    Settings s;
    s.create_on_login = true;
    s.create_credit = 3;
    start(s);
    {
        // The block ends the first call, so the logins below come from a new one. They show that
        // the first password was stored: another is refused and does not replace it.
        Line l(server_->port());
        identify(l);
        EXPECT_EQ(answer_to(l, "newcomer", "premier"), "Bon fun");
    }
    Line m(server_->port());
    identify(m);
    EXPECT_EQ(answer_to(m, "newcomer", "autre"), "incorrect");
    EXPECT_EQ(answer_to(m, "newcomer", "premier"), "Bon fun");
    // The lookup runs on the server's thread, which also uses accounts_. The credit is still 3
    // after the second successful login, so only the creation set it.
    Accounts::Record r;
    server_->call([&] { accounts_->find("newcomer", r); });
    EXPECT_EQ(r.credit, 3);
}

// The database refusing to write stands for a full disk: the player is not
// told its pseudonym is taken, the log says why, the call is hung up.
TEST_F(ServerTest, AnAccountThatCannotBeMadeIsAServiceFaultNotARefusal) {
    Settings s;
    s.create_on_login = true;
    start(s);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    // A second connection takes the write lock and holds it until the ROLLBACK, so the server's
    // attempt to add the account fails with "database is locked", the text looked for in the log
    // below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    Line l(server_->port());
    identify(l);
    const std::string answer = answer_to(l, "nouveau", "secret");
    EXPECT_TRUE(l.closed(5000ms));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(answer.find("incorrect"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Bon fun"), std::string::npos) << answer;
    EXPECT_EQ(log_count("account cannot be created pseudo=\"nouveau\": database is locked"), 1u)
        << all_log();
    EXPECT_EQ(log_count("hang-up service-fault"), 1u);
    // With the database back, the same login makes the account.
    Line again(server_->port());
    identify(again);
    EXPECT_EQ(answer_to(again, "nouveau", "secret"), "Bon fun");
}

// A call past its address's share takes the place of that address's quietest
// call, never another address's, nor one in the middle of its login.
TEST_F(ServerTest, ANewcomerTakesThePlaceOfItsOwnAddresssQuietestCall) {
    Settings s;
    s.max_unauthenticated_per_address = 3;
    start(s);
    constexpr uint32_t here = 0x7F000001, there = 0x7F000002;
    Line elsewhere(server_->port(), there);
    ASSERT_TRUE(elsewhere.expect("etablie"));
    Line quiet(server_->port(), here);
    ASSERT_TRUE(quiet.expect("etablie"));
    Line logging_in(server_->port(), here);
    identify(logging_in);
    logging_in.text_frame("alice\r");
    ASSERT_TRUE(logging_in.expect("passe"));
    Line newer(server_->port(), here);
    ASSERT_TRUE(newer.expect("etablie"));
    // Lets the waiting calls be silent for over a second before the newcomer arrives. quiet has
    // then been silent longest, newer came after it, and logging_in has given its pseudonym and
    // still owes its password.
    std::this_thread::sleep_for(1200ms);
    Line newcomer(server_->port(), here);
    EXPECT_TRUE(newcomer.expect("etablie"));
    EXPECT_TRUE(quiet.closed());
    EXPECT_FALSE(newer.closed(100ms));
    EXPECT_FALSE(elsewhere.closed(100ms));
    logging_in.text_frame("motdepasse\r");
    EXPECT_TRUE(logging_in.expect("Bon fun"));
    EXPECT_EQ(log_count("hang-up silent-for-a-newcomer"), 1u) << all_log();
}

// Once the old call is closed, the pseudonym has to lead to the new session: form() finding alice
// shows that dropping the old call did not take her name out with it.
TEST_F(ServerTest, NewCallOfALoggedInPlayerReplacesTheOldOne) {
    start();
    auto old = logged_in("alice", "motdepasse");
    auto fresh = logged_in("alice", "motdepasse");
    EXPECT_TRUE(old->closed());
    EXPECT_NE(form({"alice"}), 0u);
}

// Bytes that can be worked out again from the seed. As 31 is odd, each run of 256 holds every
// value once, and the i >> 8 term shifts every run by one, so data displaced by 256 bytes does not
// match: with seed 9, p[0] is 9 and p[256] is 10.
Bytes payload_of(size_t n, uint8_t seed) {
    Bytes p(n);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
    return p;
}

Bytes opx(uint16_t marker, uint8_t dest, uint8_t src, const Bytes& payload) {
    Bytes f;
    append_opx_frame(f, marker, dest, src, payload);
    return f;
}

constexpr uint16_t SEND = 0xD18D;

TEST_F(ServerTest, CallsFoundGoneWhileOthersAreToldOfALeavingAreDroppedAfter) {
    // The lobby tells every player of one who leaves, from a loop over its
    // players; a send that finds another call gone must not drop that call
    // (and so end the loop's current entry) in the middle of it.
    // Touched by the server's thread only, which outlives this body: the
    // calls below still leave after it ends.
    auto here = std::make_shared<std::map<SessionId, int>>();
    Settings s;
    // The 4096-byte news below is over this limit by itself, so a single send is enough to find a
    // call gone, without having to fill the socket first.
    s.out_hard_limit = 2048;
    start(s, [here](Server& srv) {
        srv.add_login_handler([here](Session& p) { (*here)[p.id()] = 1; });
        srv.add_leave_handler([here, &srv](Session& p) {
            // The leaver is taken out before the loop, so it gets no news of its own leaving. The
            // map is shared by both handlers and lives as long as they do.
            here->erase(p.id());
            const Bytes news(4096, 'x');  // over every call's limit
            for (const auto& [other, unused] : *here) srv.send_frame(other, 0xF0, news);
        });
    });
    auto alice = logged_in("alice", "motdepasse");
    auto bob = logged_in("bob", "bobpass");
    auto carol = logged_in("carol", "carolpass");
    alice->hang_up();
    EXPECT_TRUE(bob->closed());
    EXPECT_TRUE(carol->closed());
    // One line each for bob and carol. alice hung up herself and is not among them, and the leave
    // handlers that run for bob and carol in turn add no further overflow.
    EXPECT_EQ(log_count("closed output-overflow"), 2u) << all_log();
    // The server goes on taking calls.
    auto again = logged_in("alice", "motdepasse");
}

// Three players in one game. Stations follow the order of the names given to form(): alice is 0,
// bob 1 and carol 2, and the tests' numbers rest on that.
class RelayTest : public ServerTest {
  protected:
    void SetUp() override {
        start();
        a_ = logged_in("alice", "motdepasse");
        b_ = logged_in("bob", "bobpass");
        c_ = logged_in("carol", "carolpass");
        ASSERT_NE(form({"alice", "bob", "carol"}), 0u);
    }
    // The frame as the station should get it: behind its own marker.
    void expect_frame(Line& l, uint8_t station, uint8_t dest, uint8_t src, const Bytes& payload) {
        // Reads just the length of the wanted frame, so a stray byte ahead of it shifts the
        // comparison and fails it. The caller checks buffered() for anything that came behind.
        const Bytes want = opx(default_station_marker(station), dest, src, payload);
        EXPECT_EQ(l.read(want.size()), want)
            << "station " << int(station) << " len " << payload.size();
    }
    std::unique_ptr<Line> a_, b_, c_;
};

TEST_F(RelayTest, PointToPointPayloadsArriveIntact) {
    // From a frame with no payload up to 2048 bytes, each sent from station 0 to 1 and from 2 to
    // 0, so two pairs and both directions of alice's line are covered.
    for (size_t n : {0u, 1u, 2u, 546u, 1500u, 2048u}) {
        const Bytes p = payload_of(n, static_cast<uint8_t>(n));
        a_->send(opx(SEND, 1, 0, p));
        expect_frame(*b_, 1, 1, 0, p);
        c_->send(opx(SEND, 0, 2, p));
        expect_frame(*a_, 0, 0, 2, p);
    }
    // A station that sends behind its own receive marker is heard too.
    const Bytes p = payload_of(10, 1);
    b_->send(opx(default_station_marker(1), 2, 1, p));
    expect_frame(*c_, 2, 2, 1, p);
}

TEST_F(RelayTest, BroadcastReachesEveryOtherStation) {
    for (size_t n : {0u, 700u, 2048u}) {
        const Bytes p = payload_of(n, 9);
        // Destination 15 stands for all other stations. It stays 15 in the delivered frames, so a
        // receiver can tell a broadcast from a frame meant for it alone.
        b_->send(opx(SEND, 15, 1, p));
        expect_frame(*a_, 0, 15, 1, p);
        expect_frame(*c_, 2, 15, 1, p);
    }
    // Nothing came back to the sender: the next thing it gets is this frame.
    const Bytes ping = payload_of(4, 4);
    a_->send(opx(SEND, 1, 0, ping));
    expect_frame(*b_, 1, 1, 0, ping);
    EXPECT_EQ(b_->buffered(), 0u);
}

TEST_F(RelayTest, TheSourceIsTheSendersStation) {
    const Bytes p = payload_of(8, 2);
    // The server knows which station the call belongs to, so it puts 0 in place of the 5 and logs
    // the change, and carol cannot be misled about the sender.
    a_->send(opx(SEND, 2, 5, p));  // claims to be station 5
    expect_frame(*c_, 2, 2, 0, p);
    EXPECT_EQ(log_count("fault opx-source-rewritten"), 1u);
}

// Each kind of bad input has its own fault line, expected once at the end although some kinds are
// sent twice. A fault costs alice her frame but not her call, and bob and carol see none of it.
TEST_F(RelayTest, BadInputIsDroppedOnceLoggedAndOthersPlayOn) {
    const Bytes p = payload_of(64, 3);
    // Garbage, twice.
    Bytes garbage = payload_of(3000, 77);
    a_->send(garbage);
    a_->send(garbage);
    // A frame for a station that does not exist, twice.
    a_->send(opx(SEND, 9, 0, p));
    a_->send(opx(SEND, 9, 0, p));
    // A length that lies: its header says 100 bytes, the next frame's bytes are eaten.
    Bytes liar = opx(SEND, 1, 0, payload_of(100, 1));
    // A three-byte payload makes a 12-byte frame in the auto-game test, so nine bytes are not
    // payload. This frame should then be 109 bytes and only 30 are sent: the 73 of the valid frame
    // behind it fall into the gap, and the sum cannot match.
    liar.resize(30);
    a_->send(liar);
    a_->send(opx(SEND, 1, 0, p));
    // A damaged payload.
    Bytes damaged = opx(SEND, 1, 0, p);
    // Byte 20 lies inside the 64-byte payload, so the header stays good and only the sum shows the
    // damage.
    damaged[20] ^= 0x55;
    a_->send(damaged);
    // Meanwhile bob and carol play.
    for (int i = 0; i < 5; ++i) {
        b_->send(opx(SEND, 2, 1, p));
        expect_frame(*c_, 2, 2, 1, p);
    }
    // Then a half frame, and alice is heard again once the gap has passed.
    Bytes half = opx(SEND, 1, 0, p);
    half.resize(10);
    a_->send(half);
    // Longer than the 300 ms frame timeout that start() sets. Without the pause, the next frame's
    // bytes would be taken as the rest of the half one.
    std::this_thread::sleep_for(400ms);
    a_->send(opx(SEND, 1, 0, p));
    expect_frame(*b_, 1, 1, 0, p);
    EXPECT_EQ(b_->buffered(), 0u);  // nothing of the bad frames reached bob
    EXPECT_EQ(log_count("fault opx-for-missing-station"), 1u) << all_log();
    EXPECT_EQ(log_count("fault stray-bytes"), 1u);
    EXPECT_EQ(log_count("fault bad-opx-sum"), 1u);
    EXPECT_EQ(log_count("fault half-frame"), 1u);
}

TEST_F(RelayTest, HangUpLeavesTheOthersPlaying) {
    Bytes half = opx(SEND, 1, 0, payload_of(500, 5));
    // alice goes in the middle of a frame, so its first 200 bytes must vanish with her and not
    // reach bob, whose next bytes are compared exactly.
    half.resize(200);
    a_->send(half);
    a_->hang_up();
    const Bytes p = payload_of(32, 6);
    for (int i = 0; i < 5; ++i) {
        b_->send(opx(SEND, 2, 1, p));
        expect_frame(*c_, 2, 2, 1, p);
        // Sent on each of the five rounds, yet the log is expected to name the missing station
        // once. The frame to bob right behind it shows that carol's call goes on being read.
        c_->send(opx(SEND, 0, 2, p));  // to alice, who is gone
        c_->send(opx(SEND, 1, 2, p));
        expect_frame(*b_, 1, 1, 2, p);
    }
    for (int i = 0; i < 100 && log_count("closed hang-up") == 0; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(log_count("closed hang-up"), 1u);
    EXPECT_EQ(log_count("fault opx-for-missing-station"), 1u);
}

// Destination 14 is the server itself. alice's frames are taken in order, so once bob has the
// second one the first has been handled, and the log can be checked without waiting. Had it been
// relayed, bob's read would have begun with it.
TEST_F(RelayTest, FramesToTheServerAreTakenThere) {
    const Bytes ack = {'A', 'C', 'K', 'E', 'X', 'E', 'C'};
    a_->send(opx(SEND, 14, 0, ack));
    const Bytes p = payload_of(4, 1);
    a_->send(opx(SEND, 1, 0, p));
    expect_frame(*b_, 1, 1, 0, p);
    EXPECT_EQ(log_count("ACKEXEC"), 1u);
    EXPECT_EQ(b_->buffered(), 0u);
}

// Giving a pseudonym alone must not replace the player who holds it: the old call yields only to a
// login that succeeds, so alice's first call still gets bob's frame.
TEST_F(RelayTest, ALoginDuringTheGameDoesNotDisturbIt) {
    Line late(server_->port());
    identify(late);
    late.text_frame("alice\r");  // alice's pseudonym, with no password to follow
    const Bytes p = payload_of(100, 8);
    b_->send(opx(SEND, 0, 1, p));
    expect_frame(*a_, 0, 0, 1, p);
}

TEST(ServerStandalone, AutoGameGroupsLoginsInOrder) {
    // Checked through the hook the binary offers to tests without a lobby.
    Settings s;
    // Two logins make a game without form_game being called; the first to log in becomes station 0
    // and the second station 1.
    s.auto_game = 2;
    s.listen = "127.0.0.1:0";
    s.hash_cost = HashCost::Min;
    const std::string path = testing::TempDir() + "server_auto_" + std::to_string(getpid()) + ".db";
    std::string e;
    auto acc = Accounts::open(path, e);
    ASSERT_TRUE(acc && passwords_init());
    std::string h;
    hash_password(Secret("pw"), HashCost::Min, h);
    acc->add("p1", h, 1);
    acc->add("p2", h, 1);
    Log log([](std::string_view) {});
    Server srv(s, log, *acc);
    ASSERT_TRUE(srv.start(e));
    std::thread t([&] { srv.run(); });
    std::vector<std::unique_ptr<Line>> lines;
    for (const char* p : {"p1", "p2"}) {
        auto l = std::make_unique<Line>(srv.port());
        ASSERT_TRUE(l->expect("etablie"));
        l->send("DIVEZEDIZO1.3\r");
        ASSERT_TRUE(l->expect("bienvenue"));
        l->text_frame(std::string(p) + "\r");
        ASSERT_TRUE(l->expect("passe"));
        l->text_frame("pw\r");
        // Waiting for the whole answer finishes p1's login before p2 calls, which fixes their
        // order and so their stations. It also takes the line end out of the way of the frame read
        // below.
        ASSERT_TRUE(l->expect("Bon fun\r\n"));
        lines.push_back(std::move(l));
    }
    const Bytes p = {1, 2, 3};
    lines[1]->send(opx(SEND, 0, 1, p));
    EXPECT_EQ(lines[0]->read(12), opx(default_station_marker(0), 0, 1, p));
    // The server's thread uses srv, log and acc, all locals of this test, so it has to be joined
    // before they go.
    srv.stop();
    t.join();
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
}

// Files asked of a player, pushed to one, and the reports on files.
class TransferTest : public ServerTest {
  protected:
    // Makes an empty directory and does not start the server: each test first puts paths below
    // dir_ into its Settings and then calls start().
    void SetUp() override {
        dir_ = std::filesystem::path(testing::TempDir()) /
               ("server_transfer_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // The server is stopped first, so that it writes nothing into the directory while that is
        // being removed.
        ServerTest::TearDown();
        std::filesystem::remove_all(dir_);
    }
    // The handler counts the game reports (C1h) that reach the lobby.
    void count_game_reports() {
        // Set on the server's thread, which reads the frame table while it serves calls.
        server_->call([this] {
            server_->frames().set(0xC1, [this](Session&, std::span<const uint8_t>) { ++reports_; });
        });
    }
    bool log_comes(std::string_view text) {
        for (int i = 0; i < 1000 && log_count(text) == 0; ++i) std::this_thread::sleep_for(10ms);
        return log_count(text) > 0;
    }
    // Waits up to ten seconds for n reports and then asks for exactly n, so one that had already
    // come too many makes it false.
    bool reports_reach(int n) {
        for (int i = 0; i < 1000 && reports_ < n; ++i) std::this_thread::sleep_for(10ms);
        return reports_ == n;
    }
    // Given as a string so that expect() can look for it. It is built from the two ends of the
    // bytes, so zero bytes inside are kept.
    static std::string packet(char type, int seq, std::string_view data = {}) {
        const Bytes p = encode_transfer_packet(type, seq, Bytes(data.begin(), data.end()));
        return {p.begin(), p.end()};
    }
    static Bytes game_report() {
        Bytes f;
        append_link_frame(f, 0xC1, Bytes{0});
        return f;
    }
    static std::string start_data() { return std::string(91, 'U') + "XLumoMORK"; }
    // KORVANE sending a file of one block, from the offset the server names:
    // "kept" when the server acknowledges its end, "refused" when it gives up.
    std::string send_one_block(Line& l, const std::string& name, const std::string& content,
                               size_t resumed_at = 0) {
        char size[16], offset[16];
        // Sizes and offsets travel as six upper-case hex digits: ten bytes give "00000A", an
        // offset of 5 gives "000005". The file name follows the size with nothing between.
        std::snprintf(size, sizeof size, "%06zX", content.size());
        std::snprintf(offset, sizeof offset, "%06zX", resumed_at);
        l.send(packet('S', 0, start_data()));
        if (!l.expect(packet('Y', 0))) return "no start";
        l.send(packet('F', 1, size + name));
        // The server names an offset only when it already holds a part of the file. From the first
        // byte its answer is empty, so a start at the wrong place ends here as "no header".
        if (!l.expect(packet('Y', 1, resumed_at ? offset : ""))) return "no header";
        const size_t n = content.size() - resumed_at;
        // The block begins with its length, low byte first: ten bytes give 0A 00. Only the bytes
        // from the offset on are sent.
        l.send(packet('D', 2,
                      std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)} +
                          content.substr(resumed_at)));
        if (!l.expect(packet('Y', 2))) return "no block";
        l.send(packet('Z', 3));
        // The end waits for the file to be on disk, which a busy machine makes slow.
        const std::string ack = packet('Y', 3), refused = packet('E', 3, "D");
        if (!l.expect("==>", 10s)) return "no end";
        // The three marker bytes are already read, which leaves six of the nine-byte
        // acknowledgement. A refusal carries one more byte, its "D", so only its first six are
        // compared; the last stays in the buffer, where the next expect() skips it.
        const Bytes rest = l.read(ack.size() - 3);
        if (rest == Bytes(ack.begin() + 3, ack.end())) return "kept";
        return rest == Bytes(refused.begin() + 3, refused.begin() + 9) ? "refused" : "no end";
    }
    std::string kept(const std::filesystem::path& p) {
        std::ifstream in(p);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::filesystem::path dir_;
    // Atomic because the handler counts on the server's thread and reports_reach() reads on the
    // test's.
    std::atomic<int> reports_{0};
};

TEST_F(TransferTest, ARequestedFileComesIntoThePlayersDirectory) {
    Settings s;
    s.upload_dir = dir_.string();
    s.request_file = "C:\\KORVANE\\KORVANE.CFG";
    start(s);
    count_game_reports();
    auto l = logged_in("Alice", "motdepasse");
    // The length is given because the text holds zero bytes, at which a plain literal would be
    // cut: 22 for the path, 5 for the name and a zero after each make 29. The login was "Alice",
    // but the request and the directory use the account's "alice".
    ASSERT_TRUE(l->expect(std::string_view("C:\\KORVANE\\KORVANE.CFG\0alice\0", 29)));
    // The client answered the lobby before it took the request: that is the lobby's.
    l->send(game_report());
    ASSERT_EQ(send_one_block(*l, "alice/KORVANE.CFG", "0123456789"), "kept");
    l->send(packet('B', 4));
    ASSERT_TRUE(l->expect(packet('Y', 4)));
    ASSERT_TRUE(log_comes("upload done files=1"));
    EXPECT_EQ(kept(dir_ / "alice" / "KORVANE.CFG"), "0123456789");
    EXPECT_TRUE(reports_reach(1));
    // The transfer over, frames go to the lobby again.
    l->send(game_report());
    EXPECT_TRUE(reports_reach(2));
}

TEST_F(TransferTest, AResumedFileThatDiffersFromItsReportIsAskedForAgain) {
    Settings s;
    s.upload_dir = dir_.string();
    s.request_file = "X.CFG";
    start(s);
    // A call cut meanwhile left the first half of an older version.
    std::filesystem::create_directories(dir_ / "alice");
    // The name of an unfinished file holds the expected size in hex, here ten bytes, so the server
    // resumes it for a file of that size. The five bytes in it make the offset 5.
    std::ofstream(dir_ / "alice" / ".X.CFG.00000A.part") << "01234";
    auto l = logged_in("alice", "motdepasse");
    ASSERT_TRUE(l->expect(std::string_view("\0\0\0\0\0X.CFG\0", 11)));
    ASSERT_TRUE(l->expect(std::string_view("X.CFG\0alice\0", 12)));
    const std::string now = "abcdefghij";
    // The report holds a kind byte, the size 10 in four bytes, low byte first, the checksum in the
    // same order, four zero bytes and the path with its closing zero.
    Bytes report = {0, 10, 0, 0, 0};
    const uint32_t crc = crc32_register(0xFFFFFFFFu, Bytes(now.begin(), now.end()));
    for (int i = 0; i < 4; ++i) report.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    for (uint8_t b : std::string_view("\0\0\0\0X.CFG\0", 10)) report.push_back(b);
    Bytes f;
    append_link_frame(f, FRAME_FILE_REPORT, report);
    l->send(f);
    // The kept "01234" and the sent "fghij" make "01234fghij", which has the right size but not
    // the checksum reported for "abcdefghij", so the server refuses it at the end.
    ASSERT_EQ(send_one_block(*l, "alice/X.CFG", now, 5), "refused");
    // Asked again at once; this time from its first byte.
    ASSERT_TRUE(l->expect(std::string_view("X.CFG\0alice\0", 12)));
    l->send(f);
    ASSERT_EQ(send_one_block(*l, "alice/X.CFG", now), "kept");
    EXPECT_EQ(kept(dir_ / "alice" / "X.CFG"), now);
}

TEST_F(TransferTest, ARequestWaitsForThePushAndFramesBeforeThePushAreKept) {
    const auto pushed = dir_ / "P.BIN";
    std::ofstream(pushed) << "abc";
    Settings s;
    // Kept apart from the pushed file, which lies in dir_ itself.
    s.upload_dir = (dir_ / "up").string();
    s.push_file = pushed.string();
    s.request_file = "X.CFG";
    start(s);
    count_game_reports();
    auto l = logged_in("alice", "motdepasse");
    ASSERT_TRUE(l->expect(packet('S', 0, start_data())));
    // The client has not answered the push's start packet yet, so this frame is still the lobby's
    // and has to be counted.
    l->send(game_report());
    l->send(packet('Y', 0));
    ASSERT_TRUE(l->expect(packet('F', 1, "000003P.BIN")));
    EXPECT_TRUE(reports_reach(1));
    // The client gives up at the file header. The failed push still has to make way for the
    // request that waits behind it.
    l->send(packet('E', 1, "U"));
    ASSERT_TRUE(log_comes("push failed: client abandoned (U)"));
    // Only then is the file asked for.
    EXPECT_TRUE(l->expect(std::string_view("X.CFG\0alice\0", 12)));
    EXPECT_EQ(log_count("request path=\"X.CFG\""), 1u);
}

TEST_F(TransferTest, FramesForAPlayerWaitForItsPushAndTheListsComeWhole) {
    std::string content;
    // Every byte value occurs, control bytes included, so the data has to survive unchanged.
    // Neighbours differ by 7 or 8, so two equal bytes never meet and the "==>" marker does not
    // appear inside.
    for (int i = 0; i < 2500; ++i) content += static_cast<char>(i * 7 + i / 256);
    const auto pushed = dir_ / "P.BIN";
    std::ofstream(pushed, std::ios::binary) << content;
    Settings s;
    s.upload_dir = (dir_ / "up").string();
    s.push_file = pushed.string();
    start(s, [](Server& srv) {
        // An empty EFh frame stands for the full lists, so its place among the other frames can be
        // checked.
        srv.set_lists_handler([&srv](Session& p) { srv.send_frame(p.id(), 0xEF, {}); });
    });
    auto l = logged_in("alice", "motdepasse");
    ASSERT_TRUE(l->expect(packet('S', 0, start_data())));
    auto frame = [](uint8_t type, std::string_view text) {
        Bytes f;
        append_link_frame(f, type, Bytes(text.begin(), text.end()));
        return std::string(f.begin(), f.end());
    };
    // Others' doings during the push: a message, list changes, another message.
    server_->call([&] {
        // All four frames are handed over before the client answers the start packet, so the push
        // is sure to be running. The two list changes, E2h and E4h, do not come later as such: the
        // full lists sent after the push take their place, and the two messages follow.
        const SessionId id = server_->session_of("alice")->id();
        for (auto [type, text] : {std::pair<uint8_t, std::string_view>{0xF0, "pendant"},
                                  {0xE2, "bob"},
                                  {0xE4, ""},
                                  {0xF0, "ensuite"}})
            server_->send_frame(id, type, Bytes(text.begin(), text.end()));
    });
    l->send(packet('Y', 0));
    Bytes stray, got;
    for (char type = 0; type != 'B';) {
        auto between = l->upto("==>");
        ASSERT_TRUE(between) << "the push stopped";
        stray.insert(stray.end(), between->begin(), between->end());
        const Bytes length = l->read(2);
        ASSERT_EQ(length.size(), 2u);
        // The length is split into six low bits and six high bits, with the top two bits of each
        // byte masked off: 44 and 1 give 44 + 64 = 108.
        const Bytes body = l->read((length[0] & 0x3F) | (length[1] & 0x3F) << 6);
        ASSERT_GE(body.size(), 4u);
        type = static_cast<char>(body[1]);
        // A body starts with the sequence number plus 32, the type and two more bytes. In a data
        // packet the block's own two-byte length follows, so the content begins at 6.
        if (type == 'D') got.insert(got.end(), body.begin() + 6, body.end());
        // Each packet is acknowledged with its own number, and the server sends no further until
        // it is.
        l->send(packet('Y', body[0] - 32));
    }
    EXPECT_TRUE(stray.empty()) << "bytes inside the transfer: " << stray.size();
    EXPECT_EQ(std::string(got.begin(), got.end()), content);
    // Then the lists whole, and what waited in its order.
    const std::string after = frame(0xEF, "") + frame(0xF0, "pendant") + frame(0xF0, "ensuite");
    EXPECT_EQ(l->read(after.size()), Bytes(after.begin(), after.end()));
}

TEST_F(TransferTest, AFileReportIsLogged) {
    Settings s;
    // The "program:" prefix is not sent as text: it becomes the first byte 1 of the query, and
    // only the name follows.
    s.query_file = "program:KORVANE.CFG";
    start(s);
    auto l = logged_in("alice", "motdepasse");
    ASSERT_TRUE(l->expect(std::string_view("\x01\0\0\0\0KORVANE.CFG\0", 17)));
    Bytes f;
    // Kind 1, then size and checksum with the low byte first: DD 01 00 00 is 1DDh, or 477, and 78
    // 56 34 12 is 12345678 in hex. Four zero bytes and the path follow. The log line writes each
    // backslash of the path twice.
    const std::string_view report(
        "\x01\xDD\x01\0\0\x78\x56\x34\x12\0\0\0\0C:\\KORVANE\\KORVANE.CFG\0", 36);
    append_link_frame(f, FRAME_FILE_REPORT, Bytes(report.begin(), report.end()));
    l->send(f);
    EXPECT_TRUE(log_comes(
        "file report kind=1 path=\"C:\\\\KORVANE\\\\KORVANE.CFG\" size=477 crc=12345678"));
}

TEST_F(TransferTest, NoSecondTransferWhileOneRuns) {
    Settings s;
    s.upload_dir = dir_.string();
    start(s);
    auto l = logged_in("alice", "motdepasse");
    bool first = false, second = false, query = false, push = false;
    // All four attempts run inside one call(), so the server handles no input between them and the
    // first transfer cannot have ended. The other three are refused by their return value, whether
    // they ask, query or push.
    server_->call([&] {
        const SessionId id = server_->session_of("alice")->id();
        first = server_->request_file(id, "A.CFG");
        second = server_->request_file(id, "B.CFG");
        query = server_->query_file(id, FileQuery{});
        push = server_->push_file(id, {1}, "P");
    });
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(query);
    EXPECT_FALSE(push);
}

}  // namespace
}  // namespace server
