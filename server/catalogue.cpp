#include "server/catalogue.h"

#include <charconv>
#include <set>

#include "server/builtin_files.h"
#include "server/text_file.h"

namespace server {

namespace {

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
    if (path.empty()) return parse(builtin_catalogue_text(), error);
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
