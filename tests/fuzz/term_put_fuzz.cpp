// libFuzzer target: any bytes through term_put keep the model sound, draw only
// inside the terminal window, and form feeds bring back a clear page.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/terminal/terminal.h"
#include "tests/client/terminal/term_framebuffer.h"
#include "tests/client/terminal/term_invariants.h"

namespace {

void fail(const std::string& what) {
    std::fprintf(stderr, "term_put invariant broken: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    termtest::fb().reset();
    term_set_surface(termtest::surface());
    term_reset();
    for (size_t i = 0; i < size; ++i) {
        term_put(data[i]);
        const TermCursor cur = term_cursor();
        if (cur.row < 0 || cur.row >= term::rows || cur.col < 1 || cur.col > term::columns)
            fail("cursor out of range");
    }
    if (std::string f = termtest::model_fault(); !f.empty()) fail(f);
    if (termtest::fb().outside) fail("drawn outside the terminal window");
    // The longest unfinished sequence swallows two form feeds.
    for (int i = 0; i < 3; ++i) term_put(0x0C);
    if (std::string f = termtest::page_fault(); !f.empty()) fail("after form feeds: " + f);
    return 0;
}
