/*
 * Keeps two tables in step: the stations of each game, and the game each playing session is in.
 * Forming a game fills both, leaving or ending one clears both, and routing only reads them.
 */
#include "server/relay.h"

#include <algorithm>

#include "server/opx_codec.h"

namespace server {

uint32_t Relay::form_game(std::span<const SessionId> sessions) {
    // Station 0 gets the marker C0B0h, station 1 gets C1B1h, and so on.
    std::vector<uint16_t> markers;
    for (size_t i = 0; i < sessions.size(); ++i)
        markers.push_back(default_station_marker(static_cast<uint8_t>(i)));
    return form_game(sessions, markers);
}

uint32_t Relay::form_game(std::span<const SessionId> sessions, std::span<const uint16_t> markers) {
    if (sessions.empty() || sessions.size() > MAX_STATIONS || markers.size() != sessions.size())
        return 0;
    // Everything is checked before anything is stored, so a refusal changes neither table.
    // Sessions 5, 7, 5 fail at i = 2, where the search over the first two finds 5.
    for (size_t i = 0; i < sessions.size(); ++i) {
        if (game_of_.count(sessions[i])) return 0;
        if (std::find(sessions.begin(), sessions.begin() + i, sessions[i]) != sessions.begin() + i)
            return 0;
    }
    const uint32_t id = next_game_++;
    auto& stations = games_[id];
    for (size_t i = 0; i < sessions.size(); ++i) {
        stations.push_back(Station{sessions[i], static_cast<uint8_t>(i), markers[i]});
        game_of_[sessions[i]] = id;
    }
    return id;
}

void Relay::leave(SessionId session) {
    auto g = game_of_.find(session);
    if (g == game_of_.end()) return;
    auto& stations = games_[g->second];
    // Those who stay keep their numbers: after station 1 of three leaves, a frame for 1 finds no
    // station.
    std::erase_if(stations, [session](const Station& s) { return s.session == session; });
    if (stations.empty()) games_.erase(g->second);
    game_of_.erase(g);
}

void Relay::end_game(uint32_t game) {
    auto g = games_.find(game);
    if (g == games_.end()) return;
    for (const Station& s : g->second) game_of_.erase(s.session);
    games_.erase(g);
}

uint32_t Relay::game_of(SessionId session) const {
    auto g = game_of_.find(session);
    return g == game_of_.end() ? 0 : g->second;
}

const std::vector<Station>* Relay::stations(uint32_t game) const {
    auto g = games_.find(game);
    return g == games_.end() ? nullptr : &g->second;
}

const Station* Relay::station_of(SessionId session) const {
    const auto* list = stations(game_of(session));
    if (!list) return nullptr;
    for (const Station& s : *list)
        if (s.session == session) return &s;
    return nullptr;
}

// The pointers put in to lead into the game's own list and last only until that game changes. A
// broadcast from a lone station is still Delivered, to nobody.
Relay::Route Relay::route(SessionId from, uint8_t dest, std::vector<const Station*>& to) const {
    to.clear();
    if (dest == OPX_SERVER_STATION) return Route::ToServer;
    const auto* list = stations(game_of(from));
    if (!list) return Route::NotInGame;
    for (const Station& s : *list) {
        if (dest == OPX_BROADCAST ? s.session != from : s.number == dest) to.push_back(&s);
    }
    if (dest != OPX_BROADCAST && to.empty()) return Route::NoSuchStation;
    return Route::Delivered;
}

}  // namespace server
