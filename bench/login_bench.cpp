// Login benchmark: time from the call to "Bon fun" for 1, 50 and 200 calls
// logging in at once, on loopback, with the hash cost it names and what one
// hash takes; and how many calls the system's accept queue turned away
// meanwhile (ListenOverflows, system-wide: a burst that trips the queue waits
// for the SYN retry). Each caller speaks as the client does, with its waits.
//   login_bench [--hash-cost COST] [--listen 127.0.0.1:PORT] [--SETTING VALUE]
// A plain program; not a test.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_line.h"
#include "bench/bench_server.h"
#include "server/link_frame.h"
#include "server/passwords.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double UNIT_MS = 50 * 1000 / 18.2065;  // the client's wait unit

void text_frame(int fd, const std::string& text) {
    std::vector<uint8_t> f;
    server::append_text_frame(f, text + "\r");
    [[maybe_unused]] ssize_t n = send(fd, f.data(), f.size(), MSG_NOSIGNAL);
}

// Milliseconds from the call to "Bon fun", or -1 when a wait of the client's ran out.
double log_in(uint16_t port, const std::string& pseudo) {
    const auto start = Clock::now();
    const int fd = dial_loopback(port);
    if (fd < 0) return -1;
    std::string seen;
    bool ok = wait_for_texts(fd, seen, {"etablie"}, UNIT_MS + 30000) == 0;
    const std::string id = "DIVEZEDIZO1.3\r";
    ok = ok && send(fd, id.data(), id.size(), MSG_NOSIGNAL) > 0 &&
         wait_for_texts(fd, seen, {"bienvenue"}, 10 * UNIT_MS) == 0;
    bool asked = false;
    for (int attempt = 0; ok && attempt < 4 && !asked; ++attempt) {
        text_frame(fd, pseudo);
        asked = wait_for_texts(fd, seen, {"passe"}, 3 * UNIT_MS) == 0;
    }
    ok = ok && asked;
    if (ok) text_frame(fd, "mot-" + pseudo);
    ok = ok && wait_for_texts(fd, seen, {"Bon fun", "incorrect", "insuffisant"}, 5 * UNIT_MS) == 0;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    close(fd);
    return ok ? ms : -1;
}

// The system's count of calls its accept queues turned away; -1 unknown.
long listen_overflows() {
    std::FILE* f = std::fopen("/proc/net/netstat", "r");
    if (!f) return -1;
    char names[8192], values[8192];
    long found = -1;
    while (found < 0 && std::fgets(names, sizeof names, f) &&
           std::fgets(values, sizeof values, f)) {
        if (std::strncmp(names, "TcpExt:", 7) != 0) continue;
        char* ns = nullptr;
        char* vs = nullptr;
        char* n = strtok_r(names, " \n", &ns);
        char* v = strtok_r(values, " \n", &vs);
        for (; n && v; n = strtok_r(nullptr, " \n", &ns), v = strtok_r(nullptr, " \n", &vs))
            if (std::strcmp(n, "ListenOverflows") == 0) found = std::atol(v);
    }
    std::fclose(f);
    return found;
}

// The median of a few hashes at the cost, in milliseconds.
double hash_ms(server::HashCost cost) {
    std::vector<double> ms;
    std::string out;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        server::hash_password(server::Secret("mot-de-passe"), cost, out);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    BenchServer bench("login_bench");
    server::Settings s = BenchServer::settings();  // the default hash cost and hashing threads
    s.create_on_login = true;  // every login hashes, as a check of a known account does
    s.max_connections = 512;
    s.max_unauthenticated = 256;
    s.max_unauthenticated_per_address = 256;
    BenchArgs args;
    if (!bench_args(argc, argv, {}, s, args)) return 2;
    server::Server* started = bench.start(s);
    if (!started) return 1;
    server::Server& srv = *started;
    std::printf("hash cost %s, %.1f ms a hash, %zu hashing threads, %zu logins checked at once\n",
                std::string(server::hash_cost_name(s.hash_cost)).c_str(), hash_ms(s.hash_cost),
                srv.hash_threads(), srv.login_capacity());
    std::printf("%-8s %10s %10s %10s %10s %8s %10s\n", "logins", "min ms", "median ms", "p95 ms",
                "max ms", "late", "overflows");
    int round = 0;
    for (size_t n : {1u, 50u, 200u}) {
        const long overflows_before = listen_overflows();
        std::vector<double> ms(n);
        std::vector<std::thread> callers;
        for (size_t i = 0; i < n; ++i)
            callers.emplace_back([&, i] {
                ms[i] = log_in(srv.port(), "b" + std::to_string(round) + "_" + std::to_string(i));
            });
        for (auto& t : callers) t.join();
        const size_t late = static_cast<size_t>(std::count(ms.begin(), ms.end(), -1.0));
        std::erase(ms, -1.0);
        std::sort(ms.begin(), ms.end());
        auto at = [&](double q) {
            return ms.empty() ? 0.0
                              : ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))];
        };
        const long overflows_after = listen_overflows();
        std::printf("%-8zu %10.0f %10.0f %10.0f %10.0f %8zu %10ld\n", n, at(0), at(0.5), at(0.95),
                    ms.empty() ? 0.0 : ms.back(), late,
                    overflows_before < 0 ? -1L : overflows_after - overflows_before);
        ++round;
    }
    return 0;
}
