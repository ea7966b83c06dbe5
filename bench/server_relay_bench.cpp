// Relay benchmark: frames per second and median latency through the server,
// for 2 to 250 stations on loopback, beside the latency through a bare hop (a
// thread that sleeps in epoll as the server does and forwards the bytes
// unread), so that "added" is the server's own work; and the server's CPU
// time per frame it relays at a line's pace. The stations are driven by
// several threads (whole games each), so that the bench's side does not cap
// the frames a second.
//   server_relay_bench [SECONDS] [IDLE] [--threads N] [--listen 127.0.0.1:PORT]
//                      [--SETTING VALUE]
// A plain program; not a test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_server.h"
#include "host/short_slice.h"
#include "server/link_frame.h"
#include "server/opx_codec.h"
#include "server/server.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// At least 8 bytes, since run writes a 64-bit time stamp at the start of each payload.
constexpr size_t PAYLOAD = 64;
constexpr size_t FRAME = PAYLOAD + server::OPX_OVERHEAD;
// The last game of a round takes what is left: 250 stations make 31 games of 8 and one of 2.
constexpr size_t GAME_SIZE = 8;
// 8N1 puts 10 bits on the line for a byte, so 115200 bps carries 11520 bytes a second.
constexpr double LINE_BYTES_PER_S = 115200.0 / 10.0;  // 8N1

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

int dial(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    int one = 1;
    // Without this, small frames could be held back until earlier ones are acknowledged, and the
    // latency would include that wait.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads a byte at a time, so nothing after the text is taken from the socket. The 5 s limit
// applies to each byte, not to the whole wait.
bool read_until(int fd, const char* text) {
    std::string seen;
    char c;
    while (seen.find(text) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0 || recv(fd, &c, 1, 0) != 1) return false;
        seen += c;
    }
    // Two more bytes follow this text. They must go, because run cuts the stream by length alone
    // and needs it to begin on a frame boundary.
    if (std::strcmp(text, "Bon fun") == 0) {
        char crlf[2];
        recv(fd, crlf, 2, MSG_WAITALL);
    }
    return true;
}

void send_all(int fd, const Bytes& b) {
    [[maybe_unused]] ssize_t n = send(fd, b.data(), b.size(), MSG_NOSIGNAL);
}

// One station's two ends: where it sends, where it receives.
struct Pair {
    // Through the server, one descriptor is tx in its own station's pair and rx in the pair of the
    // station that sends to it. In direct_pairs they are the two ends of one connection.
    int tx, rx;
    uint8_t dest, source;
    uint16_t marker;
    // Bytes received that do not yet make a whole frame; they stay here between reads.
    Bytes in;
};

struct Result {
    double frames_per_s;
    double median_us;
    double server_us_per_frame;  // the server thread's CPU time per frame relayed
    std::vector<int64_t> latencies;
    uint64_t received = 0;
};

// The CPU time a thread has used, in microseconds.
double cpu_us(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Every station sends to the next of its game; paced to a line's rate when
// pace is set, else as fast as the sockets take it.
Result run(std::vector<Pair>& pairs, double seconds, bool pace, clockid_t server_clock) {
    const double cpu_start = cpu_us(server_clock);
    std::vector<int64_t> lat;
    std::vector<pollfd> fds;
    for (auto& p : pairs) fds.push_back({p.rx, POLLIN, 0});
    const double per_station = LINE_BYTES_PER_S / FRAME;
    const int64_t start = now_ns();
    const int64_t end = start + static_cast<int64_t>(seconds * 1e9);
    std::vector<uint64_t> sent(pairs.size(), 0);
    uint64_t received = 0;
    Bytes frame;
    Bytes payload(PAYLOAD, 0x5A);
    while (now_ns() < end) {
        const int64_t t = now_ns();
        for (size_t i = 0; i < pairs.size(); ++i) {
            // Stations are not in step: each starts at its own point of the period.
            const double phase = static_cast<double>(i) / static_cast<double>(pairs.size());
            uint64_t due =
                pace ? static_cast<uint64_t>((t - start) / 1e9 * per_station + phase) : sent[i] + 4;
            if (!pace && sent[i] > received / pairs.size() + 64) due = sent[i];  // a window
            while (sent[i] < due) {
                int64_t stamp = now_ns();
                std::memcpy(payload.data(), &stamp, sizeof stamp);
                frame.clear();
                server::append_opx_frame(frame, pairs[i].marker, pairs[i].dest, pairs[i].source,
                                         payload);
                send_all(pairs[i].tx, frame);
                ++sent[i];
            }
        }
        if (poll(fds.data(), fds.size(), 0) <= 0) continue;
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            uint8_t buf[65536];
            ssize_t n = recv(pairs[i].rx, buf, sizeof buf, 0);
            if (n <= 0) continue;
            Bytes& in = pairs[i].in;
            in.insert(in.end(), buf, buf + n);
            size_t used = 0;
            const int64_t arrived = now_ns();
            while (in.size() - used >= FRAME) {
                int64_t stamp;
                std::memcpy(&stamp, &in[used + 7], sizeof stamp);
                used += FRAME;
                if (stamp < start) continue;  // sent before this phase: not its to count
                if (pace) lat.push_back(arrived - stamp);
                ++received;
            }
            in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(used));
        }
    }
    const double elapsed = (now_ns() - start) / 1e9;
    double median = 0;
    if (!lat.empty()) {
        std::nth_element(lat.begin(), lat.begin() + lat.size() / 2, lat.end());
        median = lat[lat.size() / 2] / 1000.0;
    }
    const double cpu = cpu_us(server_clock) - cpu_start;
    return {received / elapsed, median, received ? cpu / static_cast<double>(received) : 0,
            std::move(lat), received};
}

// run() on several threads, each with whole groups of `group` pairs (a game);
// their frames and latencies together.
Result run_threads(std::vector<Pair>& pairs, size_t group, size_t threads, double seconds,
                   bool pace, clockid_t server_clock) {
    const size_t groups = (pairs.size() + group - 1) / group;
    threads = std::max<size_t>(1, std::min(threads, groups));
    std::vector<std::vector<Pair>> parts(threads);
    for (size_t g = 0; g < groups; ++g)
        for (size_t i = g * group; i < std::min(pairs.size(), (g + 1) * group); ++i)
            parts[g % threads].push_back(pairs[i]);
    std::vector<Result> results(threads);
    const double cpu_start = cpu_us(server_clock);
    std::vector<std::thread> runners;
    for (size_t t = 0; t < threads; ++t)
        runners.emplace_back([&, t] { results[t] = run(parts[t], seconds, pace, server_clock); });
    for (auto& r : runners) r.join();
    const double cpu = cpu_us(server_clock) - cpu_start;
    Result all{0, 0, 0, {}, 0};
    for (Result& r : results) {
        all.frames_per_s += r.frames_per_s;
        all.received += r.received;
        all.latencies.insert(all.latencies.end(), r.latencies.begin(), r.latencies.end());
    }
    if (!all.latencies.empty()) {
        auto mid = all.latencies.begin() + static_cast<std::ptrdiff_t>(all.latencies.size() / 2);
        std::nth_element(all.latencies.begin(), mid, all.latencies.end());
        all.median_us = static_cast<double>(*mid) / 1000.0;
    }
    all.server_us_per_frame = all.received ? cpu / static_cast<double>(all.received) : 0;
    return all;
}

// Takes what is still on its way until the lines are quiet, so that a phase
// starts on frame boundaries with nothing of the one before.
void drain(std::vector<Pair>& pairs) {
    std::vector<pollfd> fds;
    for (auto& p : pairs) fds.push_back({p.rx, POLLIN, 0});
    uint8_t buf[65536];
    // Ends after 300 ms without input. That works because the thread that sends is the one waiting
    // here.
    while (poll(fds.data(), fds.size(), 300) > 0)
        for (auto& f : fds)
            if (f.revents & POLLIN) recv(f.fd, buf, sizeof buf, 0);
    for (auto& p : pairs) p.in.clear();
}

// Both ends of a loopback connection: the one dialled, the one accepted.
std::pair<int, int> loopback_connection() {
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(lfd, 1);
    socklen_t len = sizeof a;
    getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    int dialled = dial(ntohs(a.sin_port));
    int accepted = accept(lfd, nullptr, nullptr);
    int one = 1;
    setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    close(lfd);
    return {dialled, accepted};
}

// A relay that does nothing but relay: one thread sleeping in epoll, as the
// server does, that writes what each station's line brings to the next one
// without reading it. Its stations' pairs, the bench's ends.
class BareHop {
  public:
    explicit BareHop(size_t n) : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
        for (size_t i = 0; i < n; ++i) {
            auto [tx, in] = loopback_connection();
            auto [out, rx] = loopback_connection();
            links_.push_back({in, out});
            pairs_.push_back({tx, rx, 1, 0, 0xD18D, {}});
        }
        for (size_t i = 0; i < links_.size(); ++i) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = i;
            epoll_ctl(epoll_, EPOLL_CTL_ADD, links_[i].first, &ev);
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~BareHop() {
        stop_ = true;
        thread_.join();
        for (auto [in, out] : links_) {
            close(in);
            close(out);
        }
        for (Pair& p : pairs_) {
            close(p.tx);
            close(p.rx);
        }
        close(epoll_);
    }
    std::vector<Pair>& pairs() { return pairs_; }
    pthread_t handle() { return thread_.native_handle(); }

  private:
    void serve() {
        short_slice::request();  // as the server does
        epoll_event evs[256];
        uint8_t buf[65536];
        while (!stop_) {
            const int n = epoll_wait(epoll_, evs, 256, 100);
            for (int i = 0; i < n; ++i) {
                const auto [in, out] = links_[evs[i].data.u64];
                const ssize_t got = recv(in, buf, sizeof buf, MSG_DONTWAIT);
                for (ssize_t done = 0; got > 0 && done < got;) {
                    const ssize_t sent =
                        send(out, buf + done, static_cast<size_t>(got - done), MSG_NOSIGNAL);
                    if (sent <= 0) break;
                    done += sent;
                }
            }
        }
    }

    int epoll_;
    std::vector<std::pair<int, int>> links_;
    std::vector<Pair> pairs_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace

// A logged-in call; -1 when the login fails.
int log_in(uint16_t port, const std::string& name) {
    // Each step waits for the server's prompt before answering. The identification goes as plain
    // bytes, the name and password as text frames, and the wait for the last text decides the
    // result.
    int fd = dial(port);
    read_until(fd, "etablie");
    send_all(fd, Bytes{'D', 'I', 'V', 'E', 'Z', 'E', 'D', 'I', 'Z', 'O', '1', '.', '3', '\r'});
    read_until(fd, "bienvenue");
    Bytes f;
    server::append_text_frame(f, name + "\r");
    send_all(fd, f);
    read_until(fd, "passe");
    f.clear();
    server::append_text_frame(f, "pw\r");
    send_all(fd, f);
    if (!read_until(fd, "Bon fun")) {
        std::fprintf(stderr, "bench: login of %s failed\n", name.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

int main(int argc, char** argv) {
    server::Settings s = BenchServer::settings();
    s.hash_cost = server::HashCost::Min;
    s.max_connections = 4096;  // the calls of a round before may still be going
    BenchArgs args;
    if (!bench_args(argc, argv, {"threads"}, s, args)) return 2;
    const double seconds = args.positional.size() > 0 ? std::atof(args.positional[0].c_str()) : 2.0;
    // Logged-in calls that send nothing, beside the stations.
    const int idle = args.positional.size() > 1 ? std::atoi(args.positional[1].c_str()) : 0;
    const auto threads = static_cast<size_t>(std::max(1.0, args.number("threads", 4)));
    BenchServer bench("relay_bench");
    server::Accounts* accounts = bench.accounts();
    if (!accounts) return 1;
    std::string hash;
    server::hash_password(server::Secret("pw"), server::HashCost::Min, hash);
    constexpr int ACCOUNTS = 250;
    for (int i = 0; i < ACCOUNTS; ++i) accounts->add("st" + std::to_string(i), hash, 1);
    for (int i = 0; i < idle; ++i) accounts->add("idle" + std::to_string(i), hash, 1);
    server::Server* started = bench.start(s);
    if (!started) return 1;
    server::Server& srv = *started;
    std::thread& loop = bench.loop();

    std::printf("%zu client threads\n", threads);
    std::printf("%-9s %16s %16s %14s %14s %12s %14s\n", "stations", "frames/s (max)",
                "line load f/s", "median us", "bare hop us", "added us", "server us/f");
    std::vector<int> idle_fds;
    for (int i = 0; i < idle; ++i) {
        const int fd = log_in(srv.port(), "idle" + std::to_string(i));
        if (fd < 0) return 1;
        idle_fds.push_back(fd);
    }
    if (idle) std::printf("with %d idle calls\n", idle);
    int next_user = 0;
    clockid_t server_clock;
    pthread_getcpuclockid(loop.native_handle(), &server_clock);
    for (size_t n : {2u, 8u, 64u, 128u, 250u}) {
        std::vector<int> fds;
        std::vector<std::string> names;
        for (size_t i = 0; i < n; ++i) {
            const std::string name = "st" + std::to_string(next_user++ % ACCOUNTS);
            const int fd = log_in(srv.port(), name);
            if (fd < 0) return 1;
            fds.push_back(fd);
            names.push_back(name);
        }
        std::vector<Pair> pairs;
        for (size_t g = 0; g < n; g += GAME_SIZE) {
            const size_t size = std::min(GAME_SIZE, n - g);
            std::vector<std::string> game(names.begin() + g, names.begin() + g + size);
            srv.call([&] { srv.form_game(game); });
            for (size_t k = 0; k < size; ++k) {
                const size_t to = (k + 1) % size;
                pairs.push_back({fds[g + k],
                                 fds[g + to],
                                 static_cast<uint8_t>(to),
                                 static_cast<uint8_t>(k),
                                 0xD18D,
                                 {}});
            }
        }
        const Result fast = run_threads(pairs, GAME_SIZE, threads, seconds, false, server_clock);
        drain(pairs);
        const Result paced = run_threads(pairs, GAME_SIZE, threads, seconds, true, server_clock);
        BareHop hop(n);
        clockid_t hop_clock;
        pthread_getcpuclockid(hop.handle(), &hop_clock);
        const Result base = run_threads(hop.pairs(), GAME_SIZE, threads, seconds, true, hop_clock);
        std::printf("%-9zu %16.0f %16.0f %14.1f %14.1f %12.1f %14.2f\n", n, fast.frames_per_s,
                    paced.frames_per_s, paced.median_us, base.median_us,
                    paced.median_us - base.median_us, paced.server_us_per_frame);
        for (int fd : fds) close(fd);
    }
    std::printf("a 115200 bps line carries %.0f frames/s of %zu bytes per station\n",
                LINE_BYTES_PER_S / FRAME, PAYLOAD);
    return 0;
}
