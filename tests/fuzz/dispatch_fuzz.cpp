// libFuzzer target: any server command with any payload through the
// dispatcher, the lobby lists and the windows the commands open (every window
// is answered with Enter, then Escape). Nothing crashes, no window is left
// open, and what a handler allocates it frees.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "client/core/config.h"
#include "client/core/events.h"
#include "client/gui/draw.h"
#include "client/gui/modal.h"
#include "client/lobby/catalogue.h"
#include "client/lobby/config_file.h"
#include "client/lobby/dispatch.h"
#include "client/lobby/frames.h"
#include "client/lobby/lobby.h"
#include "client/lobby/lobby_lists.h"
#include "client/lobby/main_bar.h"
#include "client/lobby/page_buttons.h"
#include "client/terminal/term_bgi.h"
#include "client/terminal/terminal.h"
#include "pc/api/memory.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/serial_line.h"
#include "pc/uart.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "dispatch invariant broken: %s\n", what);
    std::abort();
}

int g_answers = 0;
int g_waits = 0;

int16_t answer(Event* e) {
    e->type = EV_KEY;
    e->set_word(0, (g_answers++ & 1) ? KEY_ESCAPE : KEY_ENTER);
    return e->type;
}

pc::Machine& machine() {
    static std::unique_ptr<pc::Machine> m = [] {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                          ("korv_dispatch_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        pc::Settings s;
        s.display = pc::Settings::DisplayKind::headless;
        s.clock = pc::Settings::ClockKind::virtual_clock;
        s.drives[2] = dir.string();
        auto mm = std::make_unique<pc::Machine>(s);
        if (!pc::serial_port(*mm, 0)) pc::attach_serial_ports(*mm);
        pc::Machine* raw = mm.get();
        // Every wait for the line or a key moves the clock, so its time-out comes.
        raw->keyboard().set_wanted_hook([raw] {
            raw->virtual_clock()->advance_ns(pc::Timer::kTickNs);
            pc::poll_serial_ports(*raw);
            // A transfer waits for its start without a time-out: the player leaves it.
            if (++g_waits % 4000 == 0) raw->keyboard().push(0x01, 27);
        });
        open_graphics();
        set_program_directory("C:");
        config_defaults();
        term_use_bgi(nullptr, nullptr);
        term_reset();
        install_main_button_bar();
        draw_lobby();
        lobby_lists_reset();
        show_catalogue();
        attach_lobby_lists();
        set_modal_event_source(answer);
        PortSettings ps{1, 9600, 0, 0};
        config_set_port(&ps);
        link_open(&ps);
        return mm;
    }();
    return *m;
}

}  // namespace

// The first byte picks the command (E0h + byte mod 24); the rest is its payload.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    machine();
    if (size == 0 || size > 0xFFF0) return 0;
    g_answers = 0;
    g_waits = 0;
    const auto type = static_cast<uint8_t>(0xE0 + data[0] % SERVER_COMMAND_COUNT);
    const auto n = static_cast<uint16_t>(size - 1);
    // A launch that gets past its directory runs the lines in this program's
    // place: the game's row loses its directory, so the order is checked whole
    // and refused there.
    if (type == 0xEB && n != 0) {
        if (uint8_t* row = catalogue_row(data[1])) row[ROW_DIRECTORY] = 0;
    }
    const uint32_t free_before = dos::farcoreleft();
    ServerCommand c{type, payload_block_new(data + 1, n)};
    if (n != 0 && c.payload.is_null()) return 0;
    dispatch_server_command(&c);
    if (hold_count() != 0) fail("a window left the hold raised");
    // Page buttons that F7h's bytes define stay until the page is cleared, and
    // a new catalogue row keeps its place in the listed ids.
    page_buttons_clear();
    if (type != 0xE5 && dos::farcoreleft() != free_before) fail("memory was left allocated");
    return 0;
}
