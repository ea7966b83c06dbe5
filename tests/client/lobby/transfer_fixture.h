// The transfer protocol against a scripted far end: the test's own encoder
// and decoder of packets, and a peer that answers each packet the client
// sends.
#pragma once

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "client/core/events.h"
#include "client/lobby/transfer.h"
#include "client/terminal/terminal.h"
#include "tests/client/lobby/link_fixture.h"
#include "tests/support/host_files.h"

namespace transfertest {

struct Packet {
    // As decoded, seq is the number from 0 to 63 without the offset of 32 it has on the line, and
    // data leaves out the check.
    char type;
    int seq;
    std::string data;
};

// A packet as the far end writes it.
inline std::string packet(char type, int seq, const std::string& data = "") {
    // The length counts the sequence, the type, the two check digits and the data. It goes out as
    // two groups of six bits, the low one first: 100 bytes of data give 104, sent as 0x68 and
    // 0x41. Twelve bits limit the data to 4091 bytes.
    const unsigned l = static_cast<unsigned>(data.size()) + 4;
    std::string p = "==>";
    p += static_cast<char>(0x40 + (l & 0x3F));
    p += static_cast<char>(0x40 + ((l >> 6) & 0x3F));
    p += static_cast<char>((seq & 63) + 32);
    p += type;
    unsigned sum = 0;
    // The sum starts after the ==> mark and takes in length, sequence, type and data, but not the
    // check itself.
    for (size_t i = 3; i < p.size(); ++i) sum += static_cast<unsigned char>(p[i]);
    for (unsigned char c : data) sum += c;
    char check[3];
    std::snprintf(check, sizeof check, "%02X", sum & 0xFF);
    return p + check + data;
}

inline std::string start_data(int runs = 91) {
    return std::string(static_cast<size_t>(runs), 'U') + "X" + "LumoMORK";
}

// The size must fit six hex digits, since a seventh would push the name along: 4660 gives 001234.
inline std::string header_data(unsigned size, const std::string& name) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06X", size);
    return digits + name;
}

// The count goes low byte first, 300 as 0x2C then 0x01. Giving count makes it differ from the
// bytes that really follow.
inline std::string block_data(const std::string& bytes, int count = -1) {
    const unsigned c =
        count < 0 ? static_cast<unsigned>(bytes.size()) : static_cast<unsigned>(count);
    std::string d;
    d += static_cast<char>(c & 0xFF);
    d += static_cast<char>(c >> 8);
    return d + bytes;
}

// As 7 is odd, 256 bytes in a row hold each byte value once, control characters included.
inline std::string pattern(size_t n, int salt = 0) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>((i * 7 + static_cast<size_t>(salt)) & 0xFF);
    return s;
}

class TransferTest : public linktest::LinkTest {
  protected:
    void SetUp() override {
        LinkTest::SetUp();
        call_up();
        clear_sent();
        // As the server commands leave it for the transfer.
        set_frame_mode(0);
        // A tick carries about 50 bytes at 9600 bps.
        waits_per_tick = 32;
        // The client's transfer calls run to their end, so its packets are decoded, and answered
        // through on_packet, during its waits.
        on_wait = [this] { decode(); };
    }
    void TearDown() override {
        set_frame_mode(1);
        LinkTest::TearDown();
    }

    // Called for every packet the client sends, in order.
    std::function<void(const Packet&)> on_packet;
    std::vector<Packet> got_;

    std::string file(const std::string& name) const { return host_files::read(dir() / name); }
    void write_file(const std::string& name, const std::string& bytes) const {
        host_files::write(dir() / name, bytes);
    }

    // The page rows and the status row, joined.
    static std::string screen() {
        std::string s;
        for (int r = 0; r < term::rows; ++r) {
            for (int c = 1; c <= term::columns; ++c)
                s += static_cast<char>(term_cell(r, c).character);
        }
        return s;
    }
    static std::string status_row() {
        std::string s;
        for (int c = 1; c <= term::columns; ++c) s += static_cast<char>(term_cell(0, c).character);
        return s;
    }

    // A new case: nothing sent, nothing decoded.
    void restart() {
        // done_ is an offset into the bytes sent, so the two are reset together; an old offset
        // would skip new packets.
        clear_sent();
        done_ = 0;
        got_.clear();
    }

    // Lets what the client wrote last reach the far end.
    void settle() {
        for (int i = 0; i < 2000; ++i) {
            pc::poll_serial_ports(machine());
            machine().safe_point();
        }
        decode();
    }
    int16_t receive() {
        const int16_t r = receive_files();
        settle();
        return r;
    }
    int16_t send(const char* path, const char* directory) {
        const char* paths[] = {path};
        const int16_t r = send_files(1, paths, directory);
        settle();
        return r;
    }

    std::string types() const {
        std::string t;
        for (const Packet& p : got_) t += p.type;
        return t;
    }

  private:
    // Takes each complete packet past done_; a partial one is left for the next call.
    void decode() {
        const std::string s = sent();
        for (;;) {
            size_t at = s.find("==>", done_);
            if (at == std::string::npos || s.size() < at + 5) return;
            const unsigned l = (static_cast<unsigned char>(s[at + 3]) & 0x3F) |
                               ((static_cast<unsigned char>(s[at + 4]) & 0x3F) << 6);
            if (s.size() < at + 5 + l) return;
            const std::string whole = s.substr(at, l + 5);
            Packet p{whole[6], (static_cast<unsigned char>(whole[5]) - 32) & 63, whole.substr(9)};
            // Encoding the packet again and comparing all of it checks the length and the check
            // digits at once.
            EXPECT_EQ(whole, packet(p.type, p.seq, p.data)) << "a packet with a wrong check";
            // The offset and got_ are brought up to date before on_packet, so the handler sees its
            // own packet as the last one.
            done_ = at + l + 5;
            got_.push_back(p);
            if (on_packet) on_packet(p);
        }
    }
    size_t done_ = 0;
};

}  // namespace transfertest
