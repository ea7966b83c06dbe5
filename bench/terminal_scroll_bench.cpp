// The videotex terminal's line feeds on the bottom row, drawn through the
// graphics library on a headless machine: in scroll mode every one moves the
// page up a row; in page mode it only sends the cursor back to row 1. Goal:
// a scroll under 100 us (it took 750 us when the graphics library moved the
// image a pixel at a time), so 10,000 line feeds take under a second.
//
//   terminal_scroll_bench [LINE_FEEDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "client/gui/draw.h"
#include "client/terminal/term_bgi.h"
#include "client/terminal/terminal.h"
#include "pc/machine.h"

namespace {

double line_feeds(int n, uint16_t mode) {
    term_reset();
    scroll_mode = mode;
    // Text on every row, so each scroll moves a full page.
    for (int r = 1; r <= 23; ++r)
        term_printf("\x1f%c\x41Ligne %d de la page videotex", 0x40 + r, r);
    term_printf("\x1f\x57\x41");
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) term_put(0x0A);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    pc::Settings s;
    s.display = pc::Settings::DisplayKind::headless;
    s.clock = pc::Settings::ClockKind::virtual_clock;
    s.mouse = false;
    pc::Machine m(s);
    open_graphics();
    term_use_bgi(nullptr, nullptr);
    const double page = line_feeds(n, 0);
    const double scroll = line_feeds(n, 1);
    const double per_scroll_us = scroll / n * 1e6;
    std::printf("%d line feeds, page mode    %10.3f s  %8.2f us each\n", n, page, page / n * 1e6);
    std::printf("%d line feeds, scroll mode  %10.3f s  %8.2f us each  %s\n", n, scroll,
                per_scroll_us, per_scroll_us < 100 ? "ok" : "ABOVE GOAL");
    close_graphics();
    return per_scroll_us < 100 ? 0 : 1;
}
