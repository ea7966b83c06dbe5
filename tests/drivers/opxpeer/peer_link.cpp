#include "tests/drivers/opxpeer/peer_link.h"

#include <cstring>

#include "drivers/common/opx.h"
#include "drivers/common/serial2i.h"
#include "pc/api/cpu.h"
#include "pc/api/memory.h"

namespace opxpeer {
namespace {

constexpr uint16_t kRxSize = 32768;  // a power of two
uint16_t rx_ring[kRxSize];
uint16_t rx_head = 0;  // written by the interrupt only
uint16_t rx_tail = 0;  // written by the program only
uint16_t rx_lost_count = 0;

constexpr uint16_t kLinkText = 0xC7;
constexpr uint16_t kTextMax = 80;  // pseudonym or password with its CR

// Longest text waited for, and what the comparison keeps of the line.
constexpr uint16_t kTail = 16;

constexpr uint32_t kGreetingWait = 2 * TICKS_PER_SECOND;
constexpr uint32_t kAnswerWait = 10 * TICKS_PER_SECOND;
constexpr int16_t kAttempts = 4;

bool ends_with(const char* tail, uint16_t n, const char* text) {
    uint16_t t = static_cast<uint16_t>(std::strlen(text));
    return t <= n && std::memcmp(tail + n - t, text, t) == 0;
}

// "text\r" in a text frame.
void send_line(const char* text) {
    char line[kTextMax + 2];
    uint16_t n = static_cast<uint16_t>(std::strlen(text));
    if (n > kTextMax) n = kTextMax;
    std::memcpy(line, text, n);
    line[n++] = '\r';
    line[n] = '\0';
    send_text_frame(line);
    std::memset(line, 0, sizeof line);  // it may have been the password
}

}  // namespace

uint32_t ticks() {
    return dos::peek(0x40, 0x6C) | (static_cast<uint32_t>(dos::peek(0x40, 0x6E)) << 16);
}

void idle() {
    dos::Regs r;
    r.ax = 0x1680;
    dos::int86(0x2F, r);
}

void rx_push(uint16_t v) {
    uint16_t next = static_cast<uint16_t>((rx_head + 1) & (kRxSize - 1));
    if (next == rx_tail) {
        ++rx_lost_count;
        return;
    }
    rx_ring[rx_head] = v;
    rx_head = next;
}

int16_t rx_take(uint16_t* v) {
    dos::disable();
    bool any = rx_tail != rx_head;
    if (any) {
        *v = rx_ring[rx_tail];
        rx_tail = static_cast<uint16_t>((rx_tail + 1) & (kRxSize - 1));
    }
    dos::enable();
    return any ? 1 : 0;
}

uint16_t rx_lost() {
    return rx_lost_count;
}

void send_text_frame(const char* text) {
    const uint16_t n = static_cast<uint16_t>(std::strlen(text) + 1);
    uint8_t header[4] = {kLinkText, 0, static_cast<uint8_t>(n & 0xFF),
                         static_cast<uint8_t>(n >> 8)};
    // The link frame's check is the same sum as the OPX header's.
    header[1] = calc_checksum(header, 4);
    const uint8_t marker[2] = {0x02, 0x01};
    const uint8_t check = calc_checksum(reinterpret_cast<const uint8_t*>(text), n);
    txnstring(marker, 2);
    txnstring(header, 4);
    txnstring(text, n);
    txnstring(&check, 1);
}

int16_t wait_texts(const char* const* texts, int16_t count, uint32_t limit) {
    char tail[kTail];
    uint16_t n = 0;
    const uint32_t start = ticks();
    while (ticks() - start < limit) {
        uint16_t v;
        if (!rx_take(&v)) {
            idle();
            continue;
        }
        if (v > 0xFF) continue;  // a line error: the texts come again if need be
        if (n == kTail) {
            std::memmove(tail, tail + 1, kTail - 1);
            --n;
        }
        tail[n++] = static_cast<char>(v);
        for (int16_t i = 0; i < count; ++i)
            if (ends_with(tail, n, texts[i])) return static_cast<int16_t>(i + 1);
    }
    return 0;
}

Login login(const char* pseudo, const char* password) {
    static const char* const greeting[] = {"etablie"};
    static const char* const identified[] = {"etablie", "bienvenue"};
    static const char* const asked[] = {"passe"};
    static const char* const verdict[] = {"Bon fun", "incorrect", "insuffisant"};

    // The greeting may have come before the line was set up, which reads the
    // receive register: the identification is sent whatever happens, and a
    // greeting that comes instead of the welcome asks for it again.
    wait_texts(greeting, 1, kGreetingWait);
    int16_t welcome = 0;
    for (int16_t i = 0; i < kAttempts && welcome != 2; ++i) {
        txstring("DIVEZEDIZO");
        txstring("1.3");
        txstring("\r");
        welcome = wait_texts(identified, 2, kAnswerWait);
    }
    if (welcome != 2) return Login::disturbed;
    int16_t pass = 0;
    for (int16_t i = 0; i < kAttempts && !pass; ++i) {
        send_line(pseudo);
        pass = wait_texts(asked, 1, kAnswerWait);
    }
    if (!pass) return Login::disturbed;
    send_line(password);
    switch (wait_texts(verdict, 3, kAnswerWait)) {
        case 1:
            return Login::accepted;
        case 2:
            return Login::refused;
        case 3:
            return Login::no_credit;
        default:
            return Login::disturbed;
    }
}

}  // namespace opxpeer
