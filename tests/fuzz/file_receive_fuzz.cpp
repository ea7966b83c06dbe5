// libFuzzer target: any bytes from a client through the server's file
// receiver. Nothing crashes, nothing lands outside the player's directory,
// no kept file passes its announced size, and every answer is a whole packet.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "server/file_receive.h"

namespace {

namespace fs = std::filesystem;

void fail(const char* what) {
    std::fprintf(stderr, "receiver invariant broken: %s\n", what);
    std::abort();
}

const fs::path& root() {
    static const fs::path r =
        fs::temp_directory_path() / ("file_receive_fuzz_" + std::to_string(getpid()));
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fs::remove_all(root());
    fs::create_directories(root());
    server::FileReceive r((root() / "alice").string(), "alice", 0);
    uint64_t now = 0;
    // An odd first byte starts the transfer, so the packets behind it are looked at.
    if (size > 0 && (data[0] & 1)) {
        std::string start(91, 'U');
        start += "XLumoMORK";
        r.feed(std::span(reinterpret_cast<const uint8_t*>(start.data()), start.size()), now);
    }
    // The rest comes in pieces whose sizes the input gives, with time passing.
    size_t at = size > 0 ? 1 : 0;
    while (at < size && !r.finished()) {
        const size_t piece = std::min<size_t>(size - at, 1 + data[at] % 64);
        const std::vector<uint8_t> out = r.feed(std::span(data + at, piece), now);
        server::TransferPacketReader check;
        check.feed(out);
        size_t packets = 0;
        while (check.next()) ++packets;
        if (!out.empty() && packets == 0) fail("an answer that is no packet");
        at += piece;
        now += (data[at - 1] & 0x80) ? server::FileReceive::kPacketWaitMs : 1;
        r.tick(now);
    }
    for (const auto& e : fs::recursive_directory_iterator(root())) {
        const fs::path rel = fs::relative(e.path(), root());
        if (rel != "alice" && rel.begin()->string() != "alice")
            fail("a file outside the directory");
    }
    for (const auto& f : r.stored())
        if (fs::file_size(f.path) != f.size) fail("a kept file of another size");
    fs::remove_all(root());
    return 0;
}
