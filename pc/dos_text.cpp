/*
 * Converts text between CR LF on disk and LF in the program; translate_in keeps no state between
 * calls, so the caller offers unconsumed bytes again with those that follow.
 */
#include "pc/dos_text.h"

namespace pc::dostext {

InResult translate_in(const uint8_t* raw, size_t n, bool at_eof, uint8_t* out, size_t out_cap) {
    InResult r;
    while (r.consumed < n && r.produced < out_cap) {
        uint8_t c = raw[r.consumed];
        if (c == kCtrlZ) {
            // The Ctrl-Z itself stays unconsumed.
            r.end = true;
            break;
        }
        if (c == '\r') {
            if (r.consumed + 1 >= n) {
                if (!at_eof) break;
            } else if (raw[r.consumed + 1] == '\n') {
                ++r.consumed;  // drop the CR, the LF follows
                continue;
            }
        }
        out[r.produced++] = c;
        ++r.consumed;
    }
    return r;
}

std::string translate_out(const uint8_t* data, size_t n) {
    std::string out;
    // Room for one LF in 16 bytes; more only cause a reallocation.
    out.reserve(n + n / 16);
    for (size_t i = 0; i < n; ++i) {
        if (data[i] == '\n') out.push_back('\r');
        out.push_back(static_cast<char>(data[i]));
    }
    return out;
}

}  // namespace pc::dostext
