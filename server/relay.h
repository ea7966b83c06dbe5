// Games: groups of stations whose OPX frames the server passes between them.
// Knows sessions only by their id, so it is tested without sockets.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <unordered_map>
#include <vector>

namespace server {

using SessionId = uint32_t;

struct Station {
    SessionId session = 0;
    uint8_t number = 0;   // 0..13
    uint16_t marker = 0;  // its receive marker, low byte first on the line
};

// The receive marker a station gets unless the game is formed with others:
// its two bytes are never the link frame marker nor the common send marker.
constexpr uint16_t default_station_marker(uint8_t station) {
    return static_cast<uint16_t>((0xB0 + station) | ((0xC0 + station) << 8));
}

class Relay {
  public:
    static constexpr size_t MAX_STATIONS = 14;  // 14 is the server, 15 all stations

    // Stations are numbered in the order given. Returns the game's id (> 0),
    // or 0 when a session is already playing, is named twice, or there are
    // too many or too few (fewer than 1).
    uint32_t form_game(std::span<const SessionId> sessions);
    uint32_t form_game(std::span<const SessionId> sessions, std::span<const uint16_t> markers);

    // The session leaves its game; a game with no station left ends.
    void leave(SessionId session);
    void end_game(uint32_t game);

    const Station* station_of(SessionId session) const;
    uint32_t game_of(SessionId session) const;
    const std::vector<Station>* stations(uint32_t game) const;

    enum class Route { Delivered, NotInGame, NoSuchStation, ToServer };
    // Where a frame from the session with the given destination goes; a
    // broadcast goes to every other station of the game.
    Route route(SessionId from, uint8_t dest, std::vector<const Station*>& to) const;

  private:
    std::map<uint32_t, std::vector<Station>> games_;
    std::unordered_map<SessionId, uint32_t> game_of_;
    uint32_t next_game_ = 1;
};

}  // namespace server
