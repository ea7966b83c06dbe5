// A machine for the Doom-net handlers: a block in conventional memory, the
// receive ring fed as the serial interrupt would, and the frames the driver
// queues for the line caught as bytes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "drivers/common/opx.h"
#include "drivers/common/serial2.h"
#include "drivers/common/serial2i.h"
#include "drivers/doomnet/netdrv.h"
#include "drivers/doomnet/netring.h"
#include "pc/api/memory.h"
#include "pc/machine.h"
#include "tests/drivers/opx_fixture.h"

namespace doomtest {

using opxtest::Bytes;

class HandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_.display = pc::Settings::DisplayKind::headless;
        settings_.clock = pc::Settings::ClockKind::virtual_clock;
        machine_ = std::make_unique<pc::Machine>(settings_);
        sent().clear();
        set_OPXoutput(capture);
        set_OPXrecv_marker(opxtest::kMarker);
        reset_OPXrecv();
        netring_reset();
    }
    void TearDown() override {
        net_use_block(nullptr);
        set_OPXoutput(nullptr);
        machine_.reset();
    }

    uint8_t* make_block(uint16_t size) {
        block_ = static_cast<uint8_t*>(dos::farmalloc(size));
        net_use_block(block_);
        return block_;
    }
    int16_t field(uint16_t off) const { return net_get16(block_, off); }
    void set(uint16_t off, int16_t v) { net_put16(block_, off, v); }

    // Values as the serial interrupt hands them over.
    static void arrive(const Bytes& bytes) {
        for (uint8_t b : bytes) recv_byte(b);
    }
    static Bytes& sent() {
        static Bytes bytes;
        return bytes;
    }

    pc::Settings settings_;
    std::unique_ptr<pc::Machine> machine_;
    uint8_t* block_ = nullptr;

  private:
    static void capture(const void* p, uint16_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        sent().insert(sent().end(), b, b + n);
    }
};

// The frame a driver sends: sfanion, header, payload, sum.
inline Bytes sent_frame(uint8_t dest, uint8_t source, const Bytes& payload) {
    Bytes f = opxtest::body(dest, source, payload);
    f.insert(f.begin(), {OPX_SFANION0, OPX_SFANION1});
    return f;
}

}  // namespace doomtest
