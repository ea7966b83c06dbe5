/*
 * Turns named text values into a checked Settings object and back again. One table, kRows, drives
 * everything: each row knows how its names are formed, how to check and store a value, and how to
 * show the stored value as text. Loading starts from the defaults, applies the settings file line
 * by line, then lets the environment override it, and last compares the ports' I/O bases with each
 * other. Exporting writes each row's value to the environment in a form its own check reads back,
 * so a started program arrives at the same settings. A new setting therefore needs a row here and
 * a field to hold it.
 */
#include "pc/settings.h"

#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "host/setting_table.h"

namespace pc {

namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& value) {
    return "'" + value + "'";
}

// Strips blanks at both ends, including the carriage return that std::getline leaves on lines from
// a file with CRLF endings. A string of blanks alone gives an empty one.
std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// Paths are kept absolute, so that a program started from another host
// directory sees the same machine.
std::string absolute(const std::string& path) {
    // The current directory completes a relative path, and "." and ".." are folded as text without
    // following links: "/srv/a/../b" becomes "/srv/b". When the absolute path cannot be formed,
    // the path is returned as it was given.
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// How the names of a row are formed: one name, one per drive letter
// (PC_DRIVE_A..Z), or one per serial port (PC_COM1..4, then the row's name).
enum class Family { one, drive, port };

constexpr std::string_view kDrivePrefix = "PC_DRIVE_";
constexpr std::string_view kPortPrefix = "PC_COM";

// Declared ahead because the two types refer to each other: a Target holds a Row, and a Row's
// apply function takes a Target.
struct Row;

// The setting being applied: its row, the drive or port it names (0 for a
// single name), and the name as it was written.
struct Target {
    // Both references are borrowed from the caller and serve for one apply call; an apply function
    // copies what it wants to keep.
    const Row& row;
    size_t index;
    const std::string& name;
};

// Plain function pointers and string views keep a row constexpr. Such a function cannot capture
// anything, so what varies between rows of a kind comes in as a template argument or through
// Target::row.
struct Row {
    std::string_view name;  // drive: empty; port: what follows PC_COMn ("", "_UART")
    Family family = Family::one;
    using Apply = bool (*)(Settings&, const Target&, const std::string& value, std::string& error);
    // Checks the value and stores it. On false, error holds a message that starts with the
    // setting's name, and the field keeps its old value.
    Apply apply;
    // Gives the text that apply would read back as the same value; the export to the environment
    // depends on that round trip.
    std::string (*show)(const Settings&, size_t index);
    // Words or range the row accepts, for "{}" in its help.
    std::string (*accepts)(const Row&) = nullptr;
    long lo = 0, hi = 0;  // numbers
    // A host path: relative in a settings file, it is read from the file's
    // directory. An empty value in the environment clears a path or a port's
    // far end; for the others it leaves the file's value.
    bool path = false;
    bool empty_clears = false;
    std::string_view help;
};

// std::array fields hold one value per drive or port.
template <typename T>
struct PerIndex : std::false_type {};
template <typename T, size_t N>
struct PerIndex<std::array<T, N>> : std::true_type {};

// Gives the element for index when the field is an array and the field itself otherwise, so the
// same apply and show functions serve single settings and per-port ones. A const Settings yields a
// const reference. The index is not checked here; count() sets its range.
template <auto Field, typename S>
auto& slot(S& s, size_t index) {
    auto& f = s.*Field;
    // The qualifiers have to go first: with a const Settings the field's type is a const array,
    // which the PerIndex specialisation does not match, and it would be taken for a single value.
    if constexpr (PerIndex<std::remove_cvref_t<decltype(f)>>::value) {
        return f[index];
    } else {
        (void)index;
        return f;
    }
}

template <typename E>
struct Choice {
    std::string_view word;
    E value;
};

using UartKind = Settings::UartKind;
using PacingKind = Settings::PacingKind;
using DisplayKind = Settings::DisplayKind;
using WindowsKind = Settings::WindowsKind;
using VideoKind = Settings::VideoKind;
using ClockKind = Settings::ClockKind;

// Messages and help list the words in table order, and the first entry is also the word chosen()
// falls back to, so the order within these tables matters.
constexpr Choice<DisplayKind> kDisplays[] = {{"sdl", DisplayKind::sdl},
                                             {"headless", DisplayKind::headless},
                                             {"terminal", DisplayKind::terminal}};
constexpr Choice<WindowsKind> kWindows[] = {{"none", WindowsKind::none},
                                            {"enhanced", WindowsKind::enhanced},
                                            {"standard", WindowsKind::standard}};
constexpr Choice<Settings::ConfineKind> kConfines[] = {
    {"required", Settings::ConfineKind::required}, {"off", Settings::ConfineKind::off}};
constexpr Choice<bool> kMice[] = {{"present", true}, {"none", false}};
constexpr Choice<VideoKind> kVideos[] = {{"vga", VideoKind::vga}, {"ega", VideoKind::ega}};
constexpr Choice<ClockKind> kClocks[] = {{"host", ClockKind::host},
                                         {"virtual", ClockKind::virtual_clock}};
constexpr Choice<UartKind> kUarts[] = {
    {"8250", UartKind::ns8250}, {"16450", UartKind::ns16450}, {"16550A", UartKind::ns16550a}};
constexpr Choice<PacingKind> kPacings[] = {
    {"auto", PacingKind::automatic}, {"on", PacingKind::on}, {"off", PacingKind::off}};

// Matches the whole word, case included: "16550A" is found, "16550a" is not. The list for the
// message grows during the search and is complete only when nothing matched, which is the one case
// that uses it.
template <auto Field, const auto& Choices>
bool choose(Settings& s, const Target& t, const std::string& value, std::string& error) {
    std::string list;
    for (const auto& c : Choices) {
        if (value == c.word) {
            slot<Field>(s, t.index) = c.value;
            return true;
        }
        if (!list.empty()) list += ", ";
        list += c.word;
    }
    error = t.name + ": " + quoted(value) + " is not one of " + list;
    return false;
}

// The reverse of choose(). A value without an entry in the table is shown as the first word, so
// the result is still one that choose() accepts.
template <auto Field, const auto& Choices>
std::string chosen(const Settings& s, size_t index) {
    for (const auto& c : Choices)
        if (c.value == slot<Field>(s, index)) return std::string(c.word);
    return std::string(Choices[0].word);
}

// "a, b or c"
template <const auto& Choices>
std::string choice_words(const Row&) {
    std::string list;
    size_t n = std::size(Choices);
    for (size_t i = 0; i < n; ++i) {
        // The separator depends on whether this is the last word: three words give "sdl, headless
        // or terminal", two give "vga or ega".
        if (i) list += i + 1 == n ? " or " : ", ";
        list += Choices[i].word;
    }
    return list;
}

template <auto Field>
bool number(Settings& s, const Target& t, const std::string& value, std::string& error) {
    long v = 0;
    // from_chars stops at the first character that is no digit, so end must reach the end of the
    // value: "640k" stops at the k and is refused. A number too large for long is reported through
    // ec.
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || v < t.row.lo ||
        v > t.row.hi) {
        error = t.name + ": " + quoted(value) + " is not a number from " +
                std::to_string(t.row.lo) + " to " + std::to_string(t.row.hi);
        return false;
    }
    using T = std::remove_cvref_t<decltype(slot<Field>(s, 0))>;
    // The cast comes after the range check, so the row's lo and hi must themselves fit the type of
    // the field.
    slot<Field>(s, t.index) = static_cast<T>(v);
    return true;
}

template <auto Field>
std::string decimal(const Settings& s, size_t index) {
    return std::to_string(slot<Field>(s, index));
}

std::string range(const Row& r) {
    return std::to_string(r.lo) + " to " + std::to_string(r.hi);
}

template <auto Field>
std::string text(const Settings& s, size_t index) {
    return slot<Field>(s, index);
}

bool readable_file(const std::string& path) {
    std::error_code ec;
    // Directories and devices are refused even where access() would allow them. An error while
    // looking at the path counts as not readable.
    return fs::is_regular_file(path, ec) && access(path.c_str(), R_OK) == 0;
}

// A file to read, or empty for none.
template <auto Field>
bool readable(Settings& s, const Target& t, const std::string& value, std::string& error) {
    if (!value.empty() && !readable_file(value)) {
        error = t.name + ": " + quoted(value) + " cannot be read";
        return false;
    }
    // An empty value is stored as it is; passed to absolute() it would no longer mean "none".
    slot<Field>(s, t.index) = value.empty() ? value : absolute(value);
    return true;
}

bool drive(Settings& s, const Target& t, const std::string& value, std::string& error) {
    std::error_code ec;
    if (!value.empty() && !fs::is_directory(value, ec)) {
        error = t.name + ": " + quoted(value) + " is not a directory";
        return false;
    }
    s.drives[t.index] = value.empty() ? value : absolute(value);
    return true;
}

bool screenshot(Settings& s, const Target& t, const std::string& value, std::string& error) {
    if (!value.empty()) {
        std::error_code ec;
        // The path is made absolute first because a bare "shot.png" has an empty parent, which is
        // no directory. The picture itself need not exist yet.
        fs::path parent = fs::path(absolute(value)).parent_path();
        // A trailing slash, as in "shots/", leaves an empty file name and is refused.
        if (fs::path(value).filename().empty() || !fs::is_directory(parent, ec)) {
            error = t.name + ": " + quoted(value) + " is not a file in an existing directory";
            return false;
        }
    }
    s.screenshot = value.empty() ? value : absolute(value);
    return true;
}

// Takes a single word, with no arguments or quotes. Whether such a command exists is not looked up
// here, and a relative path is kept as written.
bool command(Settings& s, const Target& t, const std::string& value, std::string& error) {
    if (value.empty() || value.find_first_of(" \t\"'") != std::string::npos) {
        error = t.name + ": " + quoted(value) + " is not a command";
        return false;
    }
    s.dosbox = value;
    return true;
}

// HOST:PORT with a non-empty host (an IPv6 host in brackets) and a port 1..65535.
bool host_port(std::string_view s) {
    // The last colon separates the port, so "[::1]:23" splits into "[::1]" and "23". An
    // unbracketed "::1:23" leaves the host "::1", whose colons make it ambiguous, and is refused
    // below.
    size_t colon = s.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view host = s.substr(0, colon);
    std::string_view port = s.substr(colon + 1);
    if (host.front() == '[') {
        // Three characters are the least a bracketed host can have; "[]" has nothing inside.
        if (host.size() < 3 || host.back() != ']') return false;
    } else if (host.find(':') != std::string_view::npos) {
        return false;
    }
    for (char c : host)
        if (c == ' ' || c == '\t' || c == '/') return false;
    unsigned p = 0;
    // Parsing into an unsigned leaves no room for a sign, and the end check refuses text after the
    // digits.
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
    // An empty value is valid and means that nothing is connected to the port.
    if (value.empty() || value == "modem") return true;
    // A modem that answers calls, and a direct line that waits for its peer.
    for (std::string_view kind : {"modem:answer=", "direct:listen="}) {
        // compare() clamps to the length of the value, so a value shorter than the prefix simply
        // does not match, and substr() runs only after a full match. These two prefixes must be
        // tried before the plain "direct:" below, which would claim "direct:listen=2323" and
        // refuse it for want of a HOST:PORT.
        if (value.compare(0, kind.size(), kind) == 0)
            return listen_address(std::string_view(value).substr(kind.size()));
    }
    for (std::string_view kind : {"direct:", "rfc2217:", "tcp:"}) {
        if (value.compare(0, kind.size(), kind) == 0)
            return host_port(std::string_view(value).substr(kind.size()));
    }
    return false;
}

bool far_end(Settings& s, const Target& t, const std::string& value, std::string& error) {
    if (!valid_com(value)) {
        error = t.name + ": " + quoted(value) +
                " is not one of modem, modem:answer=PORT, direct:HOST:PORT, direct:listen=PORT, "
                "rfc2217:HOST:PORT, tcp:HOST:PORT, or empty";
        return false;
    }
    s.com[t.index] = value;
    return true;
}

// Hexadecimal, as the ports are always written: 3F8, 0x2F8.
bool io_base(Settings& s, const Target& t, const std::string& value, std::string& error) {
    std::string_view v = value;
    // from_chars does not read a 0x prefix even in base 16, so it is taken off here. A bare "0x"
    // is too short for that and fails the parse at the x.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v.remove_prefix(2);
    unsigned b = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), b, 16);
    // A multiple of 8 lets the port's eight registers fill one aligned block, and FFF8 is the last
    // base whose block still ends within FFFF. For 2F8 the low three bits are 0; 2FA leaves 2 and
    // is refused.
    if (v.empty() || ec != std::errc() || end != v.data() + v.size() || b < 0x100 || b > 0xFFF8 ||
        (b & 7) != 0) {
        error = t.name + ": " + quoted(value) +
                " is not an I/O base in hexadecimal, 100 to FFF8, a multiple of 8";
        return false;
    }
    s.com_base[t.index] = static_cast<uint16_t>(b);
    return true;
}

std::string hex_base(const Settings& s, size_t index) {
    // The largest base takes four hexadecimal digits and the terminating zero, so eight bytes are
    // enough.
    char base[8];
    std::snprintf(base, sizeof base, "%X", s.com_base[index]);
    return base;
}

bool irq_line(Settings& s, const Target& t, const std::string& value, std::string& error) {
    int irq = -1;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), irq);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || irq < 2 ||
        irq > 15 || irq == 8 || irq == 13) {
        error = t.name + ": " + quoted(value) + " is not an IRQ line from 2 to 15 (not 8 or 13)";
        return false;
    }
    s.com_irq[t.index] = irq;
    return true;
}

// auto (0): the largest scale that fits the screen, chosen when the window opens.
bool window_scale(Settings& s, const Target& t, const std::string& value, std::string& error) {
    if (value == "auto") {
        // Zero stands for auto and can come only from the word: a typed "0" fails the range check
        // below.
        s.scale = 0;
        return true;
    }
    int v = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || v < 1 ||
        v > 4) {
        error = t.name + ": " + quoted(value) + " is not auto or a number from 1 to 4";
        return false;
    }
    s.scale = v;
    return true;
}

// Writes zero back as "auto", since window_scale() would refuse "0" in a program that inherits the
// setting.
std::string shown_scale(const Settings& s, size_t) {
    return s.scale == 0 ? std::string("auto") : std::to_string(s.scale);
}

using S = Settings;

// The usual kinds of row.
template <auto Field, const auto& Choices>
constexpr Row choice(std::string_view name, std::string_view help, Family family = Family::one) {
    // Field and Choices go to all three functions, so the words that are accepted, shown and
    // listed in the help come from one table.
    return {.name = name,
            .family = family,
            .apply = choose<Field, Choices>,
            .show = chosen<Field, Choices>,
            .accepts = choice_words<Choices>,
            .help = help};
}

template <auto Field>
constexpr Row numeric(std::string_view name, long lo, long hi, std::string_view help) {
    // The same lo and hi serve the check in number() and the help text from range().
    return {.name = name,
            .apply = number<Field>,
            .show = decimal<Field>,
            .accepts = range,
            .lo = lo,
            .hi = hi,
            .help = help};
}

// A host path, or empty for none.
template <auto Field>
constexpr Row path(std::string_view name, Family family, Row::Apply apply, std::string_view help) {
    // How a path is checked differs from row to row, so apply is passed in. The flags make
    // load_file() resolve relative values against the file's directory and let an empty
    // environment value clear the field.
    return {.name = name,
            .family = family,
            .apply = apply,
            .show = text<Field>,
            .path = true,
            .empty_clears = true,
            .help = help};
}

// Every setting, in the order --help lists them and the environment is read.
// "{}" in a help text stands for the values the row accepts.
constexpr Row kRows[] = {
    path<&S::drives>("", Family::drive, drive, "host directory of each drive letter"),
    choice<&S::display, kDisplays>("PC_DISPLAY", "{}"),
    path<&S::input>("PC_INPUT", Family::one, readable<&S::input>,
                    "input script (keys, mouse, waits, screenshots)"),
    path<&S::screenshot>("PC_SCREENSHOT", Family::one, screenshot,
                         "PNG written when the machine goes off"),
    choice<&S::windows, kWindows>("PC_WINDOWS", "{} (what int 2Fh reports)"),
    choice<&S::mouse, kMice>("PC_MOUSE", "{}"),
    choice<&S::video, kVideos>("PC_VIDEO", "{}"),
    {.family = Family::port,
     .apply = far_end,
     .show = text<&S::com>,
     .empty_clears = true,
     .help = "far end of a serial port: modem, modem:answer=PORT,\n"
             "direct:HOST:PORT, direct:listen=PORT, rfc2217:HOST:PORT,\n"
             "tcp:HOST:PORT, or empty"},
    path<&S::phonebook>("PC_PHONEBOOK", Family::one, readable<&S::phonebook>,
                        "phone book of the modem line box"),
    {.name = "PC_DOSBOX",
     .apply = command,
     .show = text<&S::dosbox>,
     .help = "the DOS emulator that runs genuine DOS programs (dosbox)"},
    choice<&S::dosbox_confine, kConfines>("PC_DOSBOX_CONFINE",
                                          "{}: the emulator confined by the host (bwrap), or not"),
    choice<&S::clock, kClocks>("PC_CLOCK", "{}"),
    numeric<&S::memory_kib>("PC_MEMORY", 64, 640, "far heap in KiB, {}"),
    {.name = "PC_SCALE",
     .apply = window_scale,
     .show = shown_scale,
     .help = "window scale of the SDL display, auto or 1 to 4 (auto: the largest that "
             "fits the screen)"},
    choice<&S::com_uart, kUarts>("_UART", "UART of port n: {} (16550A)", Family::port),
    {.name = "_BASE",
     .family = Family::port,
     .apply = io_base,
     .show = hex_base,
     .help = "its I/O base in hexadecimal (3F8, 2F8, 3E8, 2E8)"},
    {.name = "_IRQ",
     .family = Family::port,
     .apply = irq_line,
     .show = decimal<&S::com_irq>,
     .help = "its IRQ line, 2 to 15 but 8 and 13 (4, 3, 4, 3)"},
    choice<&S::com_pacing, kPacings>("_PACING", "{}: bytes take their time at the set speed (auto)",
                                     Family::port),
};

// How many names a row stands for. It bounds the index into the per-drive and per-port arrays, so
// a larger count needs larger arrays too, and name_of() has just one character for the index.
size_t count(const Row& r) {
    switch (r.family) {
        case Family::drive:
            return 26;
        case Family::port:
            return 4;
        case Family::one:
            break;
    }
    return 1;
}

// The index starts at zero: 2 gives "PC_DRIVE_C" for a drive and "PC_COM3_IRQ" for the port row
// "_IRQ".
std::string name_of(const Row& r, size_t index) {
    switch (r.family) {
        case Family::drive:
            return std::string(kDrivePrefix) + static_cast<char>('A' + index);
        case Family::port:
            return std::string(kPortPrefix) + static_cast<char>('1' + index) + std::string(r.name);
        case Family::one:
            break;
    }
    return std::string(r.name);
}

// The row of NAME and the drive or port it names, or nullptr.
const Row* find_row(std::string_view name, size_t& index) {
    for (const Row& r : kRows) {
        for (index = 0; index < count(r); ++index)
            if (name == name_of(r, index)) return &r;
    }
    return nullptr;
}

// Applies lines in order, so a later line for the same name wins. The first bad line ends the
// load, with the earlier ones already stored in out.
bool load_file(Settings& out, const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "PC_SETTINGS: " + quoted(path) + " cannot be read";
        return false;
    }
    // Taken from the absolute path because "pc.conf" alone has an empty parent.
    fs::path dir = fs::path(absolute(path)).parent_path();
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string text = trim(line);
        // A # starts a comment only as the first character of the trimmed line; after a value it
        // is part of the value. Skipped lines still count towards the line number.
        if (text.empty() || text[0] == '#') continue;
        std::string where = path + " line " + std::to_string(number) + ": ";
        // The first equals sign splits the line, so a value may contain others:
        // "PC_COM1=modem:answer=2323" gives the value "modem:answer=2323".
        size_t eq = text.find('=');
        if (eq == std::string::npos) {
            error = where + "expected NAME=VALUE";
            return false;
        }
        std::string name = trim(text.substr(0, eq));
        std::string value = trim(text.substr(eq + 1));
        // Relative paths in a settings file are read from the file's own directory.
        size_t index = 0;
        // The row is looked up here only to learn whether the value is a path; an unknown name
        // passes through and is reported by set(). With the file in /srv/pc, the value "games"
        // becomes "/srv/pc/games" before it is checked, whatever the current directory is.
        const Row* row = find_row(name, index);
        if (row && row->path && !value.empty() && fs::path(value).is_relative())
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

// An empty value goes to the row's own check: it clears a path but is an error for a number or a
// choice. Bases that clash between ports are not noticed here, only at the end of load().
bool Settings::set(const std::string& name, const std::string& value, std::string& error) {
    size_t index = 0;
    const Row* row = find_row(name, index);
    if (!row) {
        error = "unknown setting " + name;
        return false;
    }
    return row->apply(*this, Target{*row, index, name}, value, error);
}

// Lists the names set() accepts. PC_SETTINGS is not among them because it has no row, so a
// settings file cannot name another one.
std::vector<std::string> Settings::names() {
    std::vector<std::string> names;
    for (const Row& r : kRows)
        for (size_t i = 0; i < count(r); ++i) names.push_back(name_of(r, i));
    return names;
}

std::string Settings::help() {
    std::string out = setting_table::help_line("PC_SETTINGS", "the settings file");
    for (const Row& r : kRows) {
        // A family gets one help line: "PC_DRIVE_A .. PC_DRIVE_Z" for the drives, "PC_COM1 ..
        // PC_COM4" for the far ends, and "PC_COMn_UART" with a literal n for the other port rows.
        std::string label = name_of(r, 0);
        if (r.family == Family::port && !r.name.empty())
            label = std::string(kPortPrefix) + "n" + std::string(r.name);
        else if (count(r) > 1)
            label += " .. " + name_of(r, count(r) - 1);
        std::string text(r.help);
        // Only the first "{}" is filled in: for PC_MEMORY the text becomes "far heap in KiB, 64 to
        // 640".
        if (size_t at = text.find("{}"); at != std::string::npos && r.accepts)
            text.replace(at, 2, r.accepts(r));
        out += setting_table::help_line(label, text);
    }
    return out;
}

// On false, out may hold part of the settings and must not be used.
bool Settings::load(Settings& out, std::string& error) {
    out = Settings{};
    const char* named = std::getenv("PC_SETTINGS");
    if (named && *named) {
        // A file named in the environment has to be readable, while a pc.conf in the current
        // directory is used only if it is there.
        out.file = named;
    } else {
        std::error_code ec;
        if (fs::is_regular_file("pc.conf", ec)) out.file = "pc.conf";
    }
    if (!out.file.empty()) {
        if (!load_file(out, out.file, error)) return false;
        // Made absolute only after loading, so messages about the file show its name as the user
        // gave it.
        out.file = absolute(out.file);
    }
    for (const Row& r : kRows) {
        for (size_t i = 0; i < count(r); ++i) {
            std::string name = name_of(r, i);
            const char* v = std::getenv(name.c_str());
            // An unset variable and an empty one differ: unset leaves the file's value for any
            // row, empty can clear it.
            if (!v) continue;
            std::string value = v;
            // An empty choice or number in the environment leaves the file's value.
            if (value.empty() && !r.empty_clears) continue;
            if (!r.apply(out, Target{r, i, name}, value, error)) return false;
        }
    }
    // Two UARTs cannot answer at the same ports.
    for (size_t a = 0; a < 4; ++a) {
        for (size_t b = a + 1; b < 4; ++b) {
            // Checked after both sources have been read, since either may move a base and two
            // ports may trade places on the way. Moving COM1 to 2F8 while COM2 is still there
            // gives "PC_COM2_BASE: 2F8 is also the base of COM1".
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

// Writes every setting, defaults and empty values included, over what the environment held. A
// started program reads the settings file again, and only a variable that is present can override
// a line there: a drive cleared here is exported as empty, which clears it there too.
void Settings::export_to_environment() const {
    for (const Row& r : kRows) {
        for (size_t i = 0; i < count(r); ++i)
            setenv(name_of(r, i).c_str(), r.show(*this, i).c_str(), 1);
    }
    if (!file.empty()) setenv("PC_SETTINGS", file.c_str(), 1);
}

}  // namespace pc
