// korvane-server: serves calls, or runs one account command and exits.
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>

#include "host/short_slice.h"
#include "server/accounts.h"
#include "server/catalogue.h"
#include "server/installed_data.h"
#include "server/launch.h"
#include "server/launch_table.h"
#include "server/lobby.h"
#include "server/lobby_actions.h"
#include "server/log.h"
#include "server/pages.h"
#include "server/passwords.h"
#include "server/server.h"
#include "server/settings.h"
#include "server/tls_listener.h"

namespace {

// Set just before the handlers are installed and cleared once the loop has returned, so a signal
// at any other time finds null and does nothing.
server::Server* running = nullptr;  // for the signal handler only

void on_signal(int) {
    if (running) running->stop();
}

constexpr const char* USAGE =
    "usage: korvane-server [options]                  serve calls\n"
    "       korvane-server [options] adduser PSEUDO [--credit N]\n"
    "                      (the password is read from standard input;\n"
    "                      without --credit the account gets create_credit)\n"
    "       korvane-server [options] credit PSEUDO N\n"
    "       korvane-server [options] tls-init [NAME...]\n"
    "                      (a self-signed certificate for tls_cert and tls_key)\n"
    "options: --config FILE  --listen HOST:PORT (127.0.0.1:7023)  --db FILE (korvane.db)\n"
    "         --log-file FILE (or --log FILE)  --create-on-login  --auto-game N\n"
    "         --hash-cost min|interactive|moderate|sensitive\n"
    "         --any-setting VALUE (korvane-server --help lists them)\n";

// One line from standard input, without echo when it is a terminal.
bool read_password(const char* prompt, server::Secret& out) {
    // Input from a pipe or file gets no prompt and no terminal calls, so a script can supply the
    // password as one line.
    const bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fputs(prompt, stderr);
        tcgetattr(STDIN_FILENO, &saved);
        // Only ECHO is cleared in the copy: line editing still works while the typed characters
        // stay hidden. TCSAFLUSH also discards keys typed before the prompt, which would otherwise
        // become part of the password.
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's own Enter was not echoed, so this moves the next message to a fresh line.
        std::fputc('\n', stderr);
    }
    // A line that ends in CR LF leaves its CR here. Kept, it would be hashed as part of the
    // password, and a login typed without it would not match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out = server::Secret(line);
    std::fill(line.begin(), line.end(), '\0');
    // A last line without a newline still counts as read; false means that the input ended before
    // any character came.
    return got;
}

// Accepts a whole non-negative decimal number and nothing else. "12x" is read as 12 but stops
// before the x, so it is refused; "-5" parses and fails the sign test; an empty or overflowing
// text gives an error code. A refused text such as "12x" may still have changed credit, so callers
// give up on false.
bool parse_credit(const std::string& text, int64_t& credit) {
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), credit);
    return ec == std::errc() && p == text.data() + text.size() && credit >= 0;
}

// Returns the exit status: 0 when the account is made, 2 for wrong arguments or input, 1 when
// hashing or the database fails. Arguments and password are checked before the hash, so nothing is
// stored until every check has passed.
int add_user(const server::Settings& settings, server::Accounts& accounts,
             const std::vector<std::string>& args) {
    std::string pseudo;
    // Without --credit the account starts as one made at login does, so it can play.
    int64_t credit = settings.create_credit;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // As the last argument, --credit has no value: it fails this test and the two after it and
        // ends in the usage text.
        if (a == "--credit" && i + 1 < args.size()) {
            if (!parse_credit(args[++i], credit)) {
                std::fprintf(stderr, "adduser: bad credit '%s'\n", args[i].c_str());
                return 2;
            }
        } else if (a.rfind("--credit=", 0) == 0) {
            if (!parse_credit(a.substr(9), credit)) {
                std::fprintf(stderr, "adduser: bad credit '%s'\n", a.c_str() + 9);
                return 2;
            }
        } else if (pseudo.empty() && a.rfind("--", 0) != 0) {
            // The first word that does not begin with "--" is the pseudonym. A second such word,
            // or an unknown option, falls to the usage text.
            pseudo = a;
        } else {
            std::fputs(USAGE, stderr);
            return 2;
        }
    }
    if (!server::valid_pseudonym(pseudo)) {
        std::fprintf(stderr, "adduser: a pseudonym is 1 to 32 characters, no control characters\n");
        return 2;
    }
    server::Secret password;
    if (!read_password("Password: ", password) || password.view().empty()) {
        std::fprintf(stderr, "adduser: no password given on standard input\n");
        return 2;
    }
    // Hidden typing cannot be checked by eye, so a terminal is asked twice. Piped input carries
    // the password once, and a second read would find no matching line.
    if (isatty(STDIN_FILENO)) {
        server::Secret again;
        read_password("Password again: ", again);
        if (again.view() != password.view()) {
            std::fprintf(stderr, "adduser: the passwords differ\n");
            return 2;
        }
    }
    std::string hash;
    // The order matters: passwords_init has to succeed before hash_password is called, and its
    // failure skips the hash.
    if (!server::passwords_init() || !server::hash_password(password, settings.hash_cost, hash)) {
        std::fprintf(stderr, "adduser: cannot hash the password\n");
        return 1;
    }
    switch (accounts.add(pseudo, hash, credit)) {
        case server::Accounts::Result::Ok:
            std::fprintf(stderr, "account '%s' created with credit %lld\n", pseudo.c_str(),
                         static_cast<long long>(credit));
            return 0;
        case server::Accounts::Result::Exists:
            std::fprintf(stderr, "adduser: '%s' already has an account\n", pseudo.c_str());
            return 1;
        default:
            std::fprintf(stderr, "adduser: %s\n", accounts.last_error().c_str());
            return 1;
    }
}

int set_credit(server::Accounts& accounts, const std::vector<std::string>& args) {
    int64_t credit = 0;
    if (args.size() != 2 || !parse_credit(args[1], credit)) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    switch (accounts.set_credit(args[0], credit)) {
        case server::Accounts::Result::Ok:
            std::fprintf(stderr, "account '%s' now has credit %lld\n", args[0].c_str(),
                         static_cast<long long>(credit));
            return 0;
        case server::Accounts::Result::Missing:
            std::fprintf(stderr, "credit: no account '%s'\n", args[0].c_str());
            return 1;
        default:
            std::fprintf(stderr, "credit: %s\n", accounts.last_error().c_str());
            return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The database holds password hashes; nothing the server makes is for others.
    umask(077);
    short_slice::request();
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::fputs(USAGE, stdout);
            std::fputs(
                "settings (--name VALUE or --name=VALUE; name = value in a --config file):\n",
                stdout);
            std::fputs(server::settings_help().c_str(), stdout);
            return 0;
        }
    }
    server::CommandLine cl;
    std::string error;
    if (!server::parse_command_line(argc, argv, cl, error)) {
        std::fprintf(stderr, "korvane-server: %s\n%s", error.c_str(), USAGE);
        return 2;
    }
    if (cl.command == "tls-init") {
        std::string report;
        if (!server::tls_init(cl.settings, cl.args, report, error)) {
            std::fprintf(stderr, "korvane-server: tls-init: %s\n", error.c_str());
            return 1;
        }
        std::fputs(report.c_str(), stdout);
        return 0;
    }
    auto accounts = server::Accounts::open(cl.settings.db, error);
    if (!accounts) {
        std::fprintf(stderr, "korvane-server: %s\n", error.c_str());
        return 1;
    }
    if (cl.command == "adduser") return add_user(cl.settings, *accounts, cl.args);
    if (cl.command == "credit") return set_credit(*accounts, cl.args);

    server::Log log = server::Log::to_file(cl.settings.log_file, error, cl.settings.log_max_bytes);
    if (!error.empty()) {
        std::fprintf(stderr, "korvane-server: %s\n", error.c_str());
        return 1;
    }
    // Unless the settings name others, the files installed with the server,
    // which its operator may have edited; the built-in data otherwise.
    for (auto [setting, name] : {std::pair{&cl.settings.pages, "pages.txt"},
                                 std::pair{&cl.settings.catalogue, "catalogue.txt"},
                                 std::pair{&cl.settings.launch, "launch.txt"}}) {
        if (setting->empty()) *setting = server::installed_data_file(name);
        if (!setting->empty()) log.event("data file %s", server::log_escape(*setting, 256).c_str());
    }
    server::Pages pages;
    if (!pages.load(cl.settings.pages, error)) {
        std::fprintf(stderr, "korvane-server: %s\n", error.c_str());
        return 1;
    }
    server::Catalogue catalogue;
    if (!catalogue.load(cl.settings.catalogue, error)) {
        std::fprintf(stderr, "korvane-server: %s\n", error.c_str());
        return 1;
    }
    server::LaunchTable launch_table;
    if (!launch_table.load(cl.settings.launch, error)) {
        std::fprintf(stderr, "korvane-server: %s\n", error.c_str());
        return 1;
    }
    server::Server srv(cl.settings, log, *accounts);
    server::install_pages(srv, pages, cl.settings.startup_notice);
    server::Lobby lobby([&srv](server::SessionId s, uint8_t type, std::span<const uint8_t> p) {
        srv.send_frame(s, type, p);
    });
    std::vector<std::vector<uint8_t>> rows;
    for (const server::Game& g : catalogue.games()) rows.push_back(server::Catalogue::row(g));
    lobby.set_catalogue(std::move(rows));
    server::install_lobby(srv, lobby);
    server::LobbyActions actions(
        lobby,
        [&srv](server::SessionId s, uint8_t type, std::span<const uint8_t> p) {
            srv.send_frame(s, type, p);
        },
        [&srv](server::SessionId s, std::span<const uint8_t> bytes) {
            if (server::Session* session = srv.session(s)) srv.send_bytes(*session, bytes);
        });
    server::install_lobby_actions(srv, actions);
    server::Launcher launcher(
        [&srv](server::SessionId s, uint8_t type, std::span<const uint8_t> p) {
            srv.send_frame(s, type, p);
        },
        [&srv](const std::vector<server::SessionId>& members) {
            std::vector<std::string> pseudos;
            for (server::SessionId m : members)
                if (server::Session* s = srv.session(m)) pseudos.push_back(s->pseudo());
            return pseudos.size() == members.size() ? srv.form_game(pseudos) : 0u;
        },
        srv.relay(), lobby, launch_table,
        [&srv](const std::string& text) { srv.log().event("%s", text.c_str()); });
    server::install_launch(srv, lobby, launcher, cl.settings.auto_arena);
    if (!srv.start(error)) {
        std::fprintf(stderr, "korvane-server: %s\n", error.c_str());
        return 1;
    }
    running = &srv;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    srv.run();
    running = nullptr;
    return 0;
}
