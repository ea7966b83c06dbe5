/*
 * Works on DOS paths and file names purely as text, with no disk access and no state kept between
 * calls. Paths are taken apart into drive, directory and components; names are matched against
 * wildcard patterns or rewritten through them, and both of those jobs split name from extension
 * the same way first. Case is ignored by folding ASCII letters to upper case. A separate pair of
 * functions packs a list of strings into one string and unpacks it again.
 */
#include "pc/dos_names.h"

namespace pc::dosname {

// Folds ASCII only, whatever the locale, so bytes above 0x7F in a name stay as they are.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// Gives 0 for A, so "c:\X" yields 2, and -1 when the path names no drive. The result can index an
// array of 26 drives only after the -1 is ruled out.
int drive_of(std::string_view path) {
    if (path.size() < 2 || path[1] != ':') return -1;
    char c = upper(path[0]);
    if (c < 'A' || c > 'Z') return -1;
    return c - 'A';
}

std::string_view strip_drive(std::string_view path) {
    return drive_of(path) >= 0 ? path.substr(2) : path;
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// Runs of separators and those at either end produce no empty items: "\A\\B\" gives "A", "B".
// Whether the path began at the root is therefore lost, and a caller that needs it must look at
// the text itself.
std::vector<std::string> split_on(std::string_view text, bool (*is_sep)(char)) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (is_sep(c)) {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

std::vector<std::string> split(std::string_view path) {
    return split_on(path, is_separator);
}

bool valid_component(std::string_view c) {
    if (c.empty()) return false;
    for (char ch : c) {
        // Through a signed char, bytes from 0x80 up would be negative and be refused as control
        // characters.
        auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7F) return false;
        switch (ch) {
            case '*':
            case '?':
            case '"':
            case '<':
            case '>':
            case '|':
            case ':':
            case '\\':
            case '/':
                return false;
            default:
                break;
        }
    }
    return true;
}

bool has_wildcard(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

std::string_view base_name(std::string_view path) {
    path = strip_drive(path);
    size_t i = path.find_last_of("\\/");
    return i == std::string_view::npos ? path : path.substr(i + 1);
}

// Keeps the trailing separator, so a file name can be appended directly: "C:\X\Y" gives "C:\X\",
// and "C:Y" gives "C:". The view points into the caller's text.
std::string_view dir_part(std::string_view path) {
    size_t prefix = drive_of(path) >= 0 ? 2 : 0;
    size_t i = path.find_last_of("\\/");
    if (i == std::string_view::npos || i < prefix) return path.substr(0, prefix);
    return path.substr(0, i + 1);
}

bool has_extension(std::string_view name) {
    name = base_name(name);
    size_t dot = name.rfind('.');
    // A leading dot or a trailing one doesn't count: ".CFG" and "FOO." both have no extension
    // here.
    return dot != std::string_view::npos && dot != 0 && dot + 1 < name.size();
}

namespace {

// Name and extension of a file name; "." and ".." have no extension.
void split_ext(std::string_view s, std::string_view& name, std::string_view& ext) {
    if (s == "." || s == "..") {
        name = s;
        ext = {};
        return;
    }
    // The last dot divides, so "A.B.C" is "A.B" and "C".
    size_t dot = s.rfind('.');
    if (dot == std::string_view::npos) {
        name = s;
        ext = {};
    } else {
        name = s.substr(0, dot);
        ext = s.substr(dot + 1);
    }
}

bool part_match(std::string_view pat, std::string_view part) {
    size_t i = 0;
    for (; i < pat.size(); ++i) {
        // Whatever follows a star in the same part is ignored, so "A*Z" matches like "A*".
        if (pat[i] == '*') return true;
        if (pat[i] == '?') continue;  // also matches past the end of the part
        if (i >= part.size() || upper(pat[i]) != upper(part[i])) return false;
    }
    return i >= part.size();
}

}  // namespace

// Name and extension must each match. "*.*" also takes names without an extension, as a star
// accepts an empty part, while "*" takes only those.
bool wildcard_match(std::string_view pattern, std::string_view name) {
    std::string_view pn, pe, nn, ne;
    split_ext(pattern, pn, pe);
    split_ext(name, nn, ne);
    return part_match(pn, nn) && part_match(pe, ne);
}

namespace {

std::string template_part(std::string_view pat, std::string_view part) {
    std::string out;
    for (size_t i = 0; i < pat.size(); ++i) {
        if (pat[i] == '*') {
            // The star copies from its own position in the name, not from the start: "AB*" on
            // "KORVANE" gives "ABRVANE".
            if (i < part.size()) out.append(part.substr(i));
            break;
        }
        if (pat[i] == '?') {
            if (i < part.size()) out.push_back(part[i]);
        } else {
            out.push_back(pat[i]);
        }
    }
    return out;
}

}  // namespace

// Builds a new name from a pattern and an existing name: "*.BAK" on "korvane.cfg" gives
// "KORVANE.BAK". The dot is added only when the resulting extension isn't empty.
std::string apply_template(std::string_view pattern, std::string_view name) {
    std::string_view pn, pe, nn, ne;
    split_ext(pattern, pn, pe);
    split_ext(name, nn, ne);
    std::string out = template_part(pn, nn);
    std::string ext = template_part(pe, ne);
    if (!ext.empty()) out += "." + ext;
    return upper(out);
}

std::string encode_list(const std::vector<std::string>& items) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t k = 0; k < items.size(); ++k) {
        if (k) out.push_back('\n');
        for (char c : items[k]) {
            auto u = static_cast<unsigned char>(c);
            // The percent sign is escaped too, so that decode_list can tell an escape from plain
            // text: "A%" and "B" become "A%25", a newline, "B". With NUL escaped, the result also
            // fits in a C string.
            if (c == '%' || c == '\n' || u == 0) {
                out.push_back('%');
                out.push_back(kHex[u >> 4]);
                out.push_back(kHex[u & 15]);
            } else {
                out.push_back(c);
            }
        }
    }
    return out;
}

namespace {

// Accepts upper case digits only, which is what encode_list writes.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<std::string> decode_list(std::string_view text) {
    std::vector<std::string> out;
    // Empty text means no items, whereas a lone newline means two empty ones.
    if (text.empty()) return out;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n') {
            out.push_back(std::move(cur));
            // A moved-from string has unspecified contents, so it is cleared before reuse.
            cur.clear();
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            cur.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            // A percent sign without two valid digits after it is kept literally.
            cur.push_back(c);
        }
    }
    out.push_back(std::move(cur));
    return out;
}

}  // namespace pc::dosname
