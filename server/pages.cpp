/*
 * Reads a text description of videotex pages, turns pages into terminal bytes, and moves each
 * session from page to page. Pages::parse builds and checks the whole list, which find and render
 * then use. install_pages hooks this into the server: a login shows the first page, and a text
 * frame is either a function key or the name of a page to show. The handlers share one map from
 * session to current page name, which decides what a key means.
 */
#include "server/pages.h"

#include <memory>
#include <sstream>

#include "server/builtin_files.h"
#include "server/link_frame.h"
#include "server/log.h"
#include "server/server.h"
#include "server/session.h"
#include "server/text_file.h"

namespace server {

namespace {

// Accented letters as the videotex terminal takes them: SS2, accent, letter.
std::string to_videotex(std::string_view utf8) {
    struct Accent {
        const char* utf8;
        const char* seq;
    };
    static const Accent kAccents[] = {
        {"é",
         "\x19\x42"
         "e"},
        {"è",
         "\x19\x41"
         "e"},
        {"ê",
         "\x19\x43"
         "e"},
        {"ë",
         "\x19\x48"
         "e"},
        {"à",
         "\x19\x41"
         "a"},
        {"â",
         "\x19\x43"
         "a"},
        {"î",
         "\x19\x43"
         "i"},
        {"ï",
         "\x19\x48"
         "i"},
        {"ô",
         "\x19\x43"
         "o"},
        {"ù",
         "\x19\x41"
         "u"},
        {"û",
         "\x19\x43"
         "u"},
        {"ç",
         "\x19\x4B"
         "c"},
    };
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        bool done = false;
        for (const Accent& a : kAccents) {
            std::string_view u(a.utf8);
            // Compares whole UTF-8 sequences, so i moves past both bytes of an accented letter at
            // once.
            if (utf8.substr(i, u.size()) == u) {
                out += a.seq;
                i += u.size();
                done = true;
                break;
            }
        }
        if (done) continue;
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Other characters outside ASCII have no videotex form.
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
        ++i;
        // Skips the continuation bytes, so that one unknown character gives one '?'. A three-byte
        // sign such as the euro writes '?' for its first byte and passes over the other two.
        while (c >= 0x80 && i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
            ++i;
    }
    return out;
}

// Label and action of a button go into an in-band line: printable ASCII only,
// no ':' in the label and no CR anywhere.
std::string line_safe(std::string_view s, bool label) {
    std::string out;
    for (char c : s) {
        // A byte from 80h up fails one of the two range tests whether char is signed or not, so
        // accented letters are dropped here, not converted as in to_videotex.
        if (c < 0x20 || c >= 0x7F || (label && c == ':')) continue;
        out += c;
    }
    return out;
}

// A row or column as one printable character: 1 gives 'A', 23 gives 'W' and 36 gives 'd'.
char code(int v) {
    return static_cast<char>(0x40 + v);
}

// Takes the payload up to its first zero byte, or all of it when there is none.
std::string frame_text(std::span<const uint8_t> payload) {
    std::string t;
    for (uint8_t b : payload) {
        if (b == 0) break;
        t.push_back(static_cast<char>(b));
    }
    return t;
}

// The whole word must be a number within lo and hi. "12x" stops after two of its three characters
// and is refused; an empty word or one too large for an int throws, which counts as a refusal. out
// changes only on success.
bool number(const std::string& w, int lo, int hi, int& out) {
    try {
        size_t used = 0;
        int v = std::stoi(w, &used);
        if (used != w.size() || v < lo || v > hi) return false;
        out = v;
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

// An unknown letter gives an empty name, which the key handler logs as "?".
std::string_view function_key_name(char letter) {
    switch (letter) {
        case 'A':
            return "ENVOI";
        case 'B':
            return "RETOUR";
        case 'C':
            return "REPETITION";
        case 'D':
            return "GUIDE";
        case 'E':
            return "ANNULATION";
        case 'F':
            return "SOMMAIRE";
        case 'H':
            return "SUITE";
        default:
            return "";
    }
}

bool Pages::load(const std::string& path, std::string& error) {
    if (path.empty()) return parse(builtin_pages_text(), error);
    return load_text_file(
        path, "pages", [this](std::string_view text, std::string& e) { return parse(text, e); },
        error);
}

// Works on a local list and replaces pages_ only at the very end, so a text with an error leaves
// the earlier pages in place.
bool Pages::parse(std::string_view text, std::string& error) {
    std::vector<Page> pages;
    std::istringstream in{std::string(text)};
    std::string line;
    int n = 0;
    // Reads n by reference, so the message names the line being parsed; blank lines and comments
    // count too.
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(n) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line[start] == '#') continue;
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "page") {
            Page p;
            words >> p.name;
            if (p.name.empty()) return fail("page without a name");
            pages.push_back(p);
            continue;
        }
        if (pages.empty()) return fail("'" + kind + "' before the first page");
        Page& p = pages.back();
        if (kind == "key") {
            std::string key, target;
            words >> key >> target;
            if (key.empty() || target.empty()) return fail("key needs a key name and a page");
            // A key given twice on a page keeps the later target.
            p.keys[key] = target;
            continue;
        }
        std::string row, col;
        words >> row >> col;
        int r = 0, c = 0;
        if (!number(row, 1, 23, r) || !number(col, 1, 36, c)) return fail("bad row or column");
        std::string rest;
        std::getline(words, rest);
        // Only the one separating space is removed. With three spaces after the column, the text
        // keeps two, so it can be indented.
        if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
        if (kind == "text") {
            p.texts.push_back({r, c, rest});
        } else if (kind == "button") {
            // The first colon divides, so "OK:go:1" is label "OK" with action "go:1". An empty
            // action is refused.
            size_t colon = rest.find(':');
            if (colon == std::string::npos || colon + 1 == rest.size())
                return fail("button needs LABEL:ACTION");
            p.buttons.push_back({r, c, rest.substr(0, colon), rest.substr(colon + 1)});
        } else {
            return fail("unknown '" + kind + "'");
        }
    }
    if (pages.empty()) {
        error = "no page";
        return false;
    }
    // Done after the last line, because a key may lead to a page further down. The key handler
    // relies on this check: it uses the page it finds for a target without a null test.
    for (const Page& p : pages) {
        for (const auto& [key, target] : p.keys) {
            bool found = false;
            for (const Page& q : pages) found = found || q.name == target;
            if (!found) {
                error = "page " + p.name + ": key " + key + " leads to no page " + target;
                return false;
            }
        }
    }
    pages_ = std::move(pages);
    return true;
}

// Of two pages with the same name, the earlier one is found.
const Page* Pages::find(std::string_view name) const {
    for (const Page& p : pages_)
        if (p.name == name) return &p;
    return nullptr;
}

std::string Pages::render(const Page& p) {
    std::string out = "\x0C";
    for (const Page::Text& t : p.texts) {
        // Each position is 1Fh, row, column: row 5, column 3 is sent as 1F 45 43.
        out += '\x1F';
        out += code(t.row);
        out += code(t.col);
        out += to_videotex(t.text);
    }
    for (const Page::Button& b : p.buttons) {
        // A button at row 20, column 5 with OK:menu follows this prefix as 54 45, then OK:menu and
        // a CR. line_safe keeps a stray CR or colon from ending or dividing the line early.
        out += "\x1F\x40H\n\x1F";
        out += code(b.row);
        out += code(b.col);
        out += line_safe(b.label, true) + ":" + line_safe(b.action, false) + "\r";
    }
    // The cursor rests out of the way.
    out += "\x1F";
    out += code(23);
    out += code(1);
    return out;
}

// The handlers keep references to srv and pages, so both must live as long as calls are served.
void install_pages(Server& srv, const Pages& pages, std::string startup_notice) {
    // Held by shared_ptr because show is copied into several handlers, and every copy must see the
    // same map.
    auto current = std::make_shared<std::map<SessionId, std::string>>();
    auto show = [&srv, &pages, current](Session& s, const Page& p) {
        (*current)[s.id()] = p.name;
        std::string bytes = Pages::render(p);
        srv.send_bytes(s, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    };
    srv.add_login_handler([&pages, show](Session& s) {
        if (const Page* p = pages.first()) show(s, *p);
    });
    srv.frames().set(
        TEXT_FRAME, [&srv, &pages, show, current](Session& s, std::span<const uint8_t> payload) {
            std::string text = frame_text(payload);
            // A session with no entry yet gets an empty name here. No page has one, since parse
            // refuses it, so the first page is used.
            const Page* here = pages.find((*current)[s.id()]);
            if (!here) here = pages.first();
            if (text.size() == 2 && text[0] == '\x13') {
                std::string key(function_key_name(text[1]));
                srv.log().event("conn=%u key %s", s.id(), key.empty() ? "?" : key.c_str());
                // here is null only when there are no pages; the placeholder iterator is then
                // never compared, as each use tests here first.
                auto it = here ? here->keys.find(key) : decltype(here->keys.end()){};
                // The page's own keys come first, so a page can give REPETITION or SOMMAIRE
                // another target than the defaults below.
                if (here && it != here->keys.end()) {
                    show(s, *pages.find(it->second));
                } else if (here && key == "REPETITION") {
                    show(s, *here);
                } else if (key == "SOMMAIRE" && pages.first()) {
                    show(s, *pages.first());
                }
                return;
            }
            if (!text.empty() && text.back() == '\n') text.pop_back();
            srv.log().event("conn=%u action \"%s\"", s.id(), log_escape(text).c_str());
            // The text is looked up as a page name; one that matches no page is only logged.
            if (const Page* p = pages.find(text)) show(s, *p);
        });
    srv.set_server_station_handler(
        [&srv, notice = std::move(startup_notice)](Session& s, std::span<const uint8_t> payload) {
            std::string_view got(reinterpret_cast<const char*>(payload.data()), payload.size());
            if (got == notice) {
                srv.log().event("conn=%u startup notice", s.id());
            } else if (got == "ACKEXEC") {
                srv.log().event("conn=%u opx to server ACKEXEC", s.id());
            } else {
                srv.log().event("conn=%u opx to server len=%zu", s.id(), payload.size());
            }
        });
}

}  // namespace server
