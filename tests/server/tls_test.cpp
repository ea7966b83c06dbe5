// Calls on the server's TLS port, with the certificate tls-init makes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "server/link_frame.h"
#include "server/opx_codec.h"
#include "server/passwords.h"
#include "server/server.h"
#include "server/tls_listener.h"
#include "tests/support/tls_line.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using tls_test::TlsLine;

// Runs a real server on its own thread, with its files in a temporary directory and its log kept
// in memory. A test changes settings_ first, then calls make_certificate() and start(), because
// the server is built from settings_ in start().
class TlsServerTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's files,
        // and the directory is emptied in case an earlier run with the same id left something.
        dir_ = fs::temp_directory_path() / ("server_tls_test_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        settings_.tls_cert = (dir_ / "korvane.crt").string();
        settings_.tls_key = (dir_ / "korvane.key").string();
    }
    void TearDown() override {
        // Null when a test ended before start() built the server.
        if (server_) {
            server_->stop();
            thread_.join();
        }
        // The server goes before the accounts it was given by reference, and the directory last,
        // since the database file is inside it.
        server_.reset();
        accounts_.reset();
        fs::remove_all(dir_);
    }
    void make_certificate() {
        std::string report, error;
        ASSERT_TRUE(tls_init(settings_, {}, report, error)) << error;
    }
    // The server with alice's account, plain and TLS calls on free ports.
    void start() {
        // Port 0 lets the system pick a free port, so tests ask port() and tls_port() for the real
        // ones.
        settings_.listen = "127.0.0.1:0";
        settings_.tls_listen = "127.0.0.1:0";
        settings_.hash_cost = HashCost::Min;
        std::string error;
        accounts_ = Accounts::open((dir_ / "korvane.db").string(), error);
        ASSERT_TRUE(accounts_) << error;
        ASSERT_TRUE(passwords_init());
        std::string hash;
        ASSERT_TRUE(hash_password(Secret("motdepasse"), HashCost::Min, hash));
        for (const char* pseudo : {"alice", "bob"})
            ASSERT_EQ(accounts_->add(pseudo, hash, 10), Accounts::Result::Ok);
        log_ = std::make_unique<Log>([this](std::string_view line) {
            // Lines arrive from the server's thread while the test reads the text, so both sides
            // take the mutex.
            std::lock_guard lock(mutex_);
            log_text_ += std::string(line) + "\n";
        });
        server_ = std::make_unique<Server>(settings_, *log_, *accounts_);
        ASSERT_TRUE(server_->start(error)) << error;
        // Checked before the loop runs: a port other than 0 shows that the TLS listener is bound.
        ASSERT_NE(server_->tls_port(), 0);
        thread_ = std::thread([this] { server_->run(); });
    }
    std::string log() {
        // Returns a copy made under the lock, so the caller can search it while the server goes on
        // logging.
        std::lock_guard lock(mutex_);
        return log_text_;
    }
    // The client's side of the login, over TLS.
    void log_in(TlsLine& line, const std::string& pseudo = "alice") {
        ASSERT_TRUE(line.expect("etablie"));
        // The opening goes out in three sends, so the server has to put it together from pieces.
        ASSERT_TRUE(line.send("DIVEZEDIZO") && line.send("1.3") && line.send("\r"));
        ASSERT_TRUE(line.expect("bienvenue"));
        // Each answer is sent as a text frame, and the next one waits for the reply to the last:
        // the pseudo brings "passe", the password "Bon fun".
        for (auto [answer, reply] :
             {std::pair{pseudo + "\r", "passe"}, {"motdepasse\r", "Bon fun"}}) {
            std::vector<uint8_t> frame;
            append_text_frame(frame, answer);
            ASSERT_TRUE(line.send(std::string(frame.begin(), frame.end())));
            ASSERT_TRUE(line.expect(reply)) << answer;
        }
    }

    fs::path dir_;
    Settings settings_;
    std::unique_ptr<Accounts> accounts_;
    std::unique_ptr<Log> log_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
    std::mutex mutex_;
    std::string log_text_;
};

TEST_F(TlsServerTest, APlayerLogsInOverTlsAndPlainCallsStillCome) {
    make_certificate();
    start();
    std::string error;
    auto line = TlsLine::connect(server_->tls_port(), error);
    ASSERT_TRUE(line) << error;
    log_in(*line);
    EXPECT_NE(log().find("login pseudo=\"alice\" accepted"), std::string::npos) << log();
    EXPECT_NE(log().find("(TLS)"), std::string::npos);
    // The password must not show up in the log.
    EXPECT_EQ(log().find("motdepasse"), std::string::npos);
    // Local calls in clear are still answered on the other port.
    int plain = tls_test::connect_loopback(server_->port());
    ASSERT_GE(plain, 0);
    // The 3000 ms limit makes a silent server fail the test instead of blocking it in recv.
    pollfd p{plain, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 3000), 1);
    char buf[64] = {};
    EXPECT_GT(recv(plain, buf, sizeof buf - 1, 0), 0);
    EXPECT_NE(std::string(buf).find("etablie"), std::string::npos);
    close(plain);
}

TEST_F(TlsServerTest, AGamesFramesCrossTlsIntactInBursts) {
    make_certificate();
    // Room for a whole burst, so that nothing is dropped for reading late.
    settings_.out_soft_limit = 4 << 20;
    settings_.out_hard_limit = 8 << 20;
    start();
    std::string error;
    auto alice = TlsLine::connect(server_->tls_port(), error);
    ASSERT_TRUE(alice) << error;
    log_in(*alice, "alice");
    auto bob = TlsLine::connect(server_->tls_port(), error);
    ASSERT_TRUE(bob) << error;
    log_in(*bob, "bob");
    uint32_t game = 0;
    // game is read on the next line, so call() has to have run the lambda by the time it returns.
    server_->call([&] { game = server_->form_game({"alice", "bob"}); });
    ASSERT_NE(game, 0u);
    // Many records in one write: what the sessions hold past a read must not wait.
    std::string burst, want;
    // Each payload is one byte shorter than the one before, so frame ends fall at shifting places
    // in the stream. The fill depends on frame and position, so a swapped or shifted piece shows:
    // byte 3 of frame 2 is 14 + 93 = 107.
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> payload(OPX_MAX_PAYLOAD - static_cast<size_t>(i));
        for (size_t k = 0; k < payload.size(); ++k)
            payload[k] = static_cast<uint8_t>(i * 7 + k * 31);
        std::vector<uint8_t> sent, received;
        // The two copies differ in the marker alone: alice sends 0xD18D and bob must receive the
        // default marker for station 1.
        append_opx_frame(sent, 0xD18D, 1, 0, payload);
        append_opx_frame(received, default_station_marker(1), 1, 0, payload);
        burst.append(sent.begin(), sent.end());
        want.append(received.begin(), received.end());
    }
    // Has to be read before the burst, because got() is later compared with the expected bytes
    // exactly and a leftover line end would spoil the match.
    ASSERT_TRUE(bob->expect("\r\n"));  // the end of "Bon fun"
    ASSERT_TRUE(alice->send(burst, 10000));
    EXPECT_TRUE(bob->read_at_least(want.size(), 10000));
    EXPECT_EQ(bob->got().size(), want.size());
    // Compared inside EXPECT_TRUE so that a failure does not print the whole binary burst.
    EXPECT_TRUE(bob->got() == want);
}

TEST_F(TlsServerTest, SilentAndStalledTlsCallsGoLikeSilentCallsAndHoldNobodyUp) {
    make_certificate();
    // Short enough for both hang-ups to come well within the 10000 ms polls below, yet long enough
    // for the third caller to log in first.
    settings_.login_idle_s = 3;
    start();
    // One sends nothing; one stops in the middle of its first handshake record.
    int silent = tls_test::connect_loopback(server_->tls_port());
    int stalled = tls_test::connect_loopback(server_->tls_port());
    ASSERT_GE(silent, 0);
    ASSERT_GE(stalled, 0);
    // A TLS record header is five bytes long, so four leave the server waiting for the rest.
    // MSG_NOSIGNAL turns a closed connection into an error instead of a signal that would kill the
    // test.
    ASSERT_EQ(send(stalled, "\x16\x03\x01\x02", 4, MSG_NOSIGNAL), 4);
    // Meanwhile another caller gets through: before the two are hung up, so
    // the loop did not wait for them.
    std::string error;
    auto line = TlsLine::connect(server_->tls_port(), error, 10000);
    ASSERT_TRUE(line) << error;
    log_in(*line);
    EXPECT_EQ(log().find("login-idle"), std::string::npos) << log();
    for (int fd : {silent, stalled}) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1) << "the call was not dropped";
        char c;
        // 0 is an orderly close and -1 a reset; both count as hung up, while a byte received would
        // not.
        EXPECT_LE(recv(fd, &c, 1, 0), 0);
        close(fd);
    }
    // Stepping one past each match finds the next one, and offsets hold between copies because the
    // log only grows. Two matches mean the caller who logged in was not hung up as idle.
    size_t idle = 0;
    for (size_t at = 0; (at = log().find("hang-up login-idle", at)) != std::string::npos; ++at)
        ++idle;
    EXPECT_EQ(idle, 2u) << log();
}

TEST_F(TlsServerTest, ACallInClearOnTheTlsPortIsDroppedWithTheReason) {
    make_certificate();
    start();
    int fd = tls_test::connect_loopback(server_->tls_port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, "DIVEZEDIZO1.3\r", 14, MSG_NOSIGNAL), 14);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 3000), 1);
    char buf[256];
    // Whatever TLS says back (an alert at most), never the greeting.
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // A reset makes n -1, which as a size_t would be a huge length, so it is raised to 0 first.
    EXPECT_EQ(std::string(buf, static_cast<size_t>(std::max<ssize_t>(n, 0))).find("etablie"),
              std::string::npos);
    close(fd);
    // The log line comes from the server's thread, so wait for it up to 100 times 20 ms, 2 seconds
    // in all.
    for (int i = 0; i < 100 && log().find("tls-handshake-failed") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(log().find("TLS handshake failed: "), std::string::npos) << log();
}

TEST_F(TlsServerTest, TlsInitMakesAPairOnceAndTheServerNeedsIt) {
    // Without the files the server does not start, and says what makes them.
    settings_.tls_listen = "127.0.0.1:0";
    {
        // A separate database and a server local to this block, both gone before start() builds
        // the fixture's own.
        std::string error;
        auto accounts = Accounts::open((dir_ / "none.db").string(), error);
        ASSERT_TRUE(accounts) << error;
        Log quiet([](std::string_view) {});
        settings_.hash_cost = HashCost::Min;
        Server srv(settings_, quiet, *accounts);
        EXPECT_FALSE(srv.start(error));
        EXPECT_NE(error.find("tls-init"), std::string::npos) << error;
    }
    std::string report, error;
    ASSERT_TRUE(tls_init(settings_, {"korvane.example", "192.0.2.7"}, report, error)) << error;
    EXPECT_NE(report.find("korvane.example, 192.0.2.7"), std::string::npos) << report;
    EXPECT_NE(report.find("pin=korvane.crt"), std::string::npos) << report;
    struct stat key {
    }, cert{};
    ASSERT_EQ(stat(settings_.tls_key.c_str(), &key), 0);
    ASSERT_EQ(stat(settings_.tls_cert.c_str(), &cert), 0);
    // The mask drops the file type bits. The key may be read and written by its owner alone; the
    // certificate can be read by everyone.
    EXPECT_EQ(key.st_mode & 0777, 0600u);
    EXPECT_EQ(cert.st_mode & 0777, 0644u);
    // A second run keeps the pair players already hold.
    std::vector<uint8_t> before, after;
    // The bytes are loaded on both sides of the refused run, to show that it left the certificate
    // as it was.
    ASSERT_TRUE(tls::load_certificate(settings_.tls_cert, before, error));
    EXPECT_FALSE(tls_init(settings_, {}, report, error));
    EXPECT_NE(error.find("already there"), std::string::npos) << error;
    ASSERT_TRUE(tls::load_certificate(settings_.tls_cert, after, error));
    EXPECT_EQ(before, after);
    // The same settings_ that failed without the files now start a server, so the pair is usable.
    start();
}

}  // namespace
}  // namespace server
