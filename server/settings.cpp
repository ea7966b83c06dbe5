#include "server/settings.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <type_traits>
#include <utility>

#include "host/setting_table.h"
#include "server/file_request.h"

namespace server {
namespace {

// Returns a view into the caller's text, which must outlive it. CR is removed at the end only:
// std::getline leaves it there when a file has CR LF line ends.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The whole text must be the number: std::from_chars stops at the first character it can't use, so
// "12x" leaves p short of the end and is refused. Empty text, a leading '+' or space and a value
// too big for T fail as well. On failure out keeps its old value.
template <typename T>
bool parse_number(std::string_view v, T& out, T lo, T hi) {
    T value{};
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (ec != std::errc() || p != v.data() + v.size() || value < lo || value > hi) return false;
    out = value;
    return true;
}

// The words are matched in lower case only, and out is left alone when none fits.
bool parse_bool(std::string_view v, bool& out) {
    if (v == "1" || v == "true" || v == "yes" || v == "on") {
        out = true;
        return true;
    }
    if (v == "0" || v == "false" || v == "no" || v == "off") {
        out = false;
        return true;
    }
    return false;
}

// Makes "create-on-login" and "create_on_login" the same key, as the table's names are written
// with underscores.
std::string normalise_key(std::string_view key) {
    std::string k(key);
    for (char& c : k)
        if (c == '-') c = '_';
    return k;
}

// Hexadecimal digits, spaces allowed between bytes.
bool parse_hex_block(std::string_view text, std::string& out) {
    std::string bytes;
    // The first digit of a pair waits here, and -1 means none is waiting. For "4F 4b", 4 waits, F
    // completes 4 * 16 + 15 = 79, and the next pair gives 75.
    int high = -1;
    for (char c : text) {
        if (c == ' ') continue;
        int v = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (v < 0) return false;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    // An odd number of digits, such as "4F4", leaves one waiting and is refused, and so is a text
    // without digits. out is written only after this test, so a bad value keeps the former block.
    if (high >= 0 || bytes.empty()) return false;
    out = bytes;
    return true;
}

// One setting: how it is found, checked, stored and shown. To add one, add a field to Settings and
// a row to kRows; the file, the command line and the help then know it.
struct Row {
    std::string_view name;  // as in the file; on the command line dashes may stand for '_'
    // Gets its own row, so that one function template can serve many settings and read the range
    // from lo and hi.
    bool (*apply)(Settings&, const Row&, std::string_view value);
    // A row that leaves hi at 0 gets no range in the help text.
    uint64_t lo = 0, hi = 0;  // numbers
    // The default, for --help; nullptr where there is nothing to show.
    std::string (*shown)(const Settings&) = nullptr;
    bool flag = false;  // alone on the command line it means on
    std::string_view help;
};

// The type of the member that Field points to. The member access yields a reference, which has to
// be stripped before the type can be used for a value.
template <auto Field>
using FieldType = std::remove_cvref_t<decltype(std::declval<Settings&>().*Field)>;

// The bounds are cast to the field's own type, so a row's hi must fit in it: 0xFFFFFFFF is the
// most a uint32_t setting can have, and a larger bound would wrap to a small one. The 1 << 40 of
// log_max_bytes works because that field has 64 bits.
template <auto Field>
bool number(Settings& s, const Row& r, std::string_view v) {
    using T = FieldType<Field>;
    return parse_number<T>(v, s.*Field, static_cast<T>(r.lo), static_cast<T>(r.hi));
}

template <auto Field>
std::string decimal(const Settings& s) {
    return std::to_string(s.*Field);
}

// Takes any text, also an empty one, which sets an optional file back to none. Settings that can't
// do without a value use nonempty_text instead.
template <auto Field>
bool text(Settings& s, const Row&, std::string_view v) {
    s.*Field = std::string(v);
    return true;
}

template <auto Field>
bool nonempty_text(Settings& s, const Row&, std::string_view v) {
    if (v.empty()) return false;
    s.*Field = std::string(v);
    return true;
}

template <auto Field>
std::string shown_text(const Settings& s) {
    return s.*Field;
}

template <auto Field>
bool flag(Settings& s, const Row&, std::string_view v) {
    return parse_bool(v, s.*Field);
}

template <auto Field>
std::string on_off(const Settings& s) {
    return s.*Field ? "on" : "off";
}

// hash_cost() finds a value by comparing it with the name of each entry here. A new cost needs
// both an entry in this list and a case in hash_cost_name(), or it can't be chosen.
constexpr HashCost kHashCosts[] = {HashCost::Min, HashCost::Interactive, HashCost::Moderate,
                                   HashCost::Sensitive};

bool hash_cost(Settings& s, const Row&, std::string_view v) {
    for (HashCost c : kHashCosts) {
        if (v == hash_cost_name(c)) {
            s.hash_cost = c;
            return true;
        }
    }
    return false;
}

std::string hash_cost_shown(const Settings& s) {
    return std::string(hash_cost_name(s.hash_cost));
}

// HOST:PORT; empty too where that means nowhere.
template <auto Field, bool may_be_empty>
bool listen_address(Settings& s, const Row&, std::string_view v) {
    std::string h;
    uint16_t p;
    if (!(may_be_empty && v.empty()) && !split_host_port(v, h, p)) return false;
    s.*Field = std::string(v);
    return true;
}

// An empty value skips the check and means that no file is asked about. Any other is parsed just
// to refuse a malformed one at startup, and is then kept as text.
bool query_file(Settings& s, const Row&, std::string_view v) {
    FileQuery q;
    if (!v.empty() && !parse_file_query(v, q)) return false;
    s.query_file = std::string(v);
    return true;
}

// Given in hexadecimal because the block may hold bytes that a line of text can't carry: the
// default ends in CR, LF and NUL.
bool startup_notice(Settings& s, const Row&, std::string_view v) {
    return parse_hex_block(v, s.startup_notice);
}

// The usual kinds of row.
template <auto Field>
constexpr Row numeric(std::string_view name, uint64_t lo, uint64_t hi, std::string_view help) {
    return {.name = name,
            .apply = number<Field>,
            .lo = lo,
            .hi = hi,
            .shown = decimal<Field>,
            .help = help};
}

// Leaves shown unset, as the default of these settings is an empty path and the help would have
// nothing to print.
template <auto Field>
constexpr Row file(std::string_view name, std::string_view help) {
    return {.name = name, .apply = text<Field>, .help = help};
}

using S = Settings;

// Every setting, in the order --help lists them.
constexpr Row kRows[] = {
    {.name = "listen",
     .apply = listen_address<&S::listen, false>,
     .shown = shown_text<&S::listen>,
     .help = "HOST:PORT to accept calls on (port 0: any free one)"},
    {.name = "tls_listen",
     .apply = listen_address<&S::tls_listen, true>,
     .help = "HOST:PORT to accept TLS calls on (none: no TLS calls)"},
    {.name = "tls_cert",
     .apply = nonempty_text<&S::tls_cert>,
     .shown = shown_text<&S::tls_cert>,
     .help = "the server's certificate chain for TLS calls, PEM"},
    {.name = "tls_key",
     .apply = nonempty_text<&S::tls_key>,
     .shown = shown_text<&S::tls_key>,
     .help = "the certificate's private key, PEM"},
    {.name = "db",
     .apply = nonempty_text<&S::db>,
     .shown = shown_text<&S::db>,
     .help = "SQLite database of the accounts"},
    file<&S::log_file>("log_file",
                       "log, appended to; --log FILE is the same (none: standard error)"),
    {.name = "create_on_login",
     .apply = flag<&S::create_on_login>,
     .shown = on_off<&S::create_on_login>,
     .flag = true,
     .help = "an unknown pseudonym gets an account on its first login"},
    numeric<&S::create_credit>("create_credit", 0, INT32_MAX, "credit of an account made at login"),
    numeric<&S::min_credit>("min_credit", 0, INT32_MAX, "credit below which a login is refused"),
    {.name = "hash_cost",
     .apply = hash_cost,
     .shown = hash_cost_shown,
     .help = "password hashing cost: min (tests only), interactive, moderate, sensitive"},
    numeric<&S::frame_timeout_ms>("frame_timeout_ms", 10, 600000,
                                  "a frame whose bytes stop for this long is dropped"),
    numeric<&S::login_timeout_s>("login_timeout_s", 1, 86400,
                                 "a call not logged in for this long is hung up"),
    numeric<&S::login_idle_s>("login_idle_s", 1, 86400,
                              "a call not identified and silent this long is hung up"),
    numeric<&S::idle_timeout_s>("idle_timeout_s", 0, 7 * 86400,
                                "a logged-in call silent this long is hung up; 0: never"),
    numeric<&S::max_login_failures>("max_login_failures", 1, 100,
                                    "refusals on one call before it is hung up"),
    numeric<&S::max_connections>("max_connections", 1, 65535, "calls at once"),
    numeric<&S::max_unauthenticated>(
        "max_unauthenticated", 1, 65535,
        "calls not logged in at once (a quarter of max_connections is kept for players)"),
    numeric<&S::max_unauthenticated_per_address>("max_unauthenticated_per_address", 1, 65535,
                                                 "of those, from one address"),
    numeric<&S::hash_threads>("hash_threads", 0, 256,
                              "password hashing threads; 0: one per core, at least 2"),
    numeric<&S::max_pending_logins>("max_pending_logins", 0, 65535,
                                    "logins being checked at once; 0: what the threads answer"),
    numeric<&S::throttle_free>(
        "throttle_free", 0, 1000,
        "failed logins for a pseudonym from an address before its answers wait"),
    numeric<&S::throttle_address_free>("throttle_address_free", 0, 1000,
                                       "failed logins from an address before its answers wait"),
    numeric<&S::throttle_max_delay_ms>("throttle_max_delay_ms", 0, 12000, "the longest wait"),
    numeric<&S::lockout_pseudo_after>(
        "lockout_pseudo_after", 1, 100000,
        "failed logins before a pseudonym is refused from that address"),
    numeric<&S::lockout_address_after>(
        "lockout_address_after", 1, 100000,
        "failed logins before an address's answers all wait the longest"),
    numeric<&S::lockout_s>("lockout_s", 0, 86400, "how long a refusal lasts"),
    numeric<&S::throttle_window_s>("throttle_window_s", 1, 7 * 86400,
                                   "failures are forgotten after this long without one"),
    numeric<&S::frame_rate>("frame_rate", 1, 100000, "frames a second a player may send"),
    numeric<&S::fanout_rate>("fanout_rate", 1024, 1u << 30,
                             "bytes a second a player's frames may make the server send"),
    numeric<&S::flood_close_s>("flood_close_s", 1, 3600,
                               "seconds in a row over budget before the player is hung up"),
    numeric<&S::upload_max_file>("upload_max_file", 1, 0xFFFFFF,
                                 "the largest file a player may send"),
    numeric<&S::upload_quota>("upload_quota", 1, 0xFFFFFFFF,
                              "what a player's upload directory may hold"),
    numeric<&S::upload_part_age_s>("upload_part_age_s", 1, 30 * 86400,
                                   "partial files of a cut transfer are removed after this long"),
    numeric<&S::log_max_bytes>("log_max_bytes", 0, uint64_t{1} << 40,
                               "the log file is moved to FILE.1 at this size; 0: never"),
    numeric<&S::out_soft_limit>("out_soft_limit", 4096, 1u << 30,
                                "bytes waiting for a call above which game frames are dropped"),
    numeric<&S::out_hard_limit>("out_hard_limit", 4096, 1u << 30,
                                "bytes waiting above which the call is closed"),
    numeric<&S::send_buffer>("send_buffer", 0, 1u << 26,
                             "the system's send buffer of each call; 0: its own size"),
    numeric<&S::auto_game>("auto_game", 0, 14,
                           "test hook: every N logins in a row form a game; 0: off"),
    file<&S::pages>("pages", "videotex pages file (none: the built-in pages)"),
    file<&S::catalogue>("catalogue", "games file (none: the built-in games)"),
    file<&S::launch>("launch", "the games' command lines (none: the built-in table)"),
    numeric<&S::auto_arena>("auto_arena", 0, 8,
                            "test hook: every N players identified form an arena; 0: off"),
    file<&S::push_file>("push_file", "host file pushed to every player after login"),
    {.name = "upload_dir",
     .apply = nonempty_text<&S::upload_dir>,
     .shown = shown_text<&S::upload_dir>,
     .help = "where the files players send are kept, one directory each"},
    file<&S::request_file>("request_file", "path on the client's machine asked of every player"),
    {.name = "query_file",
     .apply = query_file,
     .help = "file every player is asked to report on: program:NAME, game:ID:NAME or path:NAME"},
    {.name = "startup_notice",
     .apply = startup_notice,
     .help = "block sent to station 14 when a client starts again, in hexadecimal"},
};

bool is_setting(std::string_view name) {
    return name == "log" || setting_table::find(kRows, normalise_key(name)) != nullptr;
}

// False for an unknown name too; the parser then goes on to look for a value, and apply_setting()
// reports the name.
bool is_flag(std::string_view name) {
    const Row* row = setting_table::find(kRows, normalise_key(name));
    return row && row->flag;
}

}  // namespace

std::string_view hash_cost_name(HashCost c) {
    switch (c) {
        case HashCost::Min:
            return "min";
        case HashCost::Interactive:
            return "interactive";
        case HashCost::Moderate:
            return "moderate";
        case HashCost::Sensitive:
            return "sensitive";
    }
    return "interactive";
}

bool split_host_port(std::string_view text, std::string& host, uint16_t& port) {
    // The last colon separates the port, so that an IPv6 host may contain others: "[::1]:7023"
    // gives host "::1" and port 7023. A text without a colon, or with nothing before it, is
    // refused.
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view h = text.substr(0, colon);
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    uint16_t p = 0;
    if (!parse_number<uint16_t>(text.substr(colon + 1), p, 0, 65535)) return false;
    host = std::string(h);
    port = p;
    return true;
}

// The value is stored before the two output limits are compared, so after a false result s may
// already hold the refused value and should not be used. Both callers here give up at once.
bool apply_setting(Settings& s, std::string_view key_in, std::string_view value,
                   std::string& error) {
    const std::string key = normalise_key(key_in);
    const Row* row = setting_table::find(kRows, key);
    if (!row) {
        error = "unknown setting '" + std::string(key_in) + "'";
        return false;
    }
    if (!row->apply(s, *row, value)) {
        error = "bad value '" + std::string(value) + "' for " + key;
        return false;
    }
    // Tested after every setting, which makes the order matter. With the defaults of 65536 and
    // 1048576, a soft limit of 2097152 is accepted only if the hard limit has been raised first.
    if (s.out_soft_limit > s.out_hard_limit) {
        error = "out_soft_limit is above out_hard_limit";
        return false;
    }
    return true;
}

std::vector<std::string> setting_names() {
    std::vector<std::string> names;
    for (const Row& r : kRows) names.emplace_back(r.name);
    return names;
}

std::string settings_help() {
    const Settings defaults;
    std::string out;
    for (const Row& r : kRows) {
        std::string label = "--" + std::string(r.name);
        std::replace(label.begin(), label.end(), '_', '-');
        std::string text(r.help);
        std::string notes;
        // A frame_timeout_ms row, for instance, ends in "(10 to 600000, default 2000)". The
        // default is read from a fresh Settings, so it follows the initialisers in the struct.
        if (r.hi != 0) notes = std::to_string(r.lo) + " to " + std::to_string(r.hi);
        if (r.shown) notes += (notes.empty() ? "default " : ", default ") + r.shown(defaults);
        if (!notes.empty()) text += " (" + notes + ")";
        out += setting_table::help_line(label, text, 26);
    }
    return out;
}

// Settings are applied line by line, so a key given twice keeps its last value, and the lines
// before a bad one have already changed s when this returns false.
bool load_settings_file(const std::string& path, Settings& s, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count as well, so that the number in an error matches what an
        // editor shows.
        ++number;
        std::string_view v = line;
        // Cuts at the first '#' wherever it stands, even inside a value; no value in the file can
        // contain one.
        size_t hash = v.find('#');
        if (hash != std::string_view::npos) v = v.substr(0, hash);
        v = trim(v);
        if (v.empty()) continue;
        // Only the first '=' separates, so a value may contain more of them.
        size_t eq = v.find('=');
        std::string e;
        if (eq == std::string_view::npos) {
            e = "expected key = value";
        } else if (apply_setting(s, trim(v.substr(0, eq)), trim(v.substr(eq + 1)), e)) {
            continue;
        }
        error = path + ":" + std::to_string(number) + ": " + e;
        return false;
    }
    return true;
}

bool parse_command_line(int argc, const char* const* argv, CommandLine& out, std::string& error) {
    std::vector<std::string_view> words(argv + 1, argv + argc);
    // The file first, wherever --config stands.
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--config") {
            if (i + 1 >= words.size()) {
                error = "--config needs a file";
                return false;
            }
            if (!load_settings_file(std::string(words[i + 1]), out.settings, error)) return false;
        }
    }
    for (size_t i = 0; i < words.size(); ++i) {
        std::string_view w = words[i];
        if (w == "--config") {
            ++i;
            continue;
        }
        if (w.size() > 2 && w.substr(0, 2) == "--") {
            std::string_view name = w.substr(2);
            std::string_view value;
            size_t eq = name.find('=');
            if (eq != std::string_view::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
            } else if (is_flag(name)) {
                value = "1";
            } else if (!out.command.empty() && name == "credit") {
                // A command's own option: left to the command.
                out.args.emplace_back(w);
                continue;
            } else if (!is_setting(name)) {
                error = "unknown setting '" + std::string(name) + "'";
                return false;
            } else if (i + 1 < words.size()) {
                value = words[++i];
            } else {
                error = std::string(w) + " needs a value";
                return false;
            }
            if (!out.command.empty() && name == "credit") {
                out.args.emplace_back(w);
                continue;
            }
            if (name == "log") name = "log_file";
            if (!apply_setting(out.settings, name, value, error)) return false;
            continue;
        }
        if (out.command.empty()) {
            out.command = std::string(w);
        } else {
            out.args.emplace_back(w);
        }
    }
    if (!out.command.empty() && out.command != "adduser" && out.command != "credit" &&
        out.command != "tls-init") {
        error = "unknown command '" + out.command + "'";
        return false;
    }
    return true;
}

}  // namespace server
