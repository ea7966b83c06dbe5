// A machine with ECBs in its memory, the frames an IPX dispatcher sends, and
// the values the serial interrupt would hand it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "drivers/common/instipx.h"
#include "drivers/common/opx.h"
#include "drivers/common/serial2i.h"
#include "pc/api/cpu.h"
#include "pc/api/memory.h"
#include "pc/machine.h"
#include "pc/settings.h"
#include "tests/drivers/opx_fixture.h"

namespace ipxtest {

using opxtest::Bytes;

// One buffer for the whole test program. It grows with each capture until a test clears it.
inline Bytes g_sent;
// Appends, so a frame handed over in several pieces still ends up whole.
inline void capture(const void* p, uint16_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    g_sent.insert(g_sent.end(), b, b + n);
}

// An ECB with fragments of the given sizes, each in a block of its own.
struct Ecb {
    dos::FarPtr at{};
    std::vector<dos::FarPtr> frags;

    uint8_t* bytes() const { return static_cast<uint8_t*>(dos::MK_FP(at.seg, at.off)); }
    uint8_t inuse() const { return bytes()[ECB_INUSE]; }
    uint8_t cc() const { return bytes()[ECB_CC]; }
    uint8_t* frag(size_t i) const {
        return static_cast<uint8_t*>(dos::MK_FP(frags[i].seg, frags[i].off));
    }
    uint8_t* header() const { return frag(0); }
    Bytes header_bytes(uint16_t from, uint16_t n) const {
        return Bytes(header() + from, header() + from + n);
    }
};

// The socket is stored as given, in the register's order. Each descriptor holds offset, segment
// and length. A fragment of size 0 still gets a block of one byte, so it has a real address while
// its descriptor says 0.
inline Ecb make_ecb(uint16_t socket, std::initializer_list<uint16_t> sizes) {
    Ecb e;
    uint32_t size = ECB_FRAG + FRAGDESC_SIZE * static_cast<uint32_t>(sizes.size());
    auto* p = static_cast<uint8_t*>(dos::farmalloc(size));
    e.at = dos::far_of(p);
    le::put16(p + ECB_SOCKET, socket);
    le::put16(p + ECB_FRAGCOUNT, static_cast<uint16_t>(sizes.size()));
    uint16_t i = 0;
    for (uint16_t n : sizes) {
        auto* f = static_cast<uint8_t*>(dos::farmalloc(n == 0 ? 1 : n));
        dos::FarPtr fp = dos::far_of(f);
        e.frags.push_back(fp);
        uint8_t* d = p + ECB_FRAG + FRAGDESC_SIZE * i++;
        le::put16(d, fp.off);
        le::put16(d + 2, fp.seg);
        le::put16(d + 4, n);
    }
    return e;
}

// Goes in through interrupt 7Ah with the function in BX and the ECB in ES:SI, which stay zero
// without one. Only AX comes back; other registers the call changes are lost.
inline uint16_t call(uint16_t function, const Ecb* ecb = nullptr, uint16_t dx = 0) {
    dos::Regs r{};
    r.bx = function;
    r.dx = dx;
    if (ecb != nullptr) {
        r.es = ecb->at.seg;
        r.si = ecb->at.off;
    }
    dos::int86(0x7A, r);
    return r.ax;
}

// Frames need not be whole: a test may feed one in parts and look at the state in between.
inline void feed(const Bytes& b) {
    for (uint8_t v : b) recv_byte(v);
}

// The machine must exist before the IPX interface is installed on it, and TearDown goes the other
// way round. The output is captured and the clock is virtual, so neither a serial line nor real
// time takes part.
class IpxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::Settings s;
        s.display = pc::Settings::DisplayKind::headless;
        s.clock = pc::Settings::ClockKind::virtual_clock;
        s.mouse = false;
        machine_ = std::make_unique<pc::Machine>(s);
        g_sent.clear();
        set_OPXoutput(capture);
        set_OPXrecv_marker(opxtest::kMarker);
        set_OPXsend_marker(OPX_SFANION0, OPX_SFANION1);
        install_IPX();
    }
    void TearDown() override {
        uninstall_IPX();
        set_OPXoutput(nullptr);
        // The target and output are reset so that nothing set during one test reaches the next.
        set_OPXtarget(nullptr);
        machine_.reset();
    }
    std::unique_ptr<pc::Machine> machine_;
};

}  // namespace ipxtest
