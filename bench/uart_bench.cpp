// The serial path's speed: a loopback TCP peer to the client driver's receive
// ring and com_write to the peer, unpaced (throughput and latency), and the
// client's driver on a paced line against its programmed speed (the drivers'
// serial module: driver_rate_bench).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/serial/serial.h"
#include "pc/machine.h"
#include "pc/uart.h"
#include "tests/pc/line_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::unique_ptr<pc::Machine> boot(const std::string& com1) {
    pc::Settings s;
    s.display = pc::Settings::DisplayKind::headless;
    s.mouse = false;
    s.com[0] = com1;
    auto m = std::make_unique<pc::Machine>(s);
    pc::attach_serial_ports(*m);
    return m;
}

// One step of a program's loop: the machine looks at the lines, and the
// driver's interrupt runs at the safe point as it would between two
// instructions.
void step(pc::Machine& m) {
    pc::poll_serial_ports(m);
    m.safe_point();
}

bool report(const char* what, double value, const char* unit, bool ok) {
    std::printf("%-44s %12.3f %-6s %s\n", what, value, unit, ok ? "ok" : "BELOW GOAL");
    return ok;
}

// Bytes that are counted must be the peer's bytes in order: a receive ring
// that overflows drops its oldest bytes, which a plain count would not see.
constexpr uint8_t kPatternPeriod = 251;

bool receive_throughput() {
    linetest::TcpPeer peer;
    auto m = boot(peer.line_setting());
    com_open(0, 0x3F8, 4, 8, 0, 1);
    if (!peer.accept()) return false;
    constexpr size_t kTotal = 16u << 20;
    std::atomic<bool> sent_all{false};
    std::thread sender([&] {
        std::string block(kPatternPeriod * 256, '\0');
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % kPatternPeriod);
        size_t sent = 0;
        bool ok = true;
        while (ok && sent < kTotal) {
            size_t n = std::min(block.size(), kTotal - sent);
            ok = peer.send(block.substr(0, n));
            sent += n;
        }
        sent_all = ok;
    });
    size_t got = 0;
    size_t out_of_order = 0;
    auto t0 = Clock::now();
    while (got < kTotal && seconds_since(t0) < 30) {
        step(*m);
        for (int16_t b; (b = com_get_byte()) >= 0; ++got) {
            if (b != static_cast<int16_t>(got % kPatternPeriod)) ++out_of_order;
        }
    }
    double s = seconds_since(t0);
    sender.join();
    com_close();
    pc::detach_serial_ports(*m);
    bool whole = sent_all && got == kTotal && out_of_order == 0;
    if (!whole) {
        std::printf("  receive run: %zu of %zu bytes, %zu out of order, sender %s\n", got, kTotal,
                    out_of_order, sent_all ? "done" : "failed");
    }
    return report("peer -> receive ring, unpaced", got / s / 1e6, "MB/s", whole && got / s >= 10e6);
}

bool send_throughput() {
    linetest::TcpPeer peer;
    auto m = boot(peer.line_setting());
    com_open(0, 0x3F8, 4, 8, 0, 1);
    if (!peer.accept()) return false;
    constexpr size_t kTotal = 16u << 20;
    std::atomic<size_t> received{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::string buf;
        while (received < kTotal && !stop) {
            buf.clear();
            if (!peer.receive(buf, 50)) break;
            received += buf.size();
        }
    });
    std::vector<uint8_t> chunk(4096, 's');
    size_t written = 0;
    auto t0 = Clock::now();
    while (received < kTotal && seconds_since(t0) < 30) {
        if (written < kTotal) {
            com_write(chunk.data(), static_cast<uint16_t>(chunk.size()));
            written += chunk.size();
        }
        step(*m);
        pc::serial_ports_before_wait(*m);
    }
    double s = seconds_since(t0);
    stop = true;
    reader.join();
    com_close();
    pc::detach_serial_ports(*m);
    bool whole = received == kTotal;
    if (!whole) std::printf("  send run: %zu of %zu bytes arrived\n", received.load(), kTotal);
    return report("com_write -> peer, unpaced", received / s / 1e6, "MB/s",
                  whole && received / s >= 10e6);
}

bool round_trip() {
    linetest::TcpPeer peer;
    auto m = boot(peer.line_setting());
    com_open(0, 0x3F8, 4, 8, 0, 1);
    if (!peer.accept()) return false;
    // The program echoes every byte back at once.
    std::vector<double> rtt;
    for (int i = 0; i < 2000; ++i) {
        auto t0 = Clock::now();
        peer.send(std::string(1, static_cast<char>(i)));
        std::string back;
        while (back.empty() && seconds_since(t0) < 1) {
            step(*m);
            int16_t b = com_get_byte();
            if (b >= 0) {
                uint8_t c = static_cast<uint8_t>(b);
                com_write(&c, 1);
                pc::serial_ports_before_wait(*m);
            }
            peer.receive(back, 0);
        }
        rtt.push_back(seconds_since(t0) * 1e3);
    }
    std::sort(rtt.begin(), rtt.end());
    com_close();
    pc::detach_serial_ports(*m);
    double median = rtt[rtt.size() / 2];
    // Each way takes at most the whole round trip.
    return report("peer -> ring -> peer round trip, median", median, "ms", median < 1.0);
}

bool paced_rate(uint16_t bps, double seconds) {
    auto m = boot("");
    pc::Uart& u = *pc::serial_port(*m, 0);
    auto line = std::make_unique<pc::ScriptedLine>();
    pc::ScriptedLine& peer = *line;
    u.set_line(std::move(line));
    u.set_paced(true);
    com_open(bps, 0x3F8, 4, 8, 0, 1);
    double expect = bps / 10.0;
    auto n = static_cast<size_t>(expect * seconds * 2);
    peer.peer_send(std::string(n, 'p'));
    std::string out(n, 'q');
    size_t queued = 0;
    size_t got = 0;
    auto t0 = Clock::now();
    while (seconds_since(t0) < seconds) {
        // Keep the transmit ring fed without overflowing it.
        if (queued < n && queued - peer.sent().size() < 4096) {
            com_write(out.data() + queued, 1024);
            queued += 1024;
        }
        // The client idles when it has nothing to do: the line's time must
        // survive the machine's sleeps.
        m->idle();
        for (int16_t b; (b = com_get_byte()) >= 0;) ++got;
    }
    double s = seconds_since(t0);
    double rx = got / s;
    double tx = peer.sent().size() / s;
    com_close();
    pc::detach_serial_ports(*m);
    char what[96];
    std::snprintf(what, sizeof what, "client's driver, paced %u 8N1 receive (goal %.0f/s)", bps,
                  expect);
    bool a = report(what, rx, "B/s", std::abs(rx - expect) <= expect * 0.02);
    std::snprintf(what, sizeof what, "client's driver, paced %u 8N1 send (goal %.0f/s)", bps,
                  expect);
    bool b = report(what, tx, "B/s", std::abs(tx - expect) <= expect * 0.02);
    return a && b;
}

// The same path with the socket replaced by an in-process peer: what the
// emulated PC and the driver cost alone. Informative, no goal of its own;
// megabytes gives a short run for an instruction-counting profiler.
bool send_floor(size_t megabytes) {
    auto m = boot("");
    pc::Uart& u = *pc::serial_port(*m, 0);
    auto line = std::make_unique<pc::ScriptedLine>();
    pc::ScriptedLine& peer = *line;
    u.set_line(std::move(line));
    u.set_paced(false);
    com_open(0, 0x3F8, 4, 8, 0, 1);
    std::vector<uint8_t> chunk(4096, 's');
    const size_t total = megabytes << 20;
    uint64_t looks = m->looks();
    size_t sent = 0;
    auto t0 = Clock::now();
    for (size_t w = 0; w < total; w += chunk.size()) {
        com_write(chunk.data(), static_cast<uint16_t>(chunk.size()));
        step(*m);
        pc::serial_ports_before_wait(*m);
        sent += peer.sent().size();
        peer.sent().clear();
    }
    double s = seconds_since(t0);
    looks = m->looks() - looks;
    com_close();
    pc::detach_serial_ports(*m);
    std::printf("  %.2f safe points per byte\n", static_cast<double>(looks) / total);
    return report("com_write -> in-process peer (no goal)", sent / s / 1e6, "MB/s", sent == total);
}

}  // namespace

// With an argument (receive, send, latency, paced), runs only that part: a
// profile of one path is not drowned by the others. "floor [MB]" runs the
// send path without its socket, and only on request.
int main(int argc, char** argv) {
    std::string only = argc > 1 ? argv[1] : "";
    auto wanted = [&](const char* part) { return only.empty() || only == part; };
    bool ok = true;
    if (wanted("receive")) ok &= receive_throughput();
    if (wanted("send")) ok &= send_throughput();
    if (only == "floor") ok &= send_floor(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 16);
    if (wanted("latency")) ok &= round_trip();
    if (wanted("paced")) {
        ok &= paced_rate(9600, 3.0);
        ok &= paced_rate(38400, 2.0);
    }
    return ok ? 0 : 1;
}
