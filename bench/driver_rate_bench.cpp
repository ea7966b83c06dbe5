// The drivers' serial module on a paced line: the rate at which bytes leave
// while the transmit ring holds some, against the line's own rate (goal within
// 2 %). The module's interrupt routine writes a FIFO's worth per transmit
// interrupt, polling the holding register between bytes, as the drivers do.
// The program around it either idles between its looks at the ring (a game
// that releases its time slice) or never does.
//   driver_rate_bench [bps ...]          (default 9600 14400 57600 115200)
// driver_rate_bench2 is the same with the Doom-net drivers' revision of the
// module (20000 polls for the holding register instead of 65536).
// Run it beside a CPU load to see what a busy host costs the line.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "drivers/common/serial2.h"
#include "drivers/common/serial2i.h"
#include "pc/machine.h"
#include "pc/uart.h"

void recv_byte(uint16_t) {}
void change_DCD() {}

#ifndef BENCH_SERIAL_REVISION
#define BENCH_SERIAL_REVISION 1
#endif

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool rate(pc::Machine& m, uint32_t bps, bool idling, double seconds) {
    pc::Uart& u = *pc::serial_port(m, 0);
    auto line = std::make_unique<pc::ScriptedLine>();
    pc::ScriptedLine& peer = *line;
    u.set_line(std::move(line));
    u.set_paced(true);
    // 0 stands for 115200, which a 16-bit rate cannot hold.
    initsio(0x3F8, static_cast<uint16_t>(bps > 0xFFFF ? 0 : bps), 8, 0, 1);
    init_sioint(4, 0x3F8);
    std::vector<uint8_t> chunk(512, 'd');
    const double expect = bps / 10.0;
    // The first bytes go out as soon as they are queued: time from the first
    // byte on the line while the ring stays fed. (What the previous run left
    // in the ring and the chip is still there: fin_sioint sends nothing.)
    peer.sent().clear();
    do {
        txnstring(chunk.data(), static_cast<uint16_t>(chunk.size()));
        m.safe_point();
    } while (peer.sent().empty());
    size_t first = peer.sent().size();
    auto t0 = Clock::now();
    while (seconds_since(t0) < seconds) {
        if (out_pending() < 2048) txnstring(chunk.data(), static_cast<uint16_t>(chunk.size()));
        if (idling) {
            m.idle();
        } else {
            m.safe_point();
        }
    }
    double s = seconds_since(t0);
    double got = static_cast<double>(peer.sent().size() - first) / s;
    fin_sioint();
    char what[96];
    std::snprintf(what, sizeof what, "serial module %d, paced %u 8N1, %s program",
                  BENCH_SERIAL_REVISION, bps, idling ? "idling" : "busy");
    bool ok = std::abs(got - expect) <= expect * 0.02;
    std::printf("%-48s %9.1f B/s  %5.1f %% of %.0f  %s\n", what, got, 100.0 * got / expect, expect,
                ok ? "ok" : "MISSED");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint32_t> rates;
    for (int i = 1; i < argc; ++i) rates.push_back(static_cast<uint32_t>(std::atol(argv[i])));
    if (rates.empty()) rates = {9600, 14400, 57600, 115200};
    pc::Settings s;
    s.display = pc::Settings::DisplayKind::headless;
    s.mouse = false;
    pc::Machine m(s);
    bool ok = true;
    for (uint32_t bps : rates) {
        for (bool idling : {true, false}) ok &= rate(m, bps, idling, bps < 19200 ? 4.0 : 2.0);
    }
    return ok ? 0 : 1;
}
