// The lobby: the logged-in players with their games, and the arenas they
// open. Keeps every client's players and arenas lists up to date with the
// server commands E1h..E4h, E8h, EAh and ECh..EFh.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/relay.h"

namespace server {

class Server;

// Records as the client keeps them.
inline constexpr size_t PLAYER_RECORD_SIZE = 51;
inline constexpr size_t ARENA_RECORD_SIZE = 22;
inline constexpr size_t PLAYER_GAMES_MAX = 30;
inline constexpr size_t ARENA_MEMBERS_MAX = 8;
inline constexpr size_t ARENAS_MAX = 32;
inline constexpr size_t PSEUDO_FIELD = 16;

// Server commands.
enum : uint8_t {
    CMD_PLAYERS_CLEAR = 0xE1,
    CMD_PLAYER = 0xE2,
    CMD_PLAYER_GONE = 0xE3,
    CMD_PLAYERS_SHOW = 0xE4,
    CMD_CATALOGUE_ROW = 0xE5,
    CMD_CATALOGUE_SHOW = 0xE7,
    CMD_OWN_ID = 0xE8,
    CMD_IDENTIFY = 0xEA,
    CMD_ARENAS_CLEAR = 0xEC,
    CMD_ARENA = 0xED,
    CMD_ARENA_GONE = 0xEE,
    CMD_ARENAS_SHOW = 0xEF,
    CMD_MESSAGE = 0xF0,
};

// Client frames the lobby answers.
enum : uint8_t {
    FRAME_ALL_PLAYERS = 0xC0,
    FRAME_GAME_REPORT = 0xC1,
    FRAME_PREFERRED = 0xC2,
    FRAME_CARD = 0xC3,
    FRAME_IDENTIFICATION = 0xC5,
    FRAME_REFRESH_FIRST = 0xC8,
    FRAME_REFRESH_LAST = 0xC9,
    FRAME_CREATE_ARENA = 0xCA,
    FRAME_ENTER_ARENA = 0xCB,
    FRAME_LEAVE_ARENA = 0xCD,
};

class Lobby {
  public:
    using Send = std::function<void(SessionId, uint8_t type, std::span<const uint8_t> payload)>;
    struct Player {
        std::string pseudo;
        uint16_t id = 0;
        std::vector<uint8_t> games;
        uint8_t preferred = 0;
        uint8_t arena = 0;  // 0: in none
        std::string card;   // visiting card, as the client sent it
    };
    struct Arena {
        uint8_t id = 0;
        uint8_t game = 0;
        uint8_t max_players = 0;
        uint8_t access = 0;
        std::vector<SessionId> members;  // the first is the master
    };

    explicit Lobby(Send send) : send_(std::move(send)) {}
    // The catalogue rows every player receives after its login.
    void set_catalogue(std::vector<std::vector<uint8_t>> rows) { catalogue_ = std::move(rows); }

    // A player logged in: its id, the catalogue, the lists, then the request
    // for its identification; the others see it arrive.
    void join(SessionId s, const std::string& pseudo);
    // The player is gone: out of its arena and of everyone's list.
    void leave(SessionId s);
    // A client frame of a player in the lobby; false for a type it does not take.
    bool frame(SessionId s, uint8_t type, std::span<const uint8_t> payload);

    // The player id of a session, 0 when it is not in the lobby.
    uint16_t player_id(SessionId s) const;
    std::vector<uint8_t> player_record(SessionId s) const;
    size_t arena_count() const { return arenas_.size(); }
    // The arena a player is in, 0 for none.
    uint8_t arena_of(SessionId s) const;
    // An arena's game and members, its master first; false when there is no
    // such arena.
    bool arena_members(uint8_t id, uint8_t& game, std::vector<SessionId>& members) const;

    // The players and arenas lists again, whole.
    void resend_lists(SessionId s) {
        send_players(s);
        send_arenas(s);
    }

    // What invitations, messages and details look at; null when not there.
    const Player* player(SessionId s) const;
    SessionId session_by_id(uint16_t id) const;  // 0 when no one has it
    const Arena* arena(uint8_t id) const;
    const std::vector<uint8_t>* game_row(uint8_t game) const;
    void set_card(SessionId s, std::string card);
    // Opens an arena as CAh does: its id, or 0 when refused (the player is told).
    uint8_t open_arena(SessionId s, uint8_t game, uint8_t seats, uint8_t access);
    // An invited player enters whatever the access; false when the arena is
    // gone or full.
    bool admit(SessionId s, uint8_t id);

  private:
    void send(SessionId s, uint8_t type, std::span<const uint8_t> payload = {});
    void to_all(uint8_t type, std::span<const uint8_t> payload = {});
    void send_players(SessionId s);
    void send_arenas(SessionId s);
    void player_changed(SessionId s);
    std::vector<uint8_t> arena_record(const Arena& a) const;
    void game_report(Player& p, std::span<const uint8_t> payload);
    void enter_arena(SessionId s, uint8_t id);
    void leave_arena(SessionId s);
    uint16_t next_player_id();
    uint8_t next_arena_id() const;

    Send send_;
    std::vector<std::vector<uint8_t>> catalogue_;
    std::map<SessionId, Player> players_;  // in the order of their sessions
    // Lookups that a message, an invitation or a leave makes in a crowd: by
    // player id, and the sessions under each list key (the first 15
    // characters of the pseudonym).
    std::unordered_map<uint16_t, SessionId> by_id_;
    std::unordered_map<std::string, std::set<SessionId>> by_key_;
    std::map<uint8_t, Arena> arenas_;
    uint16_t last_id_ = 0;
};

// Keeps a Lobby for the server: joins at every login, leaves at every logout
// or end of call, and answers the lobby's frames (logging the refresh
// requests C8h, C0h and C9h).
void install_lobby(Server& srv, Lobby& lobby);

}  // namespace server
