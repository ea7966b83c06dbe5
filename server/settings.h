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
    // TLS calls: where they are accepted (empty: nowhere), the server's
    // certificate and its key (PEM files; `tls-init` makes a self-signed pair).
    std::string tls_listen;
    std::string tls_cert = "korvane.crt";
    std::string tls_key = "korvane.key";
    std::string db = "korvane.db";
    std::string log_file;  // empty: standard error
    bool create_on_login = false;
    int64_t create_credit = 10;
    int64_t min_credit = 1;
    HashCost hash_cost = HashCost::Interactive;
    uint32_t frame_timeout_ms = 2000;
    uint32_t login_timeout_s = 120;
    // A call that has not identified itself and sends nothing for this long is hung up.
    uint32_t login_idle_s = 30;
    // A logged-in call that sends nothing at all for this long is hung up (0: never).
    uint32_t idle_timeout_s = 0;
    uint32_t max_login_failures = 4;
    uint32_t max_connections = 256;
    // Calls not logged in at once, and of them from one address; more are refused.
    uint32_t max_unauthenticated = 128;
    uint32_t max_unauthenticated_per_address = 32;
    // Password hashing threads (0: one per core, at least 2) and the logins
    // that may wait for them (0: as many as they answer within the client's wait).
    uint32_t hash_threads = 0;
    uint32_t max_pending_logins = 0;
    // Failed logins, per pseudonym from an address and per address: the
    // first ones are free, then each answer waits twice as long (up to the
    // maximum), then for the lockout time the pseudonym is refused from that
    // address, and every answer to the address waits the longest. Forgotten
    // after the window with no failure.
    uint32_t throttle_free = 3;
    uint32_t throttle_address_free = 10;  // an address may be many players'
    uint32_t throttle_max_delay_ms = 8000;
    uint32_t lockout_pseudo_after = 10;
    uint32_t lockout_address_after = 30;
    uint32_t lockout_s = 300;
    uint32_t throttle_window_s = 900;
    // What one player makes the server send: its frames per second (with a
    // burst of four seconds' worth) and the bytes they send to others per
    // second (burst of four seconds' worth). A player over budget for
    // flood_close_s seconds in a row is hung up.
    uint32_t frame_rate = 25;
    uint32_t fanout_rate = 32 * 1024;
    uint32_t flood_close_s = 5;
    // Uploads: the largest file, and what a player's directory may hold.
    uint32_t upload_max_file = 1024 * 1024;
    uint32_t upload_quota = 8 * 1024 * 1024;
    // Partial files left by a transfer are removed after this long.
    uint32_t upload_part_age_s = 3600;
    // The log file is moved to FILE.1 when it reaches this size (0: never).
    uint64_t log_max_bytes = 64ull * 1024 * 1024;
    uint32_t out_soft_limit = 64 * 1024;
    uint32_t out_hard_limit = 1024 * 1024;
    // The system's send buffer of each call (0: the system's own size); a
    // small one leaves the backlog of a slow reader to the limits above.
    uint32_t send_buffer = 0;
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

// The settings part of `korvane-server --help`: every setting apply_setting()
// knows, with its range and default, from the same table.
std::string settings_help();
// The name of every setting, as in the file.
std::vector<std::string> setting_names();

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
