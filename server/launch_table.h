// The command lines that start each game on a player's PC: the operator's
// table, and a line filled in for one player.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// Words a line may have once filled: the client's word table holds no more.
inline constexpr size_t LAUNCH_MAX_WORDS = 63;

// What a player's lines are filled with.
struct LaunchSlot {
    uint16_t speed = 0;  // as the client stores it: bits per second, 0 for 115200
    uint8_t port = 1;    // 1 = COM1
    uint8_t irq = 4;
    uint16_t base = 0x3F8;
    uint8_t station = 0;
    uint16_t marker = 0;  // the station's receive marker, before the offset is added
    uint8_t players = 0;
    std::string name;  // the pseudonym
};

class LaunchTable {
  public:
    // The lines of the file, or the built-in ones when path is empty.
    bool load(const std::string& path, std::string& error);
    // "id|command line" lines, each game's lines in the order they run (the
    // last one takes the client's place); '#' starts a comment.
    bool parse(std::string_view text, std::string& error);
    // A game's lines, null when it has none.
    const std::vector<std::string>* lines(uint8_t game) const;

  private:
    std::map<uint8_t, std::vector<std::string>> lines_;
};

// The line with {base} {irq} {port} {speed} {rate} {station} {marker}
// {players} {name} replaced; a line the table accepted always fills.
std::string fill_launch_line(std::string_view line, const LaunchSlot& slot);

}  // namespace server
