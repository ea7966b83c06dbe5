// The lobby on a headless machine: the interface toolkit's fixture with the
// lobby drawn, its lists empty, and COM1 on a scripted far end that records
// the frames the client sends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/core/config.h"
#include "client/lobby/catalogue.h"
#include "client/lobby/config_file.h"
#include "client/lobby/dispatch.h"
#include "client/lobby/frames.h"
#include "client/lobby/lobby.h"
#include "client/lobby/lobby_lists.h"
#include "client/lobby/main_bar.h"
#include "client/terminal/term_bgi.h"
#include "client/terminal/terminal.h"
#include "pc/api/memory.h"
#include "pc/serial_line.h"
#include "pc/uart.h"
#include "tests/client/gui/gui_fixture.h"
#include "tests/client/lobby/link_fixture.h"

namespace lobbytest {

using linktest::kStatusCall;
using linktest::kStatusIdle;

// One frame the client sent.
struct Sent {
    // Taken from the third byte of the frame, after the 02 01 that starts it.
    uint8_t type;
    std::vector<uint8_t> payload;
};

// Runs the lobby against a scripted COM1. A test either hands a command straight to the dispatcher
// with command() or sends it down the line with server_frame(), then reads the client's answers
// with sent_frames().
class LobbyTest : public guitest::GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The machine may already have its ports. They are attached only if missing, and the flag
        // makes TearDown() detach only what was added here.
        if (!pc::serial_port(machine(), 0)) {
            pc::attach_serial_ports(machine());
            attached_here_ = true;
        }
        auto line = std::make_unique<pc::ScriptedLine>(kStatusCall);
        // The pointer is kept before the move, as the port owns the line from then on.
        line_ = line.get();
        pc::serial_port(machine(), 0)->set_line(std::move(line));
        set_program_directory("C:");
        config_defaults();
        term_use_bgi(nullptr, nullptr);
        install_main_button_bar();
        draw_lobby();
        show_catalogue();
        attach_lobby_lists();
        // Port 1 is COM1, index 0 on the machine. Its scripted line is in place before link_open()
        // uses it.
        PortSettings ps{1, 9600, 0, 0};
        config_set_port(&ps);
        link_open(&ps);
        pump();
    }

    void TearDown() override {
        // The link is closed while its port still exists, and the base class comes last because
        // the ports hang on its machine.
        link_close();
        if (attached_here_) pc::detach_serial_ports(machine());
        GuiTest::TearDown();
    }

    void pump() {
        // Each round polls the ports before the client's receive pump runs. The number of rounds
        // is fixed and does not depend on whether bytes are still waiting.
        for (int i = 0; i < 5; ++i) {
            pc::poll_serial_ports(machine());
            machine().safe_point();
            receive_pump();
        }
    }
    void set_status(uint8_t s) {
        line_->set_status(s);
        pump();
    }

    // Runs one server command as the main loop would.
    static void command(uint8_t type, const std::vector<uint8_t>& payload = {}) {
        ServerCommand c{type,
                        payload_block_new(payload.data(), static_cast<uint16_t>(payload.size()))};
        // Only a payload with bytes needs a block. When the ASSERT fails it leaves this helper
        // without dispatching, but the calling test goes on.
        if (!payload.empty()) {
            ASSERT_FALSE(c.payload.is_null()) << "no memory for the test payload";
        }
        // The dispatcher frees the payload block, so it must not be used or freed after this.
        dispatch_server_command(&c);
    }

    // Every byte the client wrote to the line since the last look.
    std::vector<uint8_t>& line_bytes() {
        pump();
        return line_->sent();
    }

    // Bytes that wait on the line for whoever reads it next.
    void peer_bytes(const std::string& b) { line_->peer_send(b); }

    // A frame the server sends down the line, taken in by the receive pump.
    void server_frame(uint8_t type, const std::vector<uint8_t>& payload = {}) {
        const auto n = static_cast<uint16_t>(payload.size());
        // Room for the two start bytes, the header, the payload and one closing byte. A frame
        // without payload is sent without the closing byte.
        std::vector<uint8_t> out(2 + FRAME_HEADER_SIZE + n + 1);
        out[0] = 0x02;
        out[1] = 0x01;
        frame_build(type, payload.data(), n, out.data() + 2);
        line_->peer_send(out.data(), n ? out.size() : 2u + FRAME_HEADER_SIZE);
        pump();
    }

    // The frames sent since the last call.
    std::vector<Sent> sent_frames() {
        pump();
        std::vector<uint8_t>& v = line_->sent();
        std::vector<Sent> out;
        size_t i = 0;
        // A frame takes at least six bytes: 02 01, the type, one byte skipped here, and the
        // payload length low byte first.
        while (i + 6 <= v.size()) {
            // After a stray byte there is no telling where the next frame starts, so the test is
            // failed and the rest dropped.
            if (v[i] != 0x02 || v[i + 1] != 0x01) {
                ADD_FAILURE() << "a byte that starts no frame at " << i;
                break;
            }
            const size_t n = v[i + 4] | (v[i + 5] << 8);
            Sent s{v[i + 2], {}};
            if (n > 0)
                s.payload.assign(v.begin() + static_cast<std::ptrdiff_t>(i + 6),
                                 v.begin() + static_cast<std::ptrdiff_t>(i + 6 + n));
            out.push_back(s);
            // A payload is followed by one closing byte: four bytes of payload advance by 11,
            // while a frame without any advances by 6.
            i += n ? n + 7 : 6;
        }
        // Emptied so that the next call returns only newer frames.
        v.clear();
        return out;
    }

    static std::vector<uint8_t> player(const std::string& pseudo, uint16_t id,
                                       const std::vector<uint8_t>& games, uint8_t preferred = 0,
                                       uint8_t state = 1) {
        // Fields not set below stay zero. At most 15 characters and 30 games are copied, but the
        // count byte takes the full size of the list, so pass no more than 30.
        std::vector<uint8_t> r(PLAYER_RECORD_SIZE, 0);
        for (size_t i = 0; i < pseudo.size() && i < 15; ++i) r[i] = static_cast<uint8_t>(pseudo[i]);
        r[PLAYER_ID] = id & 0xFF;
        r[PLAYER_ID + 1] = static_cast<uint8_t>(id >> 8);
        r[PLAYER_GAME_COUNT] = static_cast<uint8_t>(games.size());
        r[PLAYER_PREFERRED] = preferred;
        for (size_t i = 0; i < games.size() && i < 30; ++i) r[PLAYER_GAMES + i] = games[i];
        r[PLAYER_STATE] = state;
        return r;
    }
    static std::vector<uint8_t> arena(uint8_t id, uint8_t game, uint8_t max,
                                      const std::vector<uint16_t>& members, uint8_t access = 0,
                                      uint8_t state = 0) {
        std::vector<uint8_t> r(ARENA_RECORD_SIZE, 0);
        r[ARENA_ID] = id;
        r[ARENA_GAME] = game;
        r[ARENA_MAX_PLAYERS] = max;
        r[ARENA_MEMBER_COUNT] = static_cast<uint8_t>(members.size());
        r[ARENA_ACCESS] = access;
        r[ARENA_STATE] = state;
        for (size_t i = 0; i < members.size() && i < 8; ++i) {
            // Each member takes two bytes, low byte first, so id 8 is stored as 08 00. Ids after
            // the eighth are not copied, although the member count includes them.
            r[ARENA_MEMBERS + 2 * i] = members[i] & 0xFF;
            r[ARENA_MEMBERS + 2 * i + 1] = static_cast<uint8_t>(members[i] >> 8);
        }
        return r;
    }
    static void personal(const std::vector<uint8_t>& games) {
        config_set_byte(CFG_GAME_COUNT, static_cast<uint8_t>(games.size()));
        for (size_t i = 0; i < games.size(); ++i)
            config_set_byte(static_cast<uint16_t>(CFG_GAMES + i), games[i]);
        // The list is given the address of the ids inside the configuration record, which is why
        // they are written there first.
        personal_attach(static_cast<uint8_t>(games.size()), config_record() + CFG_GAMES);
    }

    // Line n of a list, as its line function writes it.
    static std::string line_of(const LISTBOX* list, int16_t n) {
        char buffer[LINE_BUFFER_SIZE];
        list->line(buffer, n);
        // The return copies the text into a string before the local buffer goes away.
        return buffer;
    }

  private:
    // Owned by the serial port, not by the test.
    pc::ScriptedLine* line_ = nullptr;
    bool attached_here_ = false;
};

// Copies the string at its full length, with any NUL inside it. A literal passed directly ends at
// its first NUL, so callers that need one give the length or append it.
inline std::vector<uint8_t> bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace lobbytest
