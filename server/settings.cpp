#include "server/settings.h"

#include <charconv>
#include <fstream>
#include <map>

#include "server/file_request.h"

namespace server {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

template <typename T>
bool parse_number(std::string_view v, T& out, T lo, T hi) {
    T value{};
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (ec != std::errc() || p != v.data() + v.size() || value < lo || value > hi) return false;
    out = value;
    return true;
}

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

std::string normalise_key(std::string_view key) {
    std::string k(key);
    for (char& c : k)
        if (c == '-') c = '_';
    return k;
}

// The plain numeric settings of the call limits.
struct NumberSetting {
    uint32_t Settings::*field;
    uint32_t lo, hi;
};
const std::map<std::string, NumberSetting, std::less<>>& numbers() {
    static const std::map<std::string, NumberSetting, std::less<>> table{
        {"max_unauthenticated", {&Settings::max_unauthenticated, 1, 65535}},
        {"max_unauthenticated_per_address", {&Settings::max_unauthenticated_per_address, 1, 65535}},
        {"hash_threads", {&Settings::hash_threads, 0, 256}},
        {"max_pending_logins", {&Settings::max_pending_logins, 0, 65535}},
        {"throttle_free", {&Settings::throttle_free, 0, 1000}},
        {"send_buffer", {&Settings::send_buffer, 0, 1u << 26}},
        {"throttle_address_free", {&Settings::throttle_address_free, 0, 1000}},
        {"throttle_max_delay_ms", {&Settings::throttle_max_delay_ms, 0, 12000}},
        {"lockout_pseudo_after", {&Settings::lockout_pseudo_after, 1, 100000}},
        {"lockout_address_after", {&Settings::lockout_address_after, 1, 100000}},
        {"lockout_s", {&Settings::lockout_s, 0, 86400}},
        {"throttle_window_s", {&Settings::throttle_window_s, 1, 7 * 86400}},
        {"frame_rate", {&Settings::frame_rate, 1, 100000}},
        {"fanout_rate", {&Settings::fanout_rate, 1024, 1u << 30}},
        {"flood_close_s", {&Settings::flood_close_s, 1, 3600}},
        {"upload_max_file", {&Settings::upload_max_file, 1, 0xFFFFFF}},
        {"upload_quota", {&Settings::upload_quota, 1, 0xFFFFFFFF}},
        {"upload_part_age_s", {&Settings::upload_part_age_s, 1, 30 * 86400}},
    };
    return table;
}

bool is_flag(const std::string& key) {
    return key == "create_on_login";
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

// Hexadecimal digits, spaces allowed between bytes.
static bool parse_hex_block(std::string_view text, std::string& out) {
    std::string bytes;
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
    if (high >= 0 || bytes.empty()) return false;
    out = bytes;
    return true;
}

bool apply_setting(Settings& s, std::string_view key_in, std::string_view value,
                   std::string& error) {
    const std::string key = normalise_key(key_in);
    bool ok = true;
    if (key == "listen") {
        std::string h;
        uint16_t p;
        ok = split_host_port(value, h, p);
        if (ok) s.listen = std::string(value);
    } else if (key == "db") {
        ok = !value.empty();
        if (ok) s.db = std::string(value);
    } else if (key == "log_file") {
        s.log_file = std::string(value);
    } else if (key == "create_on_login") {
        ok = parse_bool(value, s.create_on_login);
    } else if (key == "create_credit") {
        ok = parse_number<int64_t>(value, s.create_credit, 0, INT32_MAX);
    } else if (key == "min_credit") {
        ok = parse_number<int64_t>(value, s.min_credit, 0, INT32_MAX);
    } else if (key == "hash_cost") {
        if (value == "min")
            s.hash_cost = HashCost::Min;
        else if (value == "interactive")
            s.hash_cost = HashCost::Interactive;
        else if (value == "moderate")
            s.hash_cost = HashCost::Moderate;
        else if (value == "sensitive")
            s.hash_cost = HashCost::Sensitive;
        else
            ok = false;
    } else if (key == "frame_timeout_ms") {
        ok = parse_number<uint32_t>(value, s.frame_timeout_ms, 10, 600000);
    } else if (key == "login_timeout_s") {
        ok = parse_number<uint32_t>(value, s.login_timeout_s, 1, 86400);
    } else if (key == "login_idle_s") {
        ok = parse_number<uint32_t>(value, s.login_idle_s, 1, 86400);
    } else if (key == "idle_timeout_s") {
        ok = parse_number<uint32_t>(value, s.idle_timeout_s, 0, 7 * 86400);
    } else if (const auto n = numbers().find(key); n != numbers().end()) {
        ok = parse_number<uint32_t>(value, s.*(n->second.field), n->second.lo, n->second.hi);
    } else if (key == "log_max_bytes") {
        ok = parse_number<uint64_t>(value, s.log_max_bytes, 0, uint64_t{1} << 40);
    } else if (key == "max_login_failures") {
        ok = parse_number<uint32_t>(value, s.max_login_failures, 1, 100);
    } else if (key == "max_connections") {
        ok = parse_number<uint32_t>(value, s.max_connections, 1, 65535);
    } else if (key == "out_soft_limit") {
        ok = parse_number<uint32_t>(value, s.out_soft_limit, 4096, 1u << 30);
    } else if (key == "out_hard_limit") {
        ok = parse_number<uint32_t>(value, s.out_hard_limit, 4096, 1u << 30);
    } else if (key == "auto_game") {
        ok = parse_number<uint32_t>(value, s.auto_game, 0, 14);
    } else if (key == "pages") {
        s.pages = std::string(value);
    } else if (key == "catalogue") {
        s.catalogue = std::string(value);
    } else if (key == "launch") {
        s.launch = std::string(value);
    } else if (key == "auto_arena") {
        ok = parse_number<uint32_t>(value, s.auto_arena, 0, 8);
    } else if (key == "push_file") {
        s.push_file = std::string(value);
    } else if (key == "upload_dir") {
        ok = !value.empty();
        if (ok) s.upload_dir = std::string(value);
    } else if (key == "request_file") {
        s.request_file = std::string(value);
    } else if (key == "query_file") {
        FileQuery q;
        ok = value.empty() || parse_file_query(value, q);
        if (ok) s.query_file = std::string(value);
    } else if (key == "startup_notice") {
        ok = parse_hex_block(value, s.startup_notice);
    } else {
        error = "unknown setting '" + std::string(key_in) + "'";
        return false;
    }
    if (!ok) {
        error = "bad value '" + std::string(value) + "' for " + key;
        return false;
    }
    if (s.out_soft_limit > s.out_hard_limit) {
        error = "out_soft_limit is above out_hard_limit";
        return false;
    }
    return true;
}

bool load_settings_file(const std::string& path, Settings& s, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string_view v = line;
        size_t hash = v.find('#');
        if (hash != std::string_view::npos) v = v.substr(0, hash);
        v = trim(v);
        if (v.empty()) continue;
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
            } else if (is_flag(normalise_key(name))) {
                value = "1";
            } else if (!out.command.empty() && name == "credit") {
                // A command's own option: left to the command.
                out.args.emplace_back(w);
                continue;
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
    if (!out.command.empty() && out.command != "adduser" && out.command != "credit") {
        error = "unknown command '" + out.command + "'";
        return false;
    }
    return true;
}

}  // namespace server
