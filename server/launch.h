// Launch orders: when an arena's master starts it (CCh), every member gets
// the game's command lines (EBh), filled with its own serial port, station
// and receive marker, and the members become one game of the relay.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "server/launch_table.h"
#include "server/lobby.h"
#include "server/relay.h"

namespace server {

inline constexpr uint8_t CMD_LAUNCH = 0xEB;
inline constexpr uint8_t FRAME_START_ARENA = 0xCC;

class Launcher {
  public:
    using Send = Lobby::Send;
    // Makes the sessions one game, numbered in that order; its id, 0 when refused.
    using FormGame = std::function<uint32_t(const std::vector<SessionId>&)>;
    using Note = std::function<void(const std::string&)>;

    Launcher(Send send, FormGame form, Relay& relay, const Lobby& lobby, const LaunchTable& table,
             Note note);

    // The client's identification (C5h): its serial port, kept for its lines.
    void identification(SessionId s, std::span<const uint8_t> payload);
    // CCh: the master starts its arena; true when the orders went out.
    bool start(SessionId s, std::span<const uint8_t> payload);
    void leave(SessionId s) { ports_.erase(s); }
    bool identified(SessionId s) const { return ports_.contains(s); }

  private:
    void refuse(SessionId s, std::string_view text);
    std::vector<uint8_t> order(uint8_t game, const std::vector<std::string>& lines,
                               const LaunchSlot& slot) const;

    Send send_;
    FormGame form_;
    Relay& relay_;
    const Lobby& lobby_;
    const LaunchTable& table_;
    Note note_;
    std::map<SessionId, LaunchSlot> ports_;
};

class Server;
// Answers C5h and CCh for the server. With auto_arena N (a test hook),
// every N players identified in a row are put in one arena for the first
// game of the first of them, who starts it.
void install_launch(Server& srv, Lobby& lobby, Launcher& launcher, uint32_t auto_arena);

}  // namespace server
