// libFuzzer target: any bytes from the line through the frame parser and the
// in-band recogniser. Nothing crashes, every payload handed out is freed by
// us and none is kept by the parser, and a good frame right after the input
// is still taken.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "client/core/config.h"
#include "client/core/events.h"
#include "client/gui/draw.h"
#include "client/lobby/config_file.h"
#include "client/lobby/frames.h"
#include "client/lobby/main_bar.h"
#include "client/lobby/page_buttons.h"
#include "pc/api/memory.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/serial_line.h"
#include "pc/uart.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "link invariant broken: %s\n", what);
    std::abort();
}

pc::Machine& machine() {
    static std::unique_ptr<pc::Machine> m = [] {
        pc::Settings s;
        s.display = pc::Settings::DisplayKind::headless;
        s.clock = pc::Settings::ClockKind::virtual_clock;
        auto mm = std::make_unique<pc::Machine>(s);
        if (!pc::serial_port(*mm, 0)) pc::attach_serial_ports(*mm);
        // Every wait of an in-band line moves the clock, so its time-out comes.
        pc::Machine* raw = mm.get();
        raw->keyboard().set_wanted_hook([raw] {
            raw->virtual_clock()->advance_ns(pc::Timer::kTickNs);
            pc::poll_serial_ports(*raw);
        });
        open_graphics();
        config_defaults();
        install_main_button_bar();
        PortSettings ps{1, 9600, 0, 0};
        link_open(&ps);
        return mm;
    }();
    return *m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pc::Machine& m = machine();
    frame_parser_reset();
    inband_reset();
    page_buttons_clear();
    uint32_t free_before = dos::farcoreleft();
    for (size_t i = 0; i < size; ++i) {
        // FFh n stands for a pause of n AND 3 ticks, so that the gap rule
        // is reached too.
        if (i + 1 < size && data[i] == 0xFF) {
            m.virtual_clock()->advance_ns(static_cast<uint64_t>(data[i + 1] & 3) *
                                          pc::Timer::kTickNs);
            for (int k = 0; k < 4; ++k) m.safe_point();
            ++i;
            continue;
        }
        dos::FarPtr payload;
        int16_t r = frame_receive_byte(data[i], &payload);
        if (r > 0) {
            if (r < 0xE0 || r > 0xF7) fail("a type outside E0h..F7h");
            if (!payload.is_null()) dos::farfree(dos::MK_FP(payload.seg, payload.off));
        } else if (r < -3) {
            fail("an unknown result");
        } else if (r < 0) {
            inband_feed(data[i]);
        }
    }
    page_buttons_clear();
    frame_parser_reset();
    if (dos::farcoreleft() != free_before) fail("memory was left allocated");
    // The parser takes the next good frame whatever came before (after a gap,
    // as a frame cut short is dropped by the gap rule).
    m.virtual_clock()->advance_ns(4 * pc::Timer::kTickNs);
    for (int k = 0; k < 6; ++k) m.safe_point();
    const uint8_t good[] = {0x02, 0x01, 0xE2, 0xE7, 0x02, 0x00, 0x41, 0x42, 0x84};
    int16_t r = 0;
    dos::FarPtr payload;
    for (uint8_t b : good) r = frame_receive_byte(b, &payload);
    if (r != 0xE2 || payload.is_null()) fail("a good frame was not taken");
    dos::farfree(dos::MK_FP(payload.seg, payload.off));
    return 0;
}
