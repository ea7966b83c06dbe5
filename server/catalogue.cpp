#include "server/catalogue.h"

#include <charconv>
#include <set>

#include "server/text_file.h"

namespace server {

namespace {

// The games of the service when the operator names no file (server/catalogue.txt
// holds the same lines).
constexpr std::string_view kBuiltIn =
    "1|Command & Conq 1.07|Command & Conquer 1.07|2|2\n"
    "2|Warcraft II  v1.0|Warcraft II  version 1.0|8|4\n"
    "3|Doom 2|Doom 2|4|1\n"
    "4|Hexen|Hexen|4|1\n"
    "5|Descent|Descent|8|3\n"
    "6|Terminal Veloc. 1.0|Terminal Velocity Sharewar 1.0|4|3\n"
    "7|Terminal Veloc.S1.2|Terminal Velocity Sharewar 1.2|4|3\n"
    "8|Heretic|Heretic|4|1\n"
    "9|Rise of the Triad|Rise of the Triad|2|1\n"
    "10|Duke Nukem 3D 1.1|Duke Nukem 3D shareware  1.1|4|1\n"
    "11|Doom (The Ultimate)|Doom (The Ultimate)|4|1\n"
    "12|Duke Nukem 3D 1.3D|Duke Nukem 3D commercial 1.3D|8|2\n"
    "13|Duke Nukem 3D 1.3|Duke Nukem 3D shareware  1.3|4|3\n"
    "14|Terminal Veloc.C1.2|Terminal Velocity Commerce 1.2|8|3\n"
    "15|Need For Speed|Need For Speed|2|2\n"
    "16|Warcraft II  v1.1&2|Warcraft II  v1.1 & 1.2|8|3\n"
    "17|Command & Conq 1.20|Command & Conquer 1.20|2|2\n"
    "18|Grand Prix 2|Grand Prix 2|2|1\n"
    "19|Quake|Quake|4|3\n"
    "20|Z|Z|2|1\n"
    "21|FIFA soccer 96|FIFA soccer 96|2|2\n"
    "22|Need For Speed S.Ed|Need For Speed Special Edition|2|1\n"
    "23|Descent 2|Descent 2|8|1\n"
    "24|Descent   shareware|Descent   shareware|8|3\n"
    "25|Descent 2 shareware|Descent 2 shareware|8|2\n"
    "26|C&C Alerte Rouge|C&C Alerte Rouge|2|1\n"
    "27|Duke Nukem 3D 1.4|Duke Nukem Plutonium PAK 1.4|8|2\n"
    "28|Duke Nukem 3D 1.5|Duke Nukem Plutonium PAK 1.5|8|1\n"
    "29|FIFA 97|FIFA 97|2|1\n"
    "30|Blood demo 0.99c|Blood demo 0.99c|4|1\n"
    "31|Redneck Rampage|Redneck Rampage|4|1\n";

constexpr size_t kShortName = 1, kShortNameMax = 19;
constexpr size_t kLongName = 21, kLongNameMax = 30;
constexpr size_t kMaxPlayers = 83, kServerMark = 84;

bool number(std::string_view text, unsigned lo, unsigned hi, uint8_t& out) {
    unsigned v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || v < lo || v > hi) return false;
    out = static_cast<uint8_t>(v);
    return true;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    for (size_t at = 0;;) {
        size_t bar = line.find('|', at);
        out.push_back(line.substr(at, bar == std::string_view::npos ? bar : bar - at));
        if (bar == std::string_view::npos) return out;
        at = bar + 1;
    }
}

bool printable(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return !s.empty();
}

}  // namespace

bool Catalogue::load(const std::string& path, std::string& error) {
    if (path.empty()) return parse(kBuiltIn, error);
    return load_text_file(
        path, "catalogue", [this](std::string_view text, std::string& e) { return parse(text, e); },
        error);
}

bool Catalogue::parse(std::string_view text, std::string& error) {
    std::vector<Game> games;
    std::set<uint8_t> ids;
    auto take = [&games, &ids](std::string_view line) -> std::string {
        std::vector<std::string_view> f = fields(line);
        if (f.size() != 5) return "5 fields separated by '|' expected";
        Game g;
        // Id 0 is the client's empty entry and 255 has no slot there.
        if (!number(f[0], 1, 254, g.id)) return "a game id is 1 to 254";
        if (!ids.insert(g.id).second) return "game id " + std::to_string(g.id) + " twice";
        if (!printable(f[1]) || f[1].size() > kShortNameMax)
            return "a short name is 1 to 19 printable bytes";
        if (!printable(f[2]) || f[2].size() > kLongNameMax)
            return "a long name is 1 to 30 printable bytes";
        if (!number(f[3], 1, 255, g.max_players)) return "bad number of players";
        if (!number(f[4], 0, 255, g.server_mark)) return "bad server mark";
        g.short_name = std::string(f[1]);
        g.long_name = std::string(f[2]);
        games.push_back(std::move(g));
        return "";
    };
    if (!for_each_table_line(text, take, error)) return false;
    games_ = std::move(games);
    return true;
}

std::vector<uint8_t> Catalogue::row(const Game& g) {
    std::vector<uint8_t> r(CATALOGUE_ROW_SIZE, 0);
    r[0] = g.id;
    std::copy(g.short_name.begin(), g.short_name.end(), r.begin() + kShortName);
    std::copy(g.long_name.begin(), g.long_name.end(), r.begin() + kLongName);
    r[kMaxPlayers] = g.max_players;
    r[kServerMark] = g.server_mark;
    return r;
}

}  // namespace server
