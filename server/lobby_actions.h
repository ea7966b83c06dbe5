// What players do to each other in the lobby: private messages (C4h) shown
// as dialogs, invitations (C6h) put to the invitee as dialogs and their
// withdrawal (D0h), the answers to those dialogs (CEh), and the details of
// a player or an arena asked with "*USER%d" and "*FOR%d".
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/lobby.h"

namespace server {

class Server;

// Client frames these actions answer.
enum : uint8_t {
    FRAME_PRIVATE_MESSAGE = 0xC4,
    FRAME_INVITATION = 0xC6,
    FRAME_DIALOG_ANSWER = 0xCE,
    FRAME_WITHDRAW = 0xD0,
};
// Server commands they send besides the lobby's.
enum : uint8_t {
    CMD_CLOSE_WINDOW = 0xE9,
    CMD_DIALOG = 0xF1,
};
// The answer type of an invitation dialog; the client copies it into CEh.
inline constexpr uint8_t ANSWER_INVITATION = 0x10;
// The answer type that makes the client's first button a private reply.
inline constexpr uint8_t ANSWER_PRIVATE = 0xC4;

class LobbyActions {
  public:
    using Bytes = std::function<void(SessionId, std::span<const uint8_t> bytes)>;
    // send: server frames; bytes: videotex pages.
    LobbyActions(Lobby& lobby, Lobby::Send send, Bytes bytes)
        : lobby_(lobby), send_(std::move(send)), bytes_(std::move(bytes)) {}

    // A client frame of a player in the lobby; false for a type it does not take.
    bool frame(SessionId s, uint8_t type, std::span<const uint8_t> payload);
    // "*USER%d\n" or "*FOR%d\n"; false for any other text.
    bool text_command(SessionId s, std::string_view text);
    // The player is gone: its invitations go with it.
    void leave(SessionId s);
    size_t pending_invitations() const { return pending_.size(); }

  private:
    struct Invitation {
        uint16_t number = 0;
        SessionId from = 0, to = 0;
        uint8_t game = 0;   // direct invitation
        uint8_t arena = 0;  // invitation into an arena
    };

    void send(SessionId s, uint8_t type, std::span<const uint8_t> payload = {});
    void tell(SessionId s, std::string_view cp437);
    void private_message(SessionId s, std::span<const uint8_t> payload);
    void invitation(SessionId s, std::span<const uint8_t> payload);
    bool invitation_refused(SessionId s, SessionId invitee, uint8_t game, uint8_t arena);
    void answer(SessionId s, std::span<const uint8_t> payload);
    void withdraw(SessionId s);
    void accept(const Invitation& inv);
    void player_details(SessionId s, uint16_t id);
    void arena_details(SessionId s, uint8_t id);
    void show_page(SessionId s, const std::vector<std::string>& cp437_lines);
    std::string pseudo(SessionId s) const;
    std::string long_name(uint8_t game) const;
    uint16_t next_number();

    Lobby& lobby_;
    Lobby::Send send_;
    Bytes bytes_;
    std::vector<Invitation> pending_;
    uint16_t last_number_ = 0;
};

// Registers the frames and the text commands (after install_pages, whose
// text handler takes the other texts) and the leave handler.
void install_lobby_actions(Server& srv, LobbyActions& actions);

}  // namespace server
