#include "pc/settings.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string_view>
#include <system_error>
#include <vector>

namespace pc {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDrivePrefix = "PC_DRIVE_";

std::string quoted(const std::string& value) {
    return "'" + value + "'";
}

std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// Index of a drive setting (PC_DRIVE_A -> 0), or -1.
int drive_index(const std::string& name) {
    if (name.size() != kDrivePrefix.size() + 1 ||
        name.compare(0, kDrivePrefix.size(), kDrivePrefix))
        return -1;
    char c = name.back();
    return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

int com_index(const std::string& name) {
    if (name.size() != 7 || name.compare(0, 6, "PC_COM")) return -1;
    char c = name.back();
    return c >= '1' && c <= '4' ? c - '1' : -1;
}

// PC_COMn_WHAT: the port (0..3) and WHAT, or -1.
int com_detail(const std::string& name, std::string& what) {
    if (name.size() < 9 || name.compare(0, 6, "PC_COM") || name[7] != '_') return -1;
    char c = name[6];
    if (c < '1' || c > '4') return -1;
    what = name.substr(8);
    return c - '1';
}

const char* uart_word(Settings::UartKind k) {
    switch (k) {
        case Settings::UartKind::ns8250:
            return "8250";
        case Settings::UartKind::ns16450:
            return "16450";
        case Settings::UartKind::ns16550a:
            return "16550A";
    }
    return "16550A";
}

const char* pacing_word(Settings::PacingKind k) {
    switch (k) {
        case Settings::PacingKind::on:
            return "on";
        case Settings::PacingKind::off:
            return "off";
        case Settings::PacingKind::automatic:
            return "auto";
    }
    return "auto";
}

bool is_path_setting(const std::string& name) {
    return drive_index(name) >= 0 || name == "PC_INPUT" || name == "PC_SCREENSHOT" ||
           name == "PC_PHONEBOOK";
}

// Paths are kept absolute, so that a program started from another host
// directory sees the same machine.
std::string absolute(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

template <typename E>
struct Choice {
    std::string_view word;
    E value;
};

template <typename E>
bool choose(const std::string& name, const std::string& value,
            std::initializer_list<Choice<E>> choices, E& out, std::string& error) {
    std::string list;
    for (const auto& c : choices) {
        if (value == c.word) {
            out = c.value;
            return true;
        }
        if (!list.empty()) list += ", ";
        list += c.word;
    }
    error = name + ": " + quoted(value) + " is not one of " + list;
    return false;
}

bool number_in(const std::string& name, const std::string& value, long lo, long hi, long& out,
               std::string& error) {
    long v = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || v < lo ||
        v > hi) {
        error = name + ": " + quoted(value) + " is not a number from " + std::to_string(lo) +
                " to " + std::to_string(hi);
        return false;
    }
    out = v;
    return true;
}

// HOST:PORT with a non-empty host (an IPv6 host in brackets) and a port 1..65535.
bool host_port(std::string_view s) {
    size_t colon = s.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view host = s.substr(0, colon);
    std::string_view port = s.substr(colon + 1);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
    } else if (host.find(':') != std::string_view::npos) {
        return false;
    }
    for (char c : host)
        if (c == ' ' || c == '\t' || c == '/') return false;
    unsigned p = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    return !port.empty() && ec == std::errc() && end == port.data() + port.size() && p >= 1 &&
           p <= 65535;
}

// A port alone, or HOST:PORT.
bool listen_address(std::string_view s) {
    if (s.find(':') == std::string_view::npos) {
        unsigned p = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), p);
        return !s.empty() && ec == std::errc() && end == s.data() + s.size() && p >= 1 &&
               p <= 65535;
    }
    return host_port(s);
}

bool valid_com(const std::string& value) {
    if (value.empty() || value == "modem") return true;
    // A modem that answers calls, and a direct line that waits for its peer.
    for (std::string_view kind : {"modem:answer=", "direct:listen="}) {
        if (value.compare(0, kind.size(), kind) == 0)
            return listen_address(std::string_view(value).substr(kind.size()));
    }
    for (std::string_view kind : {"direct:", "rfc2217:", "tcp:"}) {
        if (value.compare(0, kind.size(), kind) == 0)
            return host_port(std::string_view(value).substr(kind.size()));
    }
    return false;
}

bool readable_file(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && access(path.c_str(), R_OK) == 0;
}

const char* display_word(Settings::DisplayKind k) {
    switch (k) {
        case Settings::DisplayKind::sdl:
            return "sdl";
        case Settings::DisplayKind::headless:
            return "headless";
        case Settings::DisplayKind::terminal:
            return "terminal";
    }
    return "sdl";
}

const char* windows_word(Settings::WindowsKind k) {
    switch (k) {
        case Settings::WindowsKind::none:
            return "none";
        case Settings::WindowsKind::enhanced:
            return "enhanced";
        case Settings::WindowsKind::standard:
            return "standard";
    }
    return "none";
}

// Every name the file and the environment know, in the order they are documented.
std::vector<std::string> all_names() {
    std::vector<std::string> names;
    for (char c = 'A'; c <= 'Z'; ++c) names.push_back(std::string(kDrivePrefix) + c);
    for (const char* n : {"PC_DISPLAY", "PC_INPUT", "PC_SCREENSHOT", "PC_WINDOWS", "PC_MOUSE",
                          "PC_VIDEO", "PC_COM1", "PC_COM2", "PC_COM3", "PC_COM4", "PC_PHONEBOOK",
                          "PC_DOSBOX", "PC_CLOCK", "PC_MEMORY", "PC_SCALE"})
        names.push_back(n);
    for (int c = 1; c <= 4; ++c) {
        for (const char* what : {"_UART", "_BASE", "_IRQ", "_PACING"})
            names.push_back("PC_COM" + std::to_string(c) + what);
    }
    return names;
}

bool load_file(Settings& out, const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "PC_SETTINGS: " + quoted(path) + " cannot be read";
        return false;
    }
    fs::path dir = fs::path(absolute(path)).parent_path();
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string text = trim(line);
        if (text.empty() || text[0] == '#') continue;
        std::string where = path + " line " + std::to_string(number) + ": ";
        size_t eq = text.find('=');
        if (eq == std::string::npos) {
            error = where + "expected NAME=VALUE";
            return false;
        }
        std::string name = trim(text.substr(0, eq));
        std::string value = trim(text.substr(eq + 1));
        // Relative paths in a settings file are read from the file's own directory.
        if (is_path_setting(name) && !value.empty() && fs::path(value).is_relative())
            value = (dir / value).string();
        std::string why;
        if (!out.set(name, value, why)) {
            error = where + why;
            return false;
        }
    }
    return true;
}

}  // namespace

bool Settings::set(const std::string& name, const std::string& value, std::string& error) {
    if (int d = drive_index(name); d >= 0) {
        std::error_code ec;
        if (!value.empty() && !fs::is_directory(value, ec)) {
            error = name + ": " + quoted(value) + " is not a directory";
            return false;
        }
        drives[d] = value.empty() ? value : absolute(value);
        return true;
    }
    if (int c = com_index(name); c >= 0) {
        if (!valid_com(value)) {
            error =
                name + ": " + quoted(value) +
                " is not one of modem, modem:answer=PORT, direct:HOST:PORT, direct:listen=PORT, "
                "rfc2217:HOST:PORT, tcp:HOST:PORT, "
                "or empty";
            return false;
        }
        com[c] = value;
        return true;
    }
    std::string what;
    if (int c = com_detail(name, what); c >= 0) {
        if (what == "UART")
            return choose<UartKind>(name, value,
                                    {{"8250", UartKind::ns8250},
                                     {"16450", UartKind::ns16450},
                                     {"16550A", UartKind::ns16550a}},
                                    com_uart[static_cast<size_t>(c)], error);
        if (what == "PACING")
            return choose<PacingKind>(
                name, value,
                {{"auto", PacingKind::automatic}, {"on", PacingKind::on}, {"off", PacingKind::off}},
                com_pacing[static_cast<size_t>(c)], error);
        if (what == "BASE") {
            // Hexadecimal, as the ports are always written: 3F8, 0x2F8.
            std::string_view v = value;
            if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v.remove_prefix(2);
            unsigned b = 0;
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), b, 16);
            if (v.empty() || ec != std::errc() || end != v.data() + v.size() || b < 0x100 ||
                b > 0xFFF8 || (b & 7) != 0) {
                error = name + ": " + quoted(value) +
                        " is not an I/O base in hexadecimal, 100 to FFF8, a multiple of 8";
                return false;
            }
            com_base[static_cast<size_t>(c)] = static_cast<uint16_t>(b);
            return true;
        }
        if (what == "IRQ") {
            int irq = -1;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), irq);
            if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
                irq < 2 || irq > 15 || irq == 8 || irq == 13) {
                error =
                    name + ": " + quoted(value) + " is not an IRQ line from 2 to 15 (not 8 or 13)";
                return false;
            }
            com_irq[static_cast<size_t>(c)] = irq;
            return true;
        }
    }
    if (name == "PC_DISPLAY")
        return choose<DisplayKind>(name, value,
                                   {{"sdl", DisplayKind::sdl},
                                    {"headless", DisplayKind::headless},
                                    {"terminal", DisplayKind::terminal}},
                                   display, error);
    if (name == "PC_WINDOWS")
        return choose<WindowsKind>(name, value,
                                   {{"none", WindowsKind::none},
                                    {"enhanced", WindowsKind::enhanced},
                                    {"standard", WindowsKind::standard}},
                                   windows, error);
    if (name == "PC_MOUSE")
        return choose<bool>(name, value, {{"present", true}, {"none", false}}, mouse, error);
    if (name == "PC_VIDEO")
        return choose<VideoKind>(name, value, {{"vga", VideoKind::vga}, {"ega", VideoKind::ega}},
                                 video, error);
    if (name == "PC_CLOCK")
        return choose<ClockKind>(name, value,
                                 {{"host", ClockKind::host}, {"virtual", ClockKind::virtual_clock}},
                                 clock, error);
    if (name == "PC_MEMORY") {
        long v = 0;
        if (!number_in(name, value, 64, 640, v, error)) return false;
        memory_kib = static_cast<uint32_t>(v);
        return true;
    }
    if (name == "PC_SCALE") {
        long v = 0;
        if (!number_in(name, value, 1, 4, v, error)) return false;
        scale = static_cast<int>(v);
        return true;
    }
    if (name == "PC_INPUT") {
        if (!value.empty() && !readable_file(value)) {
            error = name + ": " + quoted(value) + " cannot be read";
            return false;
        }
        input = value.empty() ? value : absolute(value);
        return true;
    }
    if (name == "PC_PHONEBOOK") {
        if (!value.empty() && !readable_file(value)) {
            error = name + ": " + quoted(value) + " cannot be read";
            return false;
        }
        phonebook = value.empty() ? value : absolute(value);
        return true;
    }
    if (name == "PC_DOSBOX") {
        if (value.empty() || value.find_first_of(" \t\"'") != std::string::npos) {
            error = name + ": " + quoted(value) + " is not a command";
            return false;
        }
        dosbox = value;
        return true;
    }
    if (name == "PC_SCREENSHOT") {
        if (!value.empty()) {
            std::error_code ec;
            fs::path parent = fs::path(absolute(value)).parent_path();
            if (fs::path(value).filename().empty() || !fs::is_directory(parent, ec)) {
                error = name + ": " + quoted(value) + " is not a file in an existing directory";
                return false;
            }
        }
        screenshot = value.empty() ? value : absolute(value);
        return true;
    }
    error = "unknown setting " + name;
    return false;
}

bool Settings::load(Settings& out, std::string& error) {
    out = Settings{};
    const char* named = std::getenv("PC_SETTINGS");
    if (named && *named) {
        out.file = named;
    } else {
        std::error_code ec;
        if (fs::is_regular_file("pc.conf", ec)) out.file = "pc.conf";
    }
    if (!out.file.empty()) {
        if (!load_file(out, out.file, error)) return false;
        out.file = absolute(out.file);
    }
    for (const std::string& name : all_names()) {
        const char* v = std::getenv(name.c_str());
        if (!v) continue;
        std::string value = v;
        // An empty choice or number in the environment leaves the file's value.
        bool optional = is_path_setting(name) || com_index(name) >= 0;
        if (value.empty() && !optional) continue;
        if (!out.set(name, value, error)) return false;
    }
    // Two UARTs cannot answer at the same ports.
    for (size_t a = 0; a < 4; ++a) {
        for (size_t b = a + 1; b < 4; ++b) {
            if (out.com_base[a] / 8 == out.com_base[b] / 8) {
                char line[120];
                std::snprintf(line, sizeof line, "PC_COM%zu_BASE: %X is also the base of COM%zu",
                              b + 1, out.com_base[b], a + 1);
                error = line;
                return false;
            }
        }
    }
    return true;
}

void Settings::export_to_environment() const {
    auto put = [](const std::string& name, const std::string& value) {
        setenv(name.c_str(), value.c_str(), 1);
    };
    for (int d = 0; d < 26; ++d)
        put(std::string(kDrivePrefix) + static_cast<char>('A' + d), drives[d]);
    put("PC_DISPLAY", display_word(display));
    put("PC_INPUT", input);
    put("PC_SCREENSHOT", screenshot);
    put("PC_WINDOWS", windows_word(windows));
    put("PC_MOUSE", mouse ? "present" : "none");
    put("PC_VIDEO", video == VideoKind::vga ? "vga" : "ega");
    for (int c = 0; c < 4; ++c) {
        const std::string port = "PC_COM" + std::to_string(c + 1);
        put(port, com[c]);
        put(port + "_UART", uart_word(com_uart[c]));
        char base[8];
        std::snprintf(base, sizeof base, "%X", com_base[c]);
        put(port + "_BASE", base);
        put(port + "_IRQ", std::to_string(com_irq[c]));
        put(port + "_PACING", pacing_word(com_pacing[c]));
    }
    put("PC_PHONEBOOK", phonebook);
    put("PC_DOSBOX", dosbox);
    put("PC_CLOCK", clock == ClockKind::host ? "host" : "virtual");
    put("PC_MEMORY", std::to_string(memory_kib));
    put("PC_SCALE", std::to_string(scale));
    if (!file.empty()) put("PC_SETTINGS", file);
}

}  // namespace pc
