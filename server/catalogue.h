// The games the service offers: one 85-byte catalogue row per game, sent to
// every client after its login (E5h). The operator may keep them in a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace server {

inline constexpr size_t CATALOGUE_ROW_SIZE = 85;

struct Game {
    uint8_t id = 0;
    std::string short_name;  // at most 19 bytes
    std::string long_name;   // at most 30 bytes
    uint8_t max_players = 0;
    uint8_t server_mark = 0;
};

class Catalogue {
  public:
    // The games of the file, or the built-in ones when path is empty.
    bool load(const std::string& path, std::string& error);
    // Lines "id|short name|long name|max players|server mark", '#' starts a
    // comment; names are bytes as the client shows them (code page 437).
    bool parse(std::string_view text, std::string& error);
    const std::vector<Game>& games() const { return games_; }
    // The row as the client stores it, its directory empty.
    static std::vector<uint8_t> row(const Game& g);

  private:
    std::vector<Game> games_;
};

}  // namespace server
