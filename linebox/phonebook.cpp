/*
 * Translates what a user dials into an address to connect to. load() reads a text file and parse()
 * turns its usable lines into entries holding a digits-only number and a target; find() reduces a
 * dialled number the same way, so punctuation does not affect a match. parse_dial_string() works
 * without the book: it splits a dial command into either a direct address or candidate numbers,
 * which the caller then looks up in order.
 */
#include "linebox/phonebook.h"

#include <fstream>
#include <sstream>

#include "host/net.h"

namespace linebox {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && is_space(s[a])) ++a;
    while (b > a && is_space(s[b - 1])) --b;
    return s.substr(a, b - a);
}

std::string without_spaces(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (!is_space(c)) out.push_back(c);
    }
    return out;
}

}  // namespace

// Keeps digits, '*' and '#', so "555-1234" and "(555) 1234" both become "5551234".
std::string dial_digits(const std::string& text) {
    std::string out;
    for (char c : text) {
        if ((c >= '0' && c <= '9') || c == '*' || c == '#') out.push_back(c);
    }
    return out;
}

bool Phonebook::load(const std::string& path, std::string& error) {
    // Cleared before the file is opened: after a failed load the book is empty and does not keep
    // its old entries.
    entries_.clear();
    skipped_ = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "no phone book at " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const size_t slash = path.find_last_of('/');
    parse(text.str(), slash == std::string::npos ? std::string() : path.substr(0, slash));
    return true;
}

namespace {

constexpr std::string_view kTlsScheme = "tls://";

// The words after NUMBER: a HOST:PORT alone, or a TLS address and at most one
// of ca=FILE and pin=FILE. False when they make no entry.
bool parse_target(std::istringstream& words, const std::string& base_dir, CallTarget& out) {
    std::string first;
    words >> first;
    // rfind() limited to position 0 tests for a prefix without searching the rest of the word.
    out.tls = first.rfind(kTlsScheme, 0) == 0;
    out.address = out.tls ? first.substr(kTlsScheme.size()) : first;
    std::string host;
    uint16_t port = 0;
    if (!net::split_host_port(out.address, host, port)) return false;
    std::string option;
    if (!(words >> option)) return true;
    // Options belong to TLS entries only; a plain address followed by another word makes the line
    // unusable.
    if (!out.tls) return false;
    const size_t eq = option.find('=');
    std::string name = option.substr(0, eq == std::string::npos ? option.size() : eq);
    std::string file = eq == std::string::npos ? std::string() : option.substr(eq + 1);
    if (file.empty() || (name != "ca" && name != "pin")) return false;
    // A relative file name is taken from the phone book's directory, so it does not depend on
    // where the program was started.
    if (file[0] != '/' && !base_dir.empty()) file = base_dir + "/" + file;
    (name == "ca" ? out.ca_file : out.pin_file) = file;
    std::string extra;
    return !(words >> extra);
}

}  // namespace

void Phonebook::parse(const std::string& text, const std::string& base_dir) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // A '#' that starts a word starts a comment; inside a number it is a digit.
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '#' && (i == 0 || is_space(line[i - 1]))) {
                line.resize(i);
                break;
            }
        }
        // Also removes the carriage return that getline() leaves on lines ending in CR LF.
        line = trim(line);
        if (line.empty()) continue;
        std::istringstream words(line);
        std::string number;
        words >> number;
        CallTarget target;
        if (dial_digits(number).empty() || !parse_target(words, base_dir, target)) {
            // A bad line is counted and passed over, so one mistake does not cost the other
            // entries.
            ++skipped_;
            continue;
        }
        entries_.push_back({dial_digits(number), target});
    }
}

CallTarget Phonebook::find(const std::string& dialled) const {
    std::string digits = dial_digits(dialled);
    if (digits.empty()) return {};
    // Entries are searched in file order, so the first of two with the same number wins.
    for (const Entry& e : entries_) {
        if (e.number == digits) return e.target;
    }
    return {};
}

DialRequest parse_dial_string(const std::string& dial) {
    DialRequest req;
    std::string rest = trim(dial);
    if (!rest.empty() && rest.back() == ';') {
        req.stay_in_command_mode = true;
        rest.pop_back();
        rest = trim(rest);
    }
    // One dialling method letter may lead; after it the number begins.
    if (!rest.empty() && (rest[0] == 'T' || rest[0] == 't' || rest[0] == 'P' || rest[0] == 'p')) {
        rest = trim(rest.substr(1));
    }
    // A colon marks an address. What precedes the last comma is dropped as a dialling prefix:
    // "9,host:23" gives "host:23". If the address does not parse, the request carries neither
    // address nor numbers.
    if (rest.find(':') != std::string::npos) {
        size_t comma = rest.rfind(',');
        std::string addr =
            without_spaces(comma == std::string::npos ? rest : rest.substr(comma + 1));
        std::string host;
        uint16_t port = 0;
        if (net::split_host_port(addr, host, port)) req.address = addr;
        return req;
    }
    std::string whole = dial_digits(rest);
    if (!whole.empty()) req.numbers.push_back(whole);
    // The part after the last pause or wait is a second candidate, for a book that lists the
    // number without its prefix: "9,5551234" yields "95551234", then "5551234". An identical tail
    // is not added twice.
    size_t cut = rest.find_last_of(",Ww");
    if (cut != std::string::npos) {
        std::string tail = dial_digits(rest.substr(cut + 1));
        if (!tail.empty() && tail != whole) req.numbers.push_back(tail);
    }
    return req;
}

}  // namespace linebox
