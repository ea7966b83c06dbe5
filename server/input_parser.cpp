#include "server/input_parser.h"

#include <cstdlib>

#include "lib/le.h"

namespace server {

void InputParser::hunt(uint8_t b, InputSink& sink) {
    if (link_.feed(b) != Step::NotMine) return;
    if (opx_.feed(b) != Step::NotMine) return;
    sink.on_text(b);
}

void InputParser::feed(uint8_t b, uint64_t now_ms, InputSink& sink) {
    // No gap is judged here: bytes that waited while this process was kept
    // from running are taken before the timer looks (the run loop reads, then
    // ticks), so a frame is cut by its silence on the line only.
    last_ms_ = now_ms;
    if (link_.active()) {
        switch (link_.feed(b)) {
            case Step::Frame:
                sink.on_link_frame(link_.type(), link_.payload());
                return;
            case Step::Bad:
                sink.on_fault(link_.fault());
                return;
            case Step::BadRetry:
                sink.on_fault(link_.fault());
                break;
            case Step::NotMine:
                break;
            case Step::Taken:
                return;
        }
    } else if (opx_.active()) {
        switch (opx_.feed(b)) {
            case Step::Frame:
                sink.on_opx_frame(opx_.dest(), opx_.source(), opx_.payload());
                return;
            case Step::Bad:
                sink.on_fault(opx_.fault());
                return;
            case Step::BadRetry:
                sink.on_fault(opx_.fault());
                break;
            case Step::NotMine:
                break;
            case Step::Taken:
                return;
        }
    }
    hunt(b, sink);
}

bool InputParser::expire(uint64_t now_ms, InputSink& sink) {
    if (!in_frame() || now_ms < last_ms_ + gap_ms_) return false;
    link_.reset();
    opx_.reset();
    sink.on_fault(WireFault::Timeout);
    return true;
}

namespace {

class CheckingSink : public InputSink {
  public:
    size_t frames = 0;
    void on_text(uint8_t) override {}
    void on_link_frame(uint8_t type, std::span<const uint8_t> payload) override {
        if (type < CLIENT_TYPE_FIRST || type > CLIENT_TYPE_LAST || payload.size() > 0xFFFF)
            std::abort();
        ++frames;
    }
    void on_opx_frame(uint8_t dest, uint8_t source, std::span<const uint8_t> payload) override {
        if (dest > 15 || source > 15 || payload.size() > OPX_MAX_PAYLOAD) std::abort();
        ++frames;
    }
    void on_fault(WireFault) override {}
};

}  // namespace

size_t parse_for_fuzzing(const uint8_t* data, size_t size) {
    CheckingSink sink;
    InputParser parser(4096, 100);
    if (size > 2) parser.set_own_marker(le::get16(data));
    uint64_t now = 0;
    for (size_t i = 0; i < size; ++i) {
        // Bytes with the top bits set also advance the clock, so gaps get tried.
        if ((data[i] & 0xF0) == 0xF0) {
            now += data[i] & 0x0F ? 10 : 200;
            parser.expire(now, sink);
        }
        parser.feed(data[i], now, sink);
    }
    parser.expire(now + 1000, sink);
    return sink.frames;
}

}  // namespace server
