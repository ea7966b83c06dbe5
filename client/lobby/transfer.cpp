/*
 * Transfers files over the serial line in numbered packets, each of which must be acknowledged
 * before the next one goes. Receiving and sending are loops over a small set of states that share
 * g_transfer, where n is the number awaited or being sent. A step returns kGoingOn to be called
 * again, and kDone or kFailed to end the loop. Failures pass through abandon, which tells the peer
 * and closes the file. The run_ functions switch frame mode off around a transfer, because its
 * packets are read straight from the line.
 */
#include "client/lobby/transfer.h"

#include <cstdio>
#include <cstring>

#include "client/core/countdown.h"
#include "client/core/events.h"
#include "client/lobby/frames.h"
#include "client/serial/busy_panel.h"
#include "client/serial/serial.h"
#include "client/terminal/terminal.h"
#include "lib/dos_device.h"
#include "lib/htoi.h"
#include "lib/le.h"
#include "pc/api/dos.h"
#include "pc/api/sound.h"
#include "pc/cp437.h"

namespace {

constexpr uint16_t kPacketWait = 250;
// The length field counts the sequence, the type and two check digits besides the data, so an
// empty packet has 4.
constexpr uint16_t kMinLength = 4;
constexpr uint16_t kMaxLength = PACKET_MAX_DATA + 4;
// The sender here puts out 91 'U', so a receiver may miss the first 30 and still see a start.
constexpr uint16_t kStartRun = 61;
constexpr int16_t kMaxRetries = 10;
constexpr int16_t kReadRecoveries = 5;
constexpr unsigned kRecoveryPauseMs = 3000;
constexpr uint32_t kMaxAnnounced = 0xFFFFFF;
constexpr uint16_t kNameSize = 128;
constexpr const char* kMarker = "LumoMORK";

// Where a state leaves the transfer.
constexpr int16_t kGoingOn = 1;
constexpr int16_t kDone = 0;
constexpr int16_t kFailed = -1;
// Passes between store_block and on_data, which turns it into kGoingOn.
constexpr int16_t kNotABlock = 2;

struct Transfer {
    // Sequence number, from 0 to 63.
    int16_t n = 0;
    // Attempts since the last progress.
    int16_t retries = 0;
    int16_t repeats = 0;
    int handle = -1;
    // Borrowed from the caller, so the array must last as long as the transfer.
    const char* const* paths = nullptr;
    int16_t count = 0;
    const char* directory = "";
    char name[kNameSize] = {};
    uint32_t size = 0;
    // Bytes stored or read so far, which is also the file offset to go on from.
    uint32_t done = 0;
    int16_t quiet = 0;
    // Two bytes of count, then the data.
    uint8_t block[BLOCK_MAX_BYTES + 2] = {};
};

Transfer g_transfer;
// Kept outside g_transfer because begin rebuilds that struct; receive_files hands the value on to
// it.
int16_t g_quiet = 0;

// Wraps both ways: 63 + 1 gives 0, and 0 - 1 gives 63.
int16_t seq_mod(int16_t v) {
    return static_cast<int16_t>(v & 0x3F);
}

void say(const char* text) {
    if (!g_transfer.quiet) term_printf("%s", text);
}

void show_progress() {
    const Transfer& t = g_transfer;
    // An empty file shows 100 and avoids a division by zero.
    const uint32_t percent =
        t.size == 0 ? 100 : static_cast<uint32_t>(uint64_t{t.done} * 100 / t.size);
    // Rounded up: 1500 bytes show as 2K.
    const uint32_t kilobytes = static_cast<uint32_t>((uint64_t{t.size} + 1023) / 1024);
    if (t.quiet) {
        term_printf(
            "\x1F\x40\x41"
            "Réception image: %lu %% de %luK ...\x18\n"_cp,
            static_cast<unsigned long>(percent), static_cast<unsigned long>(kilobytes));
    } else {
        term_printf("\x1F\x40\x41%lu %% recu de %luK ...\x18\n",
                    static_cast<unsigned long>(percent), static_cast<unsigned long>(kilobytes));
    }
}

// The -1 makes a second call harmless, which matters because abandon and send_files may both close
// the same file.
void close_file() {
    if (g_transfer.handle >= 0) dos::close(g_transfer.handle);
    g_transfer.handle = -1;
}

// The cause letter picks the message and also travels as the packet's one data byte. Returning
// kFailed lets a step end the transfer with a single return.
int16_t abandon(uint8_t cause) {
    say("\r\nInterruption du telechargement: ");
    if (cause == 'D') {
        say("\r\nAcces disque impossible\r\n");
    } else if (cause != 'U') {
        say("\r\nProbleme de liaison .\r\n");
    }
    send_packet(PACKET_ABANDON, g_transfer.n, &cause, 1);
    close_file();
    return kFailed;
}

int16_t abandoned_by_peer() {
    say("\r\nInterruption du transfert\r\n");
    close_file();
    return kFailed;
}

// Every attempt in a state counts; the twelfth gives up.
bool out_of_retries() {
    // Compares the value before the increment: 0 to 10 pass and 11 stops.
    return g_transfer.retries++ > kMaxRetries;
}

void progress_made() {
    g_transfer.retries = 0;
    g_transfer.repeats = 0;
}

void ack(int16_t sequence) {
    send_packet(PACKET_ACK, sequence, nullptr, 0);
}

void nak(int16_t sequence) {
    send_packet(PACKET_NAK, sequence, nullptr, 0);
}

// The packet awaited came and was taken: acknowledged, and the next one is awaited.
int16_t taken() {
    Transfer& t = g_transfer;
    // The acknowledgement must carry the old number, so it goes out before n moves: 5 is
    // acknowledged, then 6 is awaited.
    ack(t.n);
    t.n = seq_mod(static_cast<int16_t>(t.n + 1));
    progress_made();
    return kGoingOn;
}

// A packet a state has no use for: the peer's abandon ends the transfer,
// anything else is asked again.
int16_t unexpected(int16_t type) {
    // A timeout or a damaged packet arrives here as type 0 and is asked for again; out_of_retries
    // bounds how often.
    if (type == PACKET_ABANDON) return abandoned_by_peer();
    nak(g_transfer.n);
    return kGoingOn;
}

// A packet whose acknowledgement was lost: acknowledged again, never taken twice.
int16_t repeated(int16_t sequence) {
    // The eleventh repeat without progress in between ends the transfer.
    if (++g_transfer.repeats > kMaxRetries) return abandon('M');
    ack(sequence);
    return kGoingOn;
}

// Masks to the low four bits, so a caller can pass a whole checksum for its second digit.
char hex_digit(uint8_t v) {
    return "0123456789ABCDEF"[v & 15];
}

// ---- receiving ----------------------------------------------------------

enum class Wait { START, FILE, DATA };

// Reads until the start run and its marker; kGoingOn once the start is acknowledged.
int16_t wait_start() {
    // Reads raw bytes instead of calling receive_packet. The start packet's header merely resets
    // the run; then come the 'U' run, one dropped byte and the eight marker bytes.
    Transfer& t = g_transfer;
    for (;;) {
        if (out_of_retries()) return abandon('M');
        uint16_t run = 0;
        for (;;) {
            const int16_t b = read_byte_blocking();
            if (b == SERIAL_ABORTED) return abandon('U');
            // Other negative results keep the wait going without using up a retry; those are spent
            // when a marker does not match.
            if (b < 0) continue;
            if (b == 'U') {
                ++run;
                continue;
            }
            // The byte that ends a long enough run is dropped.
            if (run >= kStartRun) break;
            run = 0;
        }
        bool match = true;
        for (int i = 0; i < 8; ++i) {
            const int16_t b = read_byte_blocking();
            if (b == SERIAL_ABORTED) return abandon('U');
            // A negative read result fails this test too, since the marker byte is unsigned.
            if (b != static_cast<uint8_t>(kMarker[i])) {
                match = false;
                break;
            }
        }
        if (match) return taken();
        nak(t.n);
    }
}

int16_t open_received_file(const uint8_t* data, uint16_t length) {
    Transfer& t = g_transfer;
    t.size = hex_field(data, length);
    t.done = 0;
    // The name follows six hexadecimal digits: "0003E8JEUX/A.DAT" announces 1000 bytes for
    // JEUX/A.DAT. receive_packet puts a NUL behind the data, so it reads as a string.
    const char* name = length > 6 ? reinterpret_cast<const char*>(data + 6) : "";
    const size_t n = std::strlen(name);
    const bool fits = n < kNameSize;
    std::memcpy(t.name, name, fits ? n : 0);
    // A name too long for the field is stored empty and refused below.
    t.name[fits ? n : 0] = 0;
    if (!t.quiet) term_printf("\r\nReception de %s ... ", t.name);
    show_progress();
    // Checked before creat, which would empty an existing file of that name.
    if (!fits || !download_name_safe(t.name)) return abandon('D');
    const int h = dos::creat(t.name, dos::FA_NORMAL);
    if (h < 0) return abandon('D');
    dos::close(h);
    return taken();
}

// One block on disk: opened, written and closed, so a cut keeps what came.
int16_t store_block(const uint8_t* data, uint16_t length) {
    Transfer& t = g_transfer;
    if (length < 2) return kNotABlock;
    // The block starts with its own byte count, low byte first.
    uint32_t c = le::get16(data);
    if (c > length - 2u) return kNotABlock;
    // Nothing is written past the announced size: at 900 of 1000 bytes, a block of 512 stores 100.
    if (t.done + c > t.size) c = t.size - t.done;
    const uint32_t at = t.done;
    t.done += c;
    show_progress();
    const int h = dos::open(t.name, dos::of::wronly | dos::of::creat | dos::of::binary);
    if (h < 0) return abandon('D');
    int written = 0;
    // The file is reopened for each block, so the write must first go back to where the last one
    // ended.
    if (dos::lseek(h, static_cast<int32_t>(at), dos::seek_set) == static_cast<int32_t>(at)) {
        written = c == 0 ? 0 : dos::write(h, data + 2, static_cast<unsigned>(c));
    } else {
        written = -1;
    }
    dos::close(h);
    if (written != static_cast<int>(c)) return abandon('D');
    // Acknowledged once the bytes are written, so the peer does not move on from a block that
    // failed.
    return taken();
}

int16_t on_wait_file(int16_t type, int16_t seq, const uint8_t* data, uint16_t length, Wait* state) {
    Transfer& t = g_transfer;
    const int16_t previous = seq_mod(static_cast<int16_t>(t.n - 1));
    switch (type) {
        case PACKET_FILE:
        case PACKET_END:
        case PACKET_START:
        case PACKET_END_OF_FILE:
            if (seq == t.n && type == PACKET_FILE) {
                const int16_t r = open_received_file(data, length);
                if (r == kGoingOn) *state = Wait::DATA;
                return r;
            }
            if (seq == t.n && type == PACKET_END) {
                // The last packet: n need not move on.
                ack(t.n);
                return kDone;
            }
            // The packet taken just before this state was the start or the end of the previous
            // file. Seeing it again means the peer missed its acknowledgement.
            if (seq == previous && (type == PACKET_START || type == PACKET_END_OF_FILE)) {
                return repeated(seq);
            }
            // Any other number means the two sides are out of step, which asking again would not
            // mend.
            return abandon('N');
        default:
            return unexpected(type);
    }
}

int16_t on_data(int16_t type, int16_t seq, const uint8_t* data, uint16_t length, Wait* state) {
    Transfer& t = g_transfer;
    const int16_t previous = seq_mod(static_cast<int16_t>(t.n - 1));
    switch (type) {
        case PACKET_DATA:
        case PACKET_FILE:
            if (seq == t.n && type == PACKET_DATA) {
                const int16_t r = store_block(data, length);
                // A count larger than the data it comes with is no block: asked again.
                if (r == kNotABlock) nak(t.n);
                return r == kNotABlock ? kGoingOn : r;
            }
            // Before the first block the previous packet is the file header, which is why
            // PACKET_FILE is accepted in this state.
            if (seq == previous) return repeated(seq);
            return abandon('N');
        case PACKET_END_OF_FILE:
            if (seq != t.n) return abandon('N');
            if (!t.quiet) {
                term_printf("\r\nFichier %s recu: %lu octets", t.name,
                            static_cast<unsigned long>(t.size));
            }
            *state = Wait::FILE;
            return taken();
        default:
            return unexpected(type);
    }
}

// ---- sending ------------------------------------------------------------

// The answer to the packet just sent: 1 acknowledged, 0 send again,
// kFailed when the transfer ended.
int16_t answer(bool next_counts, uint8_t* data, uint16_t* length) {
    int16_t seq = 0;
    const int16_t type = receive_packet(&seq, data, length);
    if (type == PACKET_ABORTED) {
        timeout_arm(0);
        return abandon('U');
    }
    if (type == PACKET_ABANDON) return abandoned_by_peer();
    const int16_t n = g_transfer.n;
    if (type == PACKET_ACK && seq == n) return 1;
    // With 5 just sent, a refusal of 6 shows that the peer has taken 5 and that its
    // acknowledgement was lost. The length is cleared so that send_header does not read the
    // refusal's data as an offset.
    if (next_counts && type == PACKET_NAK && seq == seq_mod(static_cast<int16_t>(n + 1))) {
        *length = 0;
        return 1;
    }
    return 0;
}

int16_t open_for_sending(const char* path) {
    Transfer& t = g_transfer;
    t.handle = dos::open(path, dos::of::rdonly | dos::of::binary);
    return t.handle >= 0 ? 1 : 0;
}

// Up to one block at the current offset; -1 once the recoveries ran out.
int16_t read_block(const char* path, uint16_t* got) {
    Transfer& t = g_transfer;
    // One budget of five covers failed reads, failed reopenings and failed seeks together.
    int16_t budget = kReadRecoveries;
    for (;;) {
        // Leaves the first two bytes free for the count send_data writes there.
        const int r = dos::read(t.handle, t.block + 2, BLOCK_MAX_BYTES);
        if (r >= 0) {
            *got = static_cast<uint16_t>(r);
            t.done += static_cast<uint32_t>(r);
            show_progress();
            return 1;
        }
        if (budget-- <= 0) return -1;
        dos::delay(kRecoveryPauseMs);
        close_file();
        while (!open_for_sending(path)) {
            if (budget-- <= 0) return -1;
            dos::delay(kRecoveryPauseMs);
        }
        // A reopened file starts at 0. done counts successful reads alone, so it marks where to
        // resume.
        if (dos::lseek(t.handle, static_cast<int32_t>(t.done), dos::seek_set) < 0) {
            if (budget-- <= 0) return -1;
        }
    }
}

const char* base_name(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
    }
    return base;
}

// These values index kSendSteps, so both must keep the same order.
enum class Send { START, HEADER, DATA, END_OF_FILE, END };

// Where the sending stands between its steps.
struct Sending {
    Send state = Send::START;
    int16_t index = 0;  // the file being sent
    uint16_t block_length = 0;
};

struct Reply {
    // One byte over the largest data, for the NUL receive_packet adds.
    uint8_t data[PACKET_MAX_DATA + 1];
    uint16_t length = 0;
};

// Sends a packet and waits for its answer. Acknowledged, it moves the sequence
// on and is true; otherwise *result is what the step returns (kGoingOn: the
// packet goes again).
bool acknowledged(uint8_t type, const uint8_t* data, uint16_t length, bool next_counts,
                  Reply& reply, int16_t* result) {
    Transfer& t = g_transfer;
    // n moves on only after an acknowledgement, so a packet sent again keeps its number and the
    // peer can recognise a repeat.
    send_packet(type, t.n, data, length);
    const int16_t a = answer(next_counts, reply.data, &reply.length);
    if (a != 1) {
        *result = a == 0 ? kGoingOn : kFailed;
        return false;
    }
    progress_made();
    t.n = seq_mod(static_cast<int16_t>(t.n + 1));
    return true;
}

// The next block, or the end of the file when there is none.
int16_t next_block(Sending& s) {
    // The file is read here, after an acknowledgement, and not in send_data. A block sent again is
    // therefore the same bytes, still in t.block.
    if (read_block(g_transfer.paths[s.index], &s.block_length) < 0) return abandon('D');
    s.state = s.block_length > 0 ? Send::DATA : Send::END_OF_FILE;
    return kGoingOn;
}

int16_t send_start(Sending& s) {
    uint8_t start[100];
    // 91 'U', one byte for the receiver to drop and 8 of marker make 100.
    std::memset(start, 'U', 91);
    start[91] = 'X';
    std::memcpy(start + 92, kMarker, 8);
    Reply reply;
    int16_t result = kGoingOn;
    if (!acknowledged(PACKET_START, start, sizeof start, false, reply, &result)) return result;
    s.state = Send::HEADER;
    return kGoingOn;
}

int16_t send_header(Sending& s) {
    Transfer& t = g_transfer;
    const char* path = t.paths[s.index];
    // An open handle means the header is being sent again, so the file is not opened or announced
    // twice.
    if (t.handle < 0) {
        if (!open_for_sending(path)) return abandon('D');
        const int32_t size = dos::filelength(t.handle);
        // The header has room for six hexadecimal digits only.
        if (size < 0 || static_cast<uint32_t>(size) > kMaxAnnounced) return abandon('D');
        if (size == 0) return abandon('O');
        t.size = static_cast<uint32_t>(size);
        t.done = 0;
        term_printf("\r\nEmission du fichier: %s ... ", path);
        show_progress();
    }
    char header[PACKET_MAX_DATA + 1];
    const int w = std::snprintf(header, sizeof header, "%06lX%s/%s",
                                static_cast<unsigned long>(t.size), t.directory, base_name(path));
    // snprintf returns the length it needed, so a larger value means the name was cut.
    if (w < 0 || w > PACKET_MAX_DATA) return abandon('D');
    Reply reply;
    int16_t result = kGoingOn;
    if (!acknowledged(PACKET_FILE, reinterpret_cast<const uint8_t*>(header),
                      static_cast<uint16_t>(w), true, reply, &result)) {
        return result;
    }
    // The acknowledgement may carry six hexadecimal digits telling where to resume. Without them
    // the file goes from its start.
    uint32_t offset = reply.length >= 6 ? hex_field(reply.data, reply.length) : 0;
    // An offset at or past the end makes the next read return nothing, and the end of file follows
    // directly.
    if (offset > t.size) offset = t.size;
    if (dos::lseek(t.handle, static_cast<int32_t>(offset), dos::seek_set) < 0) return abandon('D');
    t.done = offset;
    return next_block(s);
}

int16_t send_data(Sending& s) {
    Transfer& t = g_transfer;
    le::put16(t.block, s.block_length);
    Reply reply;
    int16_t result = kGoingOn;
    if (!acknowledged(PACKET_DATA, t.block, static_cast<uint16_t>(s.block_length + 2), true, reply,
                      &result)) {
        return result;
    }
    return next_block(s);
}

int16_t send_end_of_file(Sending& s) {
    Reply reply;
    int16_t result = kGoingOn;
    if (!acknowledged(PACKET_END_OF_FILE, nullptr, 0, true, reply, &result)) return result;
    // Closing sets the handle to -1, which is what makes send_header open the next file.
    close_file();
    if (s.index + 1 >= g_transfer.count) {
        s.state = Send::END;
    } else {
        ++s.index;
        s.state = Send::HEADER;
    }
    return kGoingOn;
}

int16_t send_end(Sending&) {
    Reply reply;
    int16_t result = kGoingOn;
    if (!acknowledged(PACKET_END, nullptr, 0, true, reply, &result)) return result;
    return kDone;
}

// One step of the sending, by its state.
constexpr int16_t (*kSendSteps[])(Sending&) = {send_start, send_header, send_data, send_end_of_file,
                                               send_end};

int16_t aborted() {
    timeout_arm(0);
    return PACKET_ABORTED;
}

void begin(int16_t quiet) {
    // Closes a file left by an earlier transfer before the reset overwrites its handle.
    close_file();
    g_transfer = Transfer{};
    g_transfer.quiet = quiet;
}

}  // namespace

void send_packet(uint8_t type, int16_t sequence, const uint8_t* data, uint16_t length) {
    if (length > PACKET_MAX_DATA) length = PACKET_MAX_DATA;
    const uint16_t l = static_cast<uint16_t>(length + 4);
    uint8_t packet[PACKET_MAX_DATA + 9];
    packet[0] = '=';
    packet[1] = '=';
    packet[2] = '>';
    // The length goes out as two groups of six bits, low group first: 100 data bytes give 104,
    // sent as 0x68 and 0x41.
    packet[3] = static_cast<uint8_t>(0x40 + (l & 0x3F));
    packet[4] = static_cast<uint8_t>(0x40 + ((l >> 6) & 0x3F));
    packet[5] = static_cast<uint8_t>(seq_mod(sequence) + 32);
    packet[6] = type;
    // The sum, kept to eight bits, covers the length, sequence, type and data but not the "==>"
    // mark.
    uint8_t sum = static_cast<uint8_t>(packet[3] + packet[4] + packet[5] + packet[6]);
    for (uint16_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    packet[7] = static_cast<uint8_t>(hex_digit(static_cast<uint8_t>(sum >> 4)));
    packet[8] = static_cast<uint8_t>(hex_digit(sum));
    if (length > 0) std::memcpy(packet + 9, data, length);
    // The length leaves out the three mark bytes and its own two, hence 5 more.
    com_write(packet, static_cast<uint16_t>(l + 5));
}

// Returns the packet's type, 0 after a timeout or a damaged packet, or PACKET_ABORTED. The data
// buffer needs PACKET_MAX_DATA + 1 bytes.
int16_t receive_packet(int16_t* sequence, uint8_t* data, uint16_t* length) {
    *length = 0;
    data[0] = 0;
    // Armed once for the whole packet, not for each byte, and disarmed on the exits that no
    // timeout caused.
    timeout_arm(kPacketWait);
    auto next = []() -> int16_t { return read_byte_blocking(); };
    int16_t b = 0;
    for (;;) {
        b = next();
        if (b < 0) break;
        if (b != '=') continue;
        b = next();
        if (b < 0) break;
        if (b != '=') continue;
        b = next();
        if (b < 0 || b == '>') break;
    }
    if (b < 0) return b == SERIAL_ABORTED ? aborted() : 0;
    uint8_t head[4];
    for (int i = 0; i < 2; ++i) {
        b = next();
        if (b < 0) return b == SERIAL_ABORTED ? aborted() : 0;
        head[i] = static_cast<uint8_t>(b);
    }
    // Each length byte carries 01 in its two high bits.
    if ((head[0] & 0xC0) != 0x40 || (head[1] & 0xC0) != 0x40) {
        timeout_arm(0);
        return 0;
    }
    const uint16_t l = static_cast<uint16_t>((head[0] & 0x3F) | ((head[1] & 0x3F) << 6));
    // Bounds the loop below, whose writes into data depend on this length.
    if (l < kMinLength || l > kMaxLength) {
        timeout_arm(0);
        return 0;
    }
    char check[2];
    for (uint16_t i = 0; i < l; ++i) {
        b = next();
        if (b < 0) return b == SERIAL_ABORTED ? aborted() : 0;
        const auto v = static_cast<uint8_t>(b);
        // Sequence and type complete the header, two check digits follow and the rest is data.
        if (i < 2) {
            head[2 + i] = v;
        } else if (i < 4) {
            check[i - 2] = static_cast<char>(v);
        } else {
            data[i - 4] = v;
        }
    }
    timeout_arm(0);
    const uint16_t n = static_cast<uint16_t>(l - 4);
    uint8_t sum = static_cast<uint8_t>(head[0] + head[1] + head[2] + head[3]);
    for (uint16_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    if (check[0] != hex_digit(static_cast<uint8_t>(sum >> 4)) || check[1] != hex_digit(sum)) {
        data[0] = 0;
        return 0;
    }
    data[n] = 0;
    *length = n;
    *sequence = seq_mod(static_cast<int16_t>(head[2] - 32));
    return head[3];
}

// Accepts a relative path and tests it part by part. "JEUX/../A" is refused at its second part,
// and a doubled or trailing separator at the empty part it leaves.
int16_t download_name_safe(const char* name) {
    if (!name || !*name) return 0;
    if (name[0] == '/' || name[0] == '\\') return 0;
    const char* part = name;
    for (const char* p = name;; ++p) {
        const auto c = static_cast<uint8_t>(*p);
        if (c == ':' || (c != 0 && c < 0x20)) return 0;
        if (c == 0 || c == '/' || c == '\\') {
            const size_t n = static_cast<size_t>(p - part);
            if (n == 0) return 0;
            if (part[0] == '.' && (n == 1 || (n == 2 && part[1] == '.'))) return 0;
            // On DOS a device name opens the device instead of a file.
            if (dos_device_name(part, n)) return 0;
            if (c == 0) return 1;
            part = p + 1;
        }
    }
}

int16_t receive_files() {
    begin(g_quiet);
    int16_t r = wait_start();
    Wait state = Wait::FILE;
    uint8_t data[PACKET_MAX_DATA + 1];
    while (r == kGoingOn) {
        // Counted before each packet; a packet taken sets the count back to 0.
        if (out_of_retries()) {
            r = abandon('M');
            break;
        }
        int16_t seq = 0;
        uint16_t length = 0;
        const int16_t type = receive_packet(&seq, data, &length);
        if (type == PACKET_ABORTED) {
            r = abandon('U');
            break;
        }
        r = state == Wait::FILE ? on_wait_file(type, seq, data, length, &state)
                                : on_data(type, seq, data, length, &state);
    }
    return r == kDone ? 0 : -1;
}

int16_t send_files(int16_t count, const char* const* paths, const char* directory) {
    begin(0);
    // begin has already run, so a call with nothing to send still closes a leftover file and
    // resets the state.
    Transfer& t = g_transfer;
    if (count <= 0 || !paths) return -1;
    t.paths = paths;
    t.count = count;
    t.directory = directory ? directory : "";
    Sending sending;
    int16_t r = kGoingOn;
    while (r == kGoingOn) {
        if (out_of_retries()) {
            r = abandon('M');
            break;
        }
        r = kSendSteps[static_cast<int>(sending.state)](sending);
    }
    close_file();
    return r == kDone ? 0 : -1;
}

void run_file_reception(int16_t quiet) {
    if (quiet) {
        g_quiet = 1;
    } else {
        busy_panel_show("Réception de fichier en cours"_cp);
    }
    set_frame_mode(0);
    // Drops a half-read frame, which would otherwise be continued with bytes that arrive after the
    // transfer.
    frame_parser_reset();
    receive_files();
    // Frame mode comes back whether the transfer succeeded or not.
    set_frame_mode(1);
    if (quiet) {
        g_quiet = 0;
    } else {
        busy_panel_close();
    }
}

void run_file_sending(const char* path, const char* directory) {
    set_frame_mode(0);
    frame_parser_reset();
    // The array lives on this stack frame, which is enough because send_files returns when the
    // transfer is over.
    const char* paths[1] = {path};
    send_files(1, paths, directory);
    set_frame_mode(1);
}
