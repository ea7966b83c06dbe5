/*
 * Holds the command lines of each game and fills them in for one player. Text is parsed line by
 * line into a table keyed by game id, and each line is checked as it is read, so filling later
 * needs no error path. The check and the filling share one walker that splits a line into plain
 * text and placeholders. A new table replaces the old one only once all of it has been accepted.
 */
#include "server/launch_table.h"

#include <charconv>
#include <cstdio>

#include "lib/opx_marker.h"
#include "server/builtin_files.h"
#include "server/text_file.h"

namespace server {

namespace {

constexpr size_t kNameMax = 15;
constexpr size_t kLinesMax = 255;  // the order's count is one byte

// Must agree with value_of(), which treats any key it does not test for as the name.
constexpr std::string_view kPlaceholders[] = {"base",    "irq",    "port",    "speed", "rate",
                                              "station", "marker", "players", "name"};

// Each value comes out as a single word, which keeps the word count made by check_line() true
// after filling. The numbers are at most six characters, well within the buffer.
std::string value_of(std::string_view key, const LaunchSlot& slot) {
    char text[24];
    if (key == "base") {
        // Hexadecimal without a prefix: the default base gives 3F8.
        std::snprintf(text, sizeof text, "%X", slot.base);
    } else if (key == "irq") {
        std::snprintf(text, sizeof text, "%u", slot.irq);
    } else if (key == "port") {
        std::snprintf(text, sizeof text, "%u", slot.port);
    } else if (key == "speed") {
        // What the drivers take as 16 bits: 0 gives them the divisor of 115200.
        std::snprintf(text, sizeof text, "%u", slot.speed);
    } else if (key == "rate") {
        // The true rate, for programs that cannot take 0: a speed of 0 gives 115200, and 9600
        // stays 9600.
        std::snprintf(text, sizeof text, "%lu", slot.speed == 0 ? 115200ul : slot.speed * 1ul);
    } else if (key == "station") {
        std::snprintf(text, sizeof text, "%u", slot.station);
    } else if (key == "marker") {
        // Always four hex digits, taken after the conversion from the stored marker.
        std::snprintf(text, sizeof text, "%04X", opx::arg_from_marker(slot.marker));
    } else if (key == "players") {
        std::snprintf(text, sizeof text, "%u", slot.players);
    } else {
        // One word, as short as the writers keep it.
        std::string name = slot.name.substr(0, kNameMax);
        // Spaces and control bytes would split or damage the word, so "Jean Luc" becomes
        // "Jean_Luc". Bytes above 7Fh are kept, hence the unsigned comparison.
        for (char& c : name)
            if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) c = '_';
        // An empty name would make a word vanish and shift the arguments after it.
        return name.empty() ? "_" : name;
    }
    return text;
}

// Calls fn(key) for each placeholder and fn(text) for what lies between;
// false on an unclosed brace.
template <typename Piece, typename Key>
bool walk(std::string_view line, Piece&& piece, Key&& key) {
    // For "a {irq} b" the calls are piece("a "), key("irq"), piece(" b"). A piece can be empty, as
    // before a leading brace, and a '}' with no '{' before it is plain text. On an unclosed brace
    // the pieces before it have already been passed on.
    for (size_t at = 0; at < line.size();) {
        const size_t open = line.find('{', at);
        if (open == std::string_view::npos) {
            piece(line.substr(at));
            return true;
        }
        piece(line.substr(at, open - at));
        const size_t close = line.find('}', open);
        if (close == std::string_view::npos) return false;
        key(line.substr(open + 1, close - open - 1));
        at = close + 1;
    }
    return true;
}

// A word begins at a non-space that is first in the line or follows a space, so runs of spaces
// count once: "  a  b" has two words.
size_t count_words(std::string_view line) {
    size_t n = 0;
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] != ' ' && (i == 0 || line[i - 1] == ' ')) ++n;
    return n;
}

// Returns the reason for refusing the line, or an empty string when it is good.
std::string check_line(std::string_view line) {
    for (unsigned char c : line)
        if (c < 0x20 || c == 0x7F) return "a command line is printable bytes";
    if (count_words(line) == 0) return "a command line names a program";
    // A placeholder fills to one word.
    if (count_words(line) > LAUNCH_MAX_WORDS)
        return "a command line has at most " + std::to_string(LAUNCH_MAX_WORDS) + " words";
    // Keeps the first unknown placeholder. Names must match exactly, so "{ irq }" and "{IRQ}" are
    // refused.
    std::string bad;
    const bool closed = walk(
        line, [](std::string_view) {},
        [&bad](std::string_view k) {
            bool known = false;
            for (std::string_view p : kPlaceholders) known = known || k == p;
            if (!known && bad.empty()) bad = "unknown placeholder {" + std::string(k) + "}";
        });
    if (!closed) return "a '{' without its '}'";
    return bad;
}

}  // namespace

// Both sources go through parse(), so the built-in lines obey the same rules as a file.
bool LaunchTable::load(const std::string& path, std::string& error) {
    if (path.empty()) return parse(builtin_launch_text(), error);
    return load_text_file(
        path, "launch", [this](std::string_view text, std::string& e) { return parse(text, e); },
        error);
}

// Works on a local map, so after a failure the table still holds its earlier lines.
bool LaunchTable::parse(std::string_view text, std::string& error) {
    std::map<uint8_t, std::vector<std::string>> lines;
    auto take = [&lines](std::string_view line) -> std::string {
        // Only the first bar separates; later ones belong to the command.
        const size_t bar = line.find('|');
        if (bar == std::string_view::npos) return "'id|command line' expected";
        unsigned id = 0;
        const std::string_view digits = line.substr(0, bar);
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        // The whole field must be digits: "12x" stops at the x, an empty field or " 12" has no
        // number to read, and too large a number sets the error code.
        if (ec != std::errc() || p != digits.data() + digits.size() || id < 1 || id > 254)
            return "a game id is 1 to 254";
        const std::string_view command = line.substr(bar + 1);
        if (std::string why = check_line(command); !why.empty()) return why;
        auto& game = lines[static_cast<uint8_t>(id)];
        if (game.size() >= kLinesMax) return "a game has at most 255 command lines";
        game.emplace_back(command);
        return "";
    };
    if (!for_each_table_line(text, take, error)) return false;
    lines_ = std::move(lines);
    return true;
}

// The pointer lasts until the next successful parse() replaces the table.
const std::vector<std::string>* LaunchTable::lines(uint8_t game) const {
    auto it = lines_.find(game);
    return it == lines_.end() ? nullptr : &it->second;
}

// With port 1 and irq 4, "GAME {port} {irq}" becomes "GAME 1 4". The walker's result is not looked
// at, since check_line() has already refused unclosed braces.
std::string fill_launch_line(std::string_view line, const LaunchSlot& slot) {
    std::string out;
    walk(
        line, [&out](std::string_view text) { out += text; },
        [&out, &slot](std::string_view key) { out += value_of(key, slot); });
    return out;
}

}  // namespace server
