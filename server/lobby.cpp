/*
 * Keeps the lobby's players and arenas in memory and pushes list changes to the clients through
 * send_. The handlers set by install_lobby drive it: a login calls join, the end of a call leave,
 * and client frames go to frame, which picks the helper. players_ is the main table; by_id_ and
 * by_key_ index it and must change with it. A player's arena field and that arena's members list
 * mirror each other, and a player is taken out of its old arena before it is put in another, so it
 * sits in one at most.
 */
#include "server/lobby.h"

#include <algorithm>

#include "lib/le.h"
#include "server/payload.h"
#include "server/refusals.h"
#include "server/server.h"

namespace server {

namespace {

// Refusals, in the client's code page (CP437).
constexpr std::string_view kArenaPrivate =
    "Cette ar\x8Ane est priv\x82"
    "e";
constexpr std::string_view kNoRoom = "Il n'y a plus de place pour une ar\x8Ane";
constexpr std::string_view kNoGame = "Choisissez un jeu de votre liste";

// The client keys its list on the first 15 characters.
std::string list_key(const std::string& pseudo) {
    // Pseudonyms that differ only from the 16th character on share a key.
    return pseudo.substr(0, PSEUDO_FIELD - 1);
}

}  // namespace

void Lobby::send(SessionId s, uint8_t type, std::span<const uint8_t> payload) {
    send_(s, type, payload);
}

void Lobby::to_all(uint8_t type, std::span<const uint8_t> payload) {
    for (const auto& [s, p] : players_) send(s, type, payload);
}

uint16_t Lobby::next_player_id() {
    // Ids are not given twice while their player is here; 0 is no one.
    for (;;) {
        // The cast wraps 65535 to 0, which the next line skips. The search ends only if some
        // nonzero id is free.
        last_id_ = static_cast<uint16_t>(last_id_ + 1);
        if (last_id_ != 0 && !by_id_.contains(last_id_)) return last_id_;
    }
}

uint8_t Lobby::next_arena_id() const {
    // Takes the lowest free id, so a closed arena's id is soon used again. The counter is wider
    // than the id because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (unsigned id = 1; id <= 255; ++id)
        if (!arenas_.contains(static_cast<uint8_t>(id))) return static_cast<uint8_t>(id);
    return 0;
}

uint16_t Lobby::player_id(SessionId s) const {
    auto it = players_.find(s);
    return it == players_.end() ? 0 : it->second.id;
}

uint8_t Lobby::arena_of(SessionId s) const {
    auto it = players_.find(s);
    return it == players_.end() ? 0 : it->second.arena;
}

bool Lobby::arena_members(uint8_t id, uint8_t& game, std::vector<SessionId>& members) const {
    auto it = arenas_.find(id);
    if (it == arenas_.end()) return false;
    game = it->second.game;
    members = it->second.members;
    return true;
}

// Layout: pseudonym padded with NULs in bytes 0 to 15, player id at 16, number of games at 18,
// index of the preferred one at 19, the games from 20, and a constant 1 at 50. An unknown session
// gives a full-size record of zeros.
std::vector<uint8_t> Lobby::player_record(SessionId s) const {
    std::vector<uint8_t> r(PLAYER_RECORD_SIZE, 0);
    auto it = players_.find(s);
    if (it == players_.end()) return r;
    const Player& p = it->second;
    const size_t n = std::min(p.pseudo.size(), PSEUDO_FIELD - 1);
    std::copy_n(p.pseudo.begin(), n, r.begin());
    le::put16(r.data() + 16, p.id);
    r[18] = static_cast<uint8_t>(p.games.size());
    r[19] = p.preferred;
    // game_report keeps at most PLAYER_GAMES_MAX games, so the copy ends by byte 49. A longer list
    // would overwrite byte 50 and then run past the record.
    std::copy(p.games.begin(), p.games.end(), r.begin() + 20);
    r[50] = 1;
    return r;
}

std::vector<uint8_t> Lobby::arena_record(const Arena& a) const {
    std::vector<uint8_t> r(ARENA_RECORD_SIZE, 0);
    r[0] = a.id;
    r[1] = a.game;
    r[2] = a.max_players;
    r[3] = static_cast<uint8_t>(a.members.size());
    r[4] = a.access;
    r[5] = 0;
    // Eight members of two bytes each fill bytes 6 to 21, the exact end of the record. Empty seats
    // stay 0, an id no player gets.
    for (size_t i = 0; i < a.members.size(); ++i)
        le::put16(r.data() + 6 + 2 * i, player_id(a.members[i]));
    return r;
}

void Lobby::send_players(SessionId s) {
    send(s, CMD_PLAYERS_CLEAR);
    for (const auto& [other, p] : players_) send(s, CMD_PLAYER, player_record(other));
    send(s, CMD_PLAYERS_SHOW);
}

void Lobby::send_arenas(SessionId s) {
    send(s, CMD_ARENAS_CLEAR);
    for (const auto& [id, a] : arenas_) send(s, CMD_ARENA, arena_record(a));
    send(s, CMD_ARENAS_SHOW);
}

void Lobby::player_changed(SessionId s) {
    const std::vector<uint8_t> r = player_record(s);
    to_all(CMD_PLAYER, r);
    to_all(CMD_PLAYERS_SHOW);
}

void Lobby::join(SessionId s, const std::string& pseudo) {
    // A repeated login of the same session changes nothing, so it keeps its id and arena.
    if (players_.contains(s)) return;
    Player p;
    p.pseudo = pseudo;
    p.id = next_player_id();
    by_id_[p.id] = s;
    by_key_[list_key(pseudo)].insert(s);
    players_[s] = std::move(p);
    uint8_t id[2];
    le::put16(id, players_[s].id);
    send(s, CMD_OWN_ID, id);
    if (!catalogue_.empty()) {
        for (const auto& row : catalogue_) send(s, CMD_CATALOGUE_ROW, row);
        send(s, CMD_CATALOGUE_SHOW);
    }
    send_players(s);
    send_arenas(s);
    send(s, CMD_IDENTIFY);
    const std::vector<uint8_t> r = player_record(s);
    // The newcomer found its own record in send_players, so only the others still need it.
    for (const auto& [other, q] : players_) {
        if (other == s) continue;
        send(other, CMD_PLAYER, r);
        send(other, CMD_PLAYERS_SHOW);
    }
}

void Lobby::leave(SessionId s) {
    auto it = players_.find(s);
    if (it == players_.end()) return;
    // Must come before the erase from players_: leave_arena looks the session up with operator[],
    // which would create a blank player for a missing one.
    leave_arena(s);
    // A copy, because the erase below destroys the pseudonym it is made from.
    const std::string key = list_key(it->second.pseudo);
    by_id_.erase(it->second.id);
    players_.erase(it);
    // A player who called again is still here under the same name: the
    // clients keep the newer entry.
    auto same = by_key_.find(key);
    same->second.erase(s);
    // CMD_PLAYER_GONE carries only the key and cannot tell namesakes apart, so the record of the
    // highest remaining session is sent again instead.
    if (!same->second.empty()) {
        player_changed(*same->second.rbegin());
        return;
    }
    by_key_.erase(same);
    to_all(CMD_PLAYER_GONE, text_payload(key));
    to_all(CMD_PLAYERS_SHOW);
}

void Lobby::game_report(Player& p, std::span<const uint8_t> payload) {
    if (payload.size() < 3) return;
    const size_t count = std::min<size_t>(payload[1], PLAYER_GAMES_MAX);
    // Counts whole pairs after the three leading bytes. A payload of 8 bytes has (8 - 3) / 2 = 2,
    // so a claimed count of 5 still reads two games and stays inside the payload.
    const size_t pairs = (payload.size() - 3) / 2;
    p.games.clear();
    for (size_t i = 0; i < count && i < pairs; ++i) {
        const uint8_t game = payload[3 + 2 * i];
        if (game != 0 && game != 0xFF) p.games.push_back(game);
    }
    // Checked against the list as filtered above; an index past its end, or an empty list, gives
    // 0.
    p.preferred = payload[2] < p.games.size() ? payload[2] : 0;
}

uint8_t Lobby::open_arena(SessionId s, uint8_t game, uint8_t seats, uint8_t access) {
    const Player& p = players_[s];
    if (std::find(p.games.begin(), p.games.end(), game) == p.games.end()) {
        send(s, CMD_MESSAGE, text_payload(kNoGame));
        return 0;
    }
    const uint8_t id = next_arena_id();
    if (arenas_.size() >= ARENAS_MAX || id == 0) {
        send(s, CMD_MESSAGE, text_payload(kNoRoom));
        return 0;
    }
    // Done after both refusals, so a player who is turned down stays in its present arena.
    leave_arena(s);
    Arena a;
    a.id = id;
    a.game = game;
    // A request for 0 seats gives 2 and one for 20 gives 8, which keeps arena_record within its
    // fixed size.
    a.max_players = std::clamp<uint8_t>(seats, 2, ARENA_MEMBERS_MAX);
    a.access = access == 1 ? 1 : 0;
    a.members.push_back(s);
    arenas_[id] = a;
    players_[s].arena = id;
    to_all(CMD_ARENA, arena_record(a));
    return id;
}

bool Lobby::admit(SessionId s, uint8_t id) {
    auto it = arenas_.find(id);
    if (it == arenas_.end() || !players_.contains(s)) return false;
    // Already inside counts as success, and nothing is broadcast since nothing changed.
    if (players_[s].arena == id) return true;
    // Tested before leave_arena, so a full arena does not cost the player its present place.
    if (it->second.members.size() >= it->second.max_players) return false;
    leave_arena(s);  // another arena: this one's entry stays valid
    it->second.members.push_back(s);
    players_[s].arena = id;
    to_all(CMD_ARENA, arena_record(it->second));
    return true;
}

// The pointer holds until that player leaves, since map entries do not move when others come or
// go.
const Lobby::Player* Lobby::player(SessionId s) const {
    auto it = players_.find(s);
    return it == players_.end() ? nullptr : &it->second;
}

SessionId Lobby::session_by_id(uint16_t id) const {
    auto it = by_id_.find(id);
    return it == by_id_.end() ? 0 : it->second;
}

const Lobby::Arena* Lobby::arena(uint8_t id) const {
    auto it = arenas_.find(id);
    return it == arenas_.end() ? nullptr : &it->second;
}

// The first byte of a row is its game number. The pointer is good until set_catalogue replaces the
// rows.
const std::vector<uint8_t>* Lobby::game_row(uint8_t game) const {
    for (const auto& row : catalogue_)
        if (!row.empty() && row[0] == game) return &row;
    return nullptr;
}

void Lobby::set_card(SessionId s, std::string card) {
    auto it = players_.find(s);
    if (it != players_.end()) it->second.card = std::move(card);
}

void Lobby::enter_arena(SessionId s, uint8_t id) {
    auto it = arenas_.find(id);
    // Entering the present arena again must stop here: leave_arena below could otherwise erase the
    // very arena that a refers to.
    if (it == arenas_.end() || players_[s].arena == id) return;
    Arena& a = it->second;
    if (a.access == 1) {
        send(s, CMD_MESSAGE, text_payload(kArenaPrivate));
        return;
    }
    if (a.members.size() >= a.max_players) {
        send(s, CMD_MESSAGE, text_payload(kArenaFull));
        return;
    }
    leave_arena(s);
    a.members.push_back(s);
    players_[s].arena = id;
    to_all(CMD_ARENA, arena_record(a));
}

void Lobby::leave_arena(SessionId s) {
    Player& p = players_[s];
    auto it = arenas_.find(p.arena);
    // No arena has id 0, so a player who is in none ends at the next line without any broadcast.
    p.arena = 0;
    if (it == arenas_.end()) return;
    Arena& a = it->second;
    // The order of the others is kept, so when the master leaves, the member who has been there
    // longest becomes first and thereby master.
    std::erase(a.members, s);
    if (a.members.empty()) {
        // The id is copied out because erasing the entry destroys a.
        const uint8_t id[1] = {a.id};
        arenas_.erase(it);
        to_all(CMD_ARENA_GONE, id);
        return;
    }
    to_all(CMD_ARENA, arena_record(a));
}

// The result tells whether the type belongs to the lobby, not whether the request succeeded: a
// short payload or a refused arena still returns true.
bool Lobby::frame(SessionId s, uint8_t type, std::span<const uint8_t> payload) {
    auto it = players_.find(s);
    if (it == players_.end()) return false;
    switch (type) {
        case FRAME_ALL_PLAYERS:
            send_players(s);
            return true;
        case FRAME_REFRESH_FIRST: {
            uint8_t id[2];
            le::put16(id, it->second.id);
            send(s, CMD_OWN_ID, id);
            return true;
        }
        case FRAME_REFRESH_LAST:
            send_arenas(s);
            return true;
        case FRAME_GAME_REPORT:
            game_report(it->second, payload);
            player_changed(s);
            return true;
        case FRAME_PREFERRED: {
            if (payload.empty()) return true;
            const auto& games = it->second.games;
            auto at = std::find(games.begin(), games.end(), payload[0]);
            if (at == games.end()) return true;
            // Stored as an index, not a game number: with games 5, 9 and 12, a request for 9
            // stores 1.
            it->second.preferred = static_cast<uint8_t>(at - games.begin());
            player_changed(s);
            return true;
        }
        case FRAME_CREATE_ARENA:
            if (payload.size() >= 3) open_arena(s, payload[0], payload[1], payload[2]);
            return true;
        case FRAME_ENTER_ARENA:
            if (!payload.empty()) enter_arena(s, payload[0]);
            return true;
        case FRAME_LEAVE_ARENA:
            // The frame must name the present arena, so a late request about an earlier one does
            // not take the player out of its new one.
            if (!payload.empty() && payload[0] == it->second.arena) leave_arena(s);
            return true;
        default:
            return false;
    }
}

// The handlers hold references to srv and lobby, so both must outlive any call to them. type is
// copied into each handler, as the loop variable is gone by the time a frame arrives.
void install_lobby(Server& srv, Lobby& lobby) {
    srv.add_login_handler([&lobby](Session& s) { lobby.join(s.id(), s.pseudo()); });
    srv.add_leave_handler([&lobby](Session& s) { lobby.leave(s.id()); });
    srv.set_lists_handler([&lobby](Session& s) { lobby.resend_lists(s.id()); });
    for (uint8_t type :
         {FRAME_ALL_PLAYERS, FRAME_GAME_REPORT, FRAME_PREFERRED, FRAME_REFRESH_FIRST,
          FRAME_REFRESH_LAST, FRAME_CREATE_ARENA, FRAME_ENTER_ARENA, FRAME_LEAVE_ARENA}) {
        srv.frames().set(type, [&srv, &lobby, type](Session& s, std::span<const uint8_t> payload) {
            if (type == FRAME_ALL_PLAYERS || type == FRAME_REFRESH_FIRST ||
                type == FRAME_REFRESH_LAST)
                srv.log().event("conn=%u refresh request %02X", s.id(), type);
            lobby.frame(s.id(), type, payload);
        });
    }
    // The visiting card is kept for the player's details (the identification
    // goes to the launch orders, install_launch).
    srv.frames().set(FRAME_CARD, [&srv, &lobby](Session& s, std::span<const uint8_t> payload) {
        srv.log().event("conn=%u visiting card len=%zu", s.id(), payload.size());
        // The card ends at the first NUL, or at the end of the payload when there is none.
        const auto end = std::find(payload.begin(), payload.end(), uint8_t{0});
        lobby.set_card(s.id(), std::string(payload.begin(), end));
    });
}

}  // namespace server
