// The server's settings: defaults, then a settings file, then the command line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace server {

enum class HashCost { Min, Interactive, Moderate, Sensitive };

struct Settings {
    std::string listen = "127.0.0.1:7023";
    std::string db = "korvane.db";
    std::string log_file;  // empty: standard error
    bool create_on_login = false;
    int64_t create_credit = 10;
    int64_t min_credit = 1;
    HashCost hash_cost = HashCost::Interactive;
    uint32_t frame_timeout_ms = 2000;
    uint32_t login_timeout_s = 300;
    uint32_t max_login_failures = 4;
    uint32_t max_connections = 256;
    uint32_t out_soft_limit = 64 * 1024;
    uint32_t out_hard_limit = 1024 * 1024;
    uint32_t auto_game = 0;  // 0: games are formed by the lobby only
    std::string pages;       // videotex pages file; empty: the built-in pages
    std::string catalogue;   // games file; empty: the built-in games
    std::string push_file;   // host file pushed to every player after login; empty: none
    std::string upload_dir = "uploads";  // files players send, one directory per player
    std::string request_file;  // path on the client's machine asked of every player; empty: none
    std::string
        query_file;  // file every player is asked to report on (file_request.h); empty: none
    // The block a client sends to station 14 when it starts again on line.
    std::string startup_notice = std::string("KORVANELLE 1.3 RETOUR JEU\r\n\0", 28);
    // The games' command lines file; empty: the built-in table.
    std::string launch;
    // Test hook: every N players identified in a row form an arena and start it (0: off).
    uint32_t auto_arena = 0;
};

// Sets one setting by its file name ("create_on_login"); dashes count as underscores.
bool apply_setting(Settings& s, std::string_view key, std::string_view value, std::string& error);

// "key = value" lines, '#' starts a comment.
bool load_settings_file(const std::string& path, Settings& s, std::string& error);

struct CommandLine {
    Settings settings;
    std::string command;            // empty: serve
    std::vector<std::string> args;  // the command's own words
};

// Options may come before or after the command; --config is read before the
// other options so that the command line wins over the file.
bool parse_command_line(int argc, const char* const* argv, CommandLine& out, std::string& error);

bool split_host_port(std::string_view text, std::string& host, uint16_t& port);

std::string_view hash_cost_name(HashCost c);

}  // namespace server
