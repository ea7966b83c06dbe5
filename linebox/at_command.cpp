/*
 * Splits an AT line into commands by walking it once with a single index: take a name, look it up
 * in a constant table, and let the entry's kind decide how much of the line belongs to it. The
 * number reader advances the same index, so each step leaves it on the first unread character.
 * Nothing is executed here, and the first error stops the walk with the earlier commands still in
 * the result.
 */
#include "linebox/at_command.h"

#include <array>
#include <cctype>
#include <string_view>

namespace linebox {

namespace {

enum class Kind {
    number,    // optional decimal argument
    sreg,      // Sn, Sn=v, Sn?
    rest,      // takes the rest of the line (D)
    extended,  // +NAME...: up to ';' or the end
    bare,      // no argument (A/ is handled before the parser)
};

struct Entry {
    std::string_view name;
    Kind kind;
    int max;  // largest argument accepted
};

// What a modem of the time accepts. Settings that mean nothing on a TCP line
// (speaker, compression, error correction, flow control) are taken and ignored.
constexpr std::array kTable{
    Entry{"A", Kind::bare, 0},      Entry{"B", Kind::number, 41},  Entry{"D", Kind::rest, 0},
    Entry{"E", Kind::number, 1},    Entry{"H", Kind::number, 1},   Entry{"I", Kind::number, 9},
    Entry{"L", Kind::number, 3},    Entry{"M", Kind::number, 3},   Entry{"N", Kind::number, 1},
    Entry{"O", Kind::number, 1},    Entry{"P", Kind::bare, 0},     Entry{"Q", Kind::number, 2},
    Entry{"S", Kind::sreg, 255},    Entry{"T", Kind::bare, 0},     Entry{"V", Kind::number, 1},
    Entry{"W", Kind::number, 2},    Entry{"X", Kind::number, 4},   Entry{"Y", Kind::number, 1},
    Entry{"Z", Kind::number, 1},    Entry{"&A", Kind::number, 3},  Entry{"&B", Kind::number, 2},
    Entry{"&C", Kind::number, 1},   Entry{"&D", Kind::number, 3},  Entry{"&F", Kind::number, 1},
    Entry{"&G", Kind::number, 2},   Entry{"&H", Kind::number, 7},  Entry{"&I", Kind::number, 5},
    Entry{"&K", Kind::number, 6},   Entry{"&L", Kind::number, 1},  Entry{"&M", Kind::number, 5},
    Entry{"&N", Kind::number, 99},  Entry{"&P", Kind::number, 3},  Entry{"&Q", Kind::number, 9},
    Entry{"&R", Kind::number, 2},   Entry{"&S", Kind::number, 1},  Entry{"&T", Kind::number, 8},
    Entry{"&U", Kind::number, 99},  Entry{"&V", Kind::number, 1},  Entry{"&W", Kind::number, 1},
    Entry{"&X", Kind::number, 2},   Entry{"&Y", Kind::number, 1},  Entry{"%B", Kind::number, 9},
    Entry{"%C", Kind::number, 3},   Entry{"%E", Kind::number, 3},  Entry{"%L", Kind::number, 0},
    Entry{"%Q", Kind::number, 0},   Entry{"\\A", Kind::number, 3}, Entry{"\\B", Kind::number, 9},
    Entry{"\\C", Kind::number, 2},  Entry{"\\G", Kind::number, 1}, Entry{"\\J", Kind::number, 1},
    Entry{"\\K", Kind::number, 5},  Entry{"\\N", Kind::number, 7}, Entry{"\\Q", Kind::number, 3},
    Entry{"\\T", Kind::number, 90}, Entry{"\\V", Kind::number, 2}, Entry{"\\X", Kind::number, 1},
    Entry{"+", Kind::extended, 0},
};

const Entry* find(std::string_view name) {
    for (const Entry& e : kTable) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

// Reads digits from i and leaves i behind the last one. Having no digits is a success that leaves
// value alone, so a missing argument keeps its -1; a number above 65535 is a failure.
bool read_number(const std::string& s, size_t& i, int& value) {
    size_t start = i;
    long v = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        v = v * 10 + (s[i] - '0');
        // Tested after each digit, so v stays at or below 655359 and a long run of digits cannot
        // overflow.
        if (v > 65535) return false;
        ++i;
    }
    if (i == start) return true;  // no number: value stays as it was
    value = static_cast<int>(v);
    return true;
}

}  // namespace

bool parse_at_line(const std::string& line, std::vector<AtCommand>& out) {
    out.clear();
    size_t i = 0;
    while (i < line.size()) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
        if (c == ' ') {
            ++i;
            continue;
        }
        std::string name(1, c);
        // These prefixes form a name with the next character: "&c1" gives "&C" with value 1. A
        // prefix at the end of the line is an error.
        if (c == '&' || c == '%' || c == '\\') {
            if (i + 1 >= line.size()) return false;
            name.push_back(
                static_cast<char>(std::toupper(static_cast<unsigned char>(line[i + 1]))));
            ++i;
        }
        ++i;
        const Entry* entry = find(name);
        if (!entry) return false;
        AtCommand cmd;
        cmd.name = name;
        switch (entry->kind) {
            case Kind::bare:
                break;
            case Kind::number:
                // Without a number the value is -1, which passes the test against max, so "E"
                // alone is accepted.
                if (!read_number(line, i, cmd.value) || cmd.value > entry->max) return false;
                break;
            case Kind::sreg:
                // "S0=1" gives value 0, op '=' and arg 1; "S7?" gives value 7 and op '?'; "S0="
                // leaves arg at -1.
                if (!read_number(line, i, cmd.value) || cmd.value > entry->max) return false;
                if (i < line.size() && (line[i] == '=' || line[i] == '?')) {
                    cmd.op = line[i++];
                    if (cmd.op == '=' && (!read_number(line, i, cmd.arg) || cmd.arg > 255)) {
                        return false;
                    }
                }
                break;
            case Kind::rest:
                // The dial string keeps its case and spaces and takes everything: in "DT5;H0" the
                // H0 is text, not a command.
                cmd.text = line.substr(i);
                i = line.size();
                break;
            case Kind::extended: {
                size_t end = line.find(';', i);
                if (end == std::string::npos) end = line.size();
                cmd.text = line.substr(i, end - i);
                // Steps over the ';' so that the next command starts behind it: "+A=1;E0" gives
                // "+" with text "A=1", then E with 0.
                i = end < line.size() ? end + 1 : end;
                break;
            }
        }
        out.push_back(std::move(cmd));
    }
    return true;
}

}  // namespace linebox
