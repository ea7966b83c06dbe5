// TLS against plain TCP, side by side, on the same server: the time from the
// call to the greeting and to "Bon fun" (default hash cost, one login at a
// time), and the latency of a relayed OPX frame between two stations of a
// game. A plain program; not a test.
//   tls_bench [LOGINS] [FRAMES]
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_server.h"
#include "server/link_frame.h"
#include "server/opx_codec.h"
#include "server/relay.h"
#include "tests/support/tls_line.h"

namespace {

using Clock = std::chrono::steady_clock;
using tls_test::PlainLine;
using tls_test::TlsLine;

// Fractional milliseconds, so times well under one millisecond keep their precision.
double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Both times count from the same start, taken before the connection is made, so login_ms includes
// greeting_ms and the two must not be added.
struct Timed {
    double greeting_ms = 0, login_ms = 0;
};

// The client's side of the login; false when the server did not answer it.
template <class Line>
bool log_in(Line& line, const std::string& pseudo, Clock::time_point called, Timed& t) {
    if (!line.expect("etablie")) return false;
    t.greeting_ms = ms_since(called);
    // The && and || chain stops at the first send that fails, so the wait for "bienvenue" starts
    // only after all three strings have gone out.
    if (!line.send("DIVEZEDIZO") || !line.send("1.3") || !line.send("\r") ||
        !line.expect("bienvenue"))
        return false;
    // Two question-and-answer rounds: the pseudo must bring "passe", then the password must bring
    // "Bon fun". The order matters, since each reply is awaited before the next answer is sent.
    for (auto [answer, reply] :
         {std::pair{pseudo + "\r", "passe"}, {"benchpass\r", "Bon fun\r\n"}}) {
        std::vector<uint8_t> frame;
        // These answers travel inside text frames, unlike the raw strings sent before "bienvenue".
        server::append_text_frame(frame, answer);
        if (!line.send(std::string(frame.begin(), frame.end())) || !line.expect(reply, 10000))
            return false;
    }
    t.login_ms = ms_since(called);
    return true;
}

// A logged-in call, plain or TLS, and when it came.
struct Call {
    std::unique_ptr<PlainLine> plain;
    std::unique_ptr<TlsLine> tls;
    Timed timed;
};

// Connects and logs in, leaving the line open in c for as long as c lives. Only the pointer for
// the chosen kind is set. The clock starts before connecting, so connection set-up counts in both
// times.
bool call(uint16_t port, bool over_tls, const std::string& pseudo, Call& c) {
    const auto called = Clock::now();
    std::string error;
    if (over_tls) {
        c.tls = TlsLine::connect(port, error);
        return c.tls && log_in(*c.tls, pseudo, called, c.timed);
    }
    int fd = tls_test::connect_loopback(port);
    if (fd < 0) return false;
    c.plain = std::make_unique<PlainLine>(fd);
    return log_in(*c.plain, pseudo, called, c.timed);
}

// Takes v by value, so sorting leaves the caller's samples alone. The index is p times the count,
// rounded down and capped at the last: of 20 samples, 0.5 picks index 10, and 1 gives 20, capped
// to 19, the slowest. No samples gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// One frame at a time from station 0 to station 1: the time until it is in.
template <class Line>
std::vector<double> relay_latency(Line& from, Line& to, size_t payload, int frames) {
    // arrives is built only for its length, which tells how many bytes to wait for; the received
    // bytes are not compared with it.
    std::vector<uint8_t> data(payload, 0x5A), sent, arrives;
    server::append_opx_frame(sent, 0xD18D, 1, 0, data);
    server::append_opx_frame(arrives, server::default_station_marker(1), 1, 0, data);
    const std::string out(sent.begin(), sent.end());
    std::vector<double> ms;
    // Drops what the login left in the buffer, which would otherwise count towards the first frame
    // and shorten its time.
    to.got().clear();
    for (int i = 0; i < frames; ++i) {
        const auto t = Clock::now();
        // A failure ends the run early and the samples so far are still returned, so the
        // percentiles may rest on fewer than frames values.
        if (!from.send(out) || !to.read_at_least(arrives.size())) break;
        ms.push_back(ms_since(t));
        to.got().erase(0, arrives.size());
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int logins = argc > 1 ? std::atoi(argv[1]) : 20;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 2000;
    const std::string dir = "/tmp/korv_tls_bench_" + std::to_string(getpid());
    std::string error;
    std::filesystem::create_directories(dir);
    server::Settings s;
    // Port 0 lets the system choose a free port; tls_port() gives the real one later.
    s.tls_listen = "127.0.0.1:0";
    s.tls_cert = dir + "/bench.crt";
    s.tls_key = dir + "/bench.key";
    // Every call here comes from the loopback address, so the per-address limits are set high to
    // keep them from cutting into the run.
    s.max_unauthenticated_per_address = 1000;
    s.lockout_address_after = 100000;
    if (!tls_test::write_pair(s.tls_cert, s.tls_key, {"127.0.0.1"}, -60, 3600, error)) {
        std::fprintf(stderr, "tls_bench: %s\n", error.c_str());
        return 1;
    }
    BenchServer bench("tls_bench");
    server::Accounts* accounts = bench.accounts();
    if (!accounts) return 1;
    std::string hash;
    // One hash serves all five accounts, made at the same s.hash_cost the server is started with.
    if (!server::hash_password(server::Secret("benchpass"), s.hash_cost, hash)) return 1;
    const char* pseudos[] = {"p0", "p1", "t0", "t1", "login"};
    for (const char* p : pseudos) accounts->add(p, hash, 1000);
    server::Server* srv = bench.start(s);
    if (!srv) return 1;

    std::printf("%-40s %12s %12s\n", "", "plain TCP", "TLS");
    std::vector<double> greet[2], login[2];
    for (int i = 0; i < logins; ++i) {
        // Plain (0) and TLS (1) calls alternate, so a change in machine load during the run
        // touches both columns.
        for (int t = 0; t < 2; ++t) {
            // Declared inside the loop so that its line is destroyed before the next call, which
            // uses the same pseudo.
            Call c;
            if (!call(t ? srv->tls_port() : srv->port(), t, "login", c)) {
                std::fprintf(stderr, "tls_bench: a login failed\n");
                return 1;
            }
            greet[t].push_back(c.timed.greeting_ms);
            login[t].push_back(c.timed.login_ms);
        }
    }
    std::printf("%-40s %9.2f ms %9.2f ms\n", "call to greeting, median", percentile(greet[0], 0.5),
                percentile(greet[1], 0.5));
    std::printf("%-40s %9.2f ms %9.2f ms\n", "call to \"Bon fun\", median",
                percentile(login[0], 0.5), percentile(login[1], 0.5));
    std::printf("%-40s %9.2f ms %9.2f ms\n", "call to \"Bon fun\", slowest",
                percentile(login[0], 1), percentile(login[1], 1));

    // These four stay in scope to the end because the relay runs below use their open lines.
    Call p0, p1, t0, t1;
    if (!call(srv->port(), false, "p0", p0) || !call(srv->port(), false, "p1", p1) ||
        !call(srv->tls_port(), true, "t0", t0) || !call(srv->tls_port(), true, "t1", t1)) {
        std::fprintf(stderr, "tls_bench: the stations did not log in\n");
        return 1;
    }
    uint32_t games[2] = {};
    srv->call([&] {
        games[0] = srv->form_game({"p0", "p1"});
        games[1] = srv->form_game({"t0", "t1"});
    });
    // A zero game number counts as failure.
    if (!games[0] || !games[1]) return 1;
    for (size_t payload : {64u, 546u, 2048u}) {
        auto plain = relay_latency(*p0.plain, *p1.plain, payload, frames);
        auto over_tls = relay_latency(*t0.tls, *t1.tls, payload, frames);
        // With 2000 samples, 0.99 picks index 1980, leaving 19 samples after it in sorted order.
        for (auto [label, p] : {std::pair{"median", 0.5}, {"99th percentile", 0.99}}) {
            char name[64];
            std::snprintf(name, sizeof name, "relayed %zu-byte frame, %s", payload, label);
            std::printf("%-40s %9.1f us %9.1f us\n", name, percentile(plain, p) * 1000,
                        percentile(over_tls, p) * 1000);
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
