/*
 * Checks what one lobby player asks of another and turns it into dialogs, messages and text pages.
 * Client frames and text commands come in through handlers registered at the end. An invitation is
 * checked against the lobby, then kept in a pending list under a number that its dialog carries
 * and the answer brings back. The entry is removed before the answer is acted on; withdrawing or
 * leaving removes entries too. Players and arenas stay in the lobby and are looked up again when
 * an answer comes, so an invitation holds ids and not pointers.
 */
#include "server/lobby_actions.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "server/link_frame.h"
#include "server/pages.h"
#include "server/payload.h"
#include "server/refusals.h"
#include "server/server.h"
#include "server/session.h"

namespace server {

namespace {

// Texts in the client's code page (CP437).
constexpr std::string_view kGone = "Ce joueur n'est plus connect\x82";
constexpr std::string_view kNotInArena = "Vous n'\x88tes pas dans cette ar\x8Ane";
constexpr std::string_view kAlreadyIn = "Ce connect\x82 est d\x82j\x85 dans cette ar\x8Ane !";
constexpr std::string_view kNotOwned = "Ce jeu n'est pas dans vos deux listes";
constexpr std::string_view kSelf = "Vous ne pouvez pas vous inviter !";
constexpr std::string_view kReply = "R\x82pondre";
constexpr std::string_view kOk = "   OK  ";
constexpr std::string_view kAccept = " Accepter";
constexpr std::string_view kRefuse = " Refuser ";

// Counts the lines of the body only; the heading with the sender's name comes on top, so a message
// dialog has at most 21 lines.
constexpr size_t kMessageLinesMax = 20;
constexpr size_t kBoxLineMax = 40;
constexpr size_t kPageColumns = 36;
constexpr size_t kCardLines = 8;
constexpr uint8_t kButtonClosed = 0xFF;
constexpr std::string_view kUser = "*USER";
constexpr std::string_view kArenaCommand = "*FOR";

// A line a peer wrote, fit for a box: no control character, not too long.
std::string box_line(std::string_view text, size_t most) {
    std::string out;
    // The cast matters where char is signed: an accent such as \x82 would be negative, hence below
    // 0x20, and would be blanked.
    for (char c : text.substr(0, most)) out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    return out;
}

// Long lines are cut, not wrapped, and lines past the limit are dropped. Blank lines inside the
// text stay but those at its end go: "a\n\nb\n\n" gives "a", "" and "b".
std::vector<std::string> split_lines(std::string_view text, size_t most) {
    std::vector<std::string> lines;
    while (!text.empty() && lines.size() < most) {
        const size_t end = text.find('\n');
        lines.push_back(box_line(text.substr(0, end), kBoxLineMax));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos)
        lines.pop_back();
    return lines;
}

// The F1h dialog: reference, answer type, text lines, buttons; no values.
std::vector<uint8_t> dialog(uint16_t reference, uint8_t answer,
                            const std::vector<std::string>& lines,
                            const std::vector<std::string_view>& buttons) {
    // The first two bytes are placeholders until the reference is written over them. The two
    // counts must match the texts appended below, lines before buttons, and each has to fit in a
    // byte.
    std::vector<uint8_t> p{0,
                           0,
                           answer,
                           static_cast<uint8_t>(lines.size()),
                           0,
                           0,
                           static_cast<uint8_t>(buttons.size())};
    le::put16(p.data(), reference);
    for (const std::string& l : lines) put_text(p, l);
    for (std::string_view b : buttons) put_text(p, b);
    return p;
}

// A CP437 text as the pages take it (UTF-8): the accents the videotex
// terminal can show, '?' for the other characters outside ASCII.
std::string page_text(std::string_view cp437) {
    struct Accent {
        unsigned char code;
        const char* utf8;
    };
    static const Accent kAccents[] = {{0x82, "é"}, {0x8A, "è"}, {0x88, "ê"}, {0x89, "ë"},
                                      {0x85, "à"}, {0x83, "â"}, {0x8C, "î"}, {0x8B, "ï"},
                                      {0x93, "ô"}, {0x97, "ù"}, {0x96, "û"}, {0x87, "ç"}};
    std::string out;
    // The cut comes before the conversion, while one character is still one byte. Afterwards an
    // accent takes two bytes, so a cut could split it and would no longer count columns.
    for (char ch : cp437.substr(0, kPageColumns)) {
        const auto c = static_cast<unsigned char>(ch);
        // Control characters and 0x7F also fall through to the table and come out as '?'.
        if (c >= 0x20 && c < 0x7F) {
            out += ch;
            continue;
        }
        const char* accent = "?";
        for (const Accent& a : kAccents)
            if (a.code == c) accent = a.utf8;
        out += accent;
    }
    return out;
}

// The number after a command's name, up to a line feed; false when it is not one.
bool command_number(std::string_view text, std::string_view name, unsigned most, unsigned& out) {
    if (!text.starts_with(name)) return false;
    text.remove_prefix(name.size());
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.empty()) return false;
    // The whole rest must be digits: "*USER12x" stops before the x and is refused, as is a sign or
    // a space. A number above the limit is refused after it was stored in out, so out counts only
    // when the result is true.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size() && out <= most;
}

}  // namespace

void LobbyActions::send(SessionId s, uint8_t type, std::span<const uint8_t> payload) {
    send_(s, type, payload);
}

void LobbyActions::tell(SessionId s, std::string_view cp437) {
    std::vector<uint8_t> p;
    put_text(p, cp437);
    send(s, CMD_MESSAGE, p);
}

// At most 15 bytes, one less than the field. A session outside the lobby gives an empty name, so
// texts can be built without a test.
std::string LobbyActions::pseudo(SessionId s) const {
    const Lobby::Player* p = lobby_.player(s);
    return p ? p->pseudo.substr(0, PSEUDO_FIELD - 1) : std::string();
}

std::string LobbyActions::long_name(uint8_t game) const {
    const std::vector<uint8_t>* row = lobby_.game_row(game);
    // The name lies in bytes 21 to 50 of the row, so this length check keeps the read inside it.
    // The name may fill all 30 bytes without a terminator.
    if (!row || row->size() < 52) return "?";
    const auto* name = reinterpret_cast<const char*>(row->data() + 21);
    return std::string(name, strnlen(name, 30));
}

// After 65535 the counter wraps to 0, which the loop steps over, so the next number is 1 and 0 is
// never given out.
uint16_t LobbyActions::next_number() {
    do {
        last_number_ = static_cast<uint16_t>(last_number_ + 1);
    } while (last_number_ == 0);
    return last_number_;
}

// True means only that the type belongs here, even if the payload was too short or the request was
// refused. The first test also guarantees the handlers a player record for s, which they use
// without testing it.
bool LobbyActions::frame(SessionId s, uint8_t type, std::span<const uint8_t> payload) {
    if (!lobby_.player(s)) return false;
    switch (type) {
        case FRAME_PRIVATE_MESSAGE:
            private_message(s, payload);
            return true;
        case FRAME_INVITATION:
            invitation(s, payload);
            return true;
        case FRAME_DIALOG_ANSWER:
            answer(s, payload);
            return true;
        case FRAME_WITHDRAW:
            withdraw(s);
            return true;
        default:
            return false;
    }
}

// The sender is the session's own player, whatever id the frame claims.
void LobbyActions::private_message(SessionId s, std::span<const uint8_t> payload) {
    if (payload.size() < 4) return;
    const SessionId to = lobby_.session_by_id(word_at(payload, 2));
    if (to == 0) {
        tell(s, kGone);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(payload.data() + 4);
    // The text ends at the first zero byte or at the end of the payload, so the client need not
    // terminate it.
    const std::string_view body(text, strnlen(text, payload.size() - 4));
    std::vector<std::string> lines{"Message de " + pseudo(s)};
    for (std::string& l : split_lines(body, kMessageLinesMax)) lines.push_back(std::move(l));
    // The reference is the sender's player id here, not an invitation number. Nothing is kept
    // pending for a message, and answer() ignores this answer type.
    send(to, CMD_DIALOG, dialog(lobby_.player(s)->id, ANSWER_PRIVATE, lines, {kReply, kOk}));
}

// True means the inviter has been told why and the caller must stop. The invitee is tested first
// because the later checks read its record.
bool LobbyActions::invitation_refused(SessionId s, SessionId invitee, uint8_t game, uint8_t arena) {
    const Lobby::Player* me = lobby_.player(s);
    const Lobby::Player* other = lobby_.player(invitee);
    auto owns = [](const Lobby::Player* p, uint8_t g) {
        return std::find(p->games.begin(), p->games.end(), g) != p->games.end();
    };
    if (!other) {
        tell(s, kGone);
        return true;
    }
    if (invitee == s) {
        tell(s, kSelf);
        return true;
    }
    // Without an arena this is a direct invitation: both players need the game in their lists, and
    // game 0 counts as not owned.
    if (arena == 0) {
        if (game != 0 && owns(me, game) && owns(other, game)) return false;
        tell(s, kNotOwned);
        return true;
    }
    const Lobby::Arena* a = lobby_.arena(arena);
    if (!a) {
        tell(s, kArenaGone);
        return true;
    }
    // The order decides which reason is given: an invitee already inside a full arena is reported
    // as inside, not as lacking a seat. The inviter need only be a member, not the master. No seat
    // is reserved, so several players may be invited to one free seat and accept() has to cope.
    const auto& m = a->members;
    if (std::find(m.begin(), m.end(), s) == m.end()) {
        tell(s, kNotInArena);
    } else if (std::find(m.begin(), m.end(), invitee) != m.end()) {
        tell(s, kAlreadyIn);
    } else if (m.size() >= a->max_players) {
        tell(s, kArenaFull);
    } else if (!owns(other, a->game)) {
        tell(s, kNotOwned);
    } else {
        return false;
    }
    return true;
}

void LobbyActions::invitation(SessionId s, std::span<const uint8_t> payload) {
    if (payload.size() < 4) return;
    // An unknown id gives session 0, for which invitation_refused() finds no player, so it needs
    // no test here.
    const SessionId to = lobby_.session_by_id(word_at(payload, 0));
    uint8_t game = payload[2];
    const uint8_t arena = payload[3];
    // An invitation is either to a game or into an arena.
    if (arena != 0) game = 0;
    if (invitation_refused(s, to, game, arena)) return;
    // Asked again: the newer question replaces the older one.
    std::erase_if(pending_, [&](const Invitation& i) { return i.from == s && i.to == to; });
    // The fresh number also cuts off the replaced dialog: an answer that still carries the old
    // number finds no entry.
    Invitation inv{next_number(), s, to, game, arena};
    pending_.push_back(inv);
    std::vector<std::string> lines{pseudo(s) + " vous invite"};
    if (arena == 0) {
        lines.emplace_back("\x85 jouer \x85");
        lines.push_back(long_name(game));
    } else {
        // The pointer needs no test: invitation_refused() has just found this arena with the
        // inviter among its members, and the lobby has not changed since. That also makes
        // members.front() valid.
        const Lobby::Arena* a = lobby_.arena(arena);
        lines.emplace_back("\x85 entrer dans l'ar\x8Ane");
        lines.push_back(long_name(a->game));
        // Names the arena's master, who may be someone other than the inviter.
        lines.push_back("de " + pseudo(a->members.front()) + " \x85 " +
                        std::to_string(a->max_players) + " joueurs");
    }
    send(to, CMD_DIALOG, dialog(inv.number, ANSWER_INVITATION, lines, {kAccept, kRefuse}));
}

void LobbyActions::answer(SessionId s, std::span<const uint8_t> payload) {
    // Bytes 0 and 1 hold the invitation number, byte 2 the answer type and byte 3 the button.
    // Answers to other dialogs end here.
    if (payload.size() < 4 || payload[2] != ANSWER_INVITATION) return;
    const uint16_t number = word_at(payload, 0);
    const uint8_t button = payload[3];
    auto it = std::find_if(pending_.begin(), pending_.end(),
                           [&](const Invitation& i) { return i.number == number && i.to == s; });
    // Only the invitee answers, once; a withdrawn invitation has no answer.
    if (it == pending_.end()) return;
    // Copied because erasing invalidates the iterator. With the entry already gone, a second
    // answer to the same dialog does nothing.
    const Invitation inv = *it;
    pending_.erase(it);
    // Only a direct invitation closes a window at the inviter, and it does so whatever the button,
    // before an arena is opened or a refusal is told.
    if (inv.arena == 0) send(inv.from, CMD_CLOSE_WINDOW);
    // Button 1 accepts. A dialog closed without a choice uses up the invitation too, but sends no
    // refusal text; any other value counts as a refusal.
    if (button == 1) {
        accept(inv);
    } else if (button != kButtonClosed) {
        tell(inv.from, pseudo(s) + " refuse votre invitation");
    }
}

// Accepting a game makes a private arena of the inviter with both in it.
void LobbyActions::accept(const Invitation& inv) {
    uint8_t arena = inv.arena;
    if (arena == 0) {
        const std::vector<uint8_t>* row = lobby_.game_row(inv.game);
        // Byte 83 of the catalogue row gives the number of seats. Without a row that long the
        // arena gets 2, just enough for the inviter and the invitee.
        const uint8_t seats = row && row->size() > 83 ? (*row)[83] : 2;
        arena = lobby_.open_arena(inv.from, inv.game, seats, 1);
        // Nothing is said to the inviter here because open_arena() reports its own refusals.
        if (arena == 0) return;
    }
    // The checks made when inviting may be out of date by now. admit() fails both for a full arena
    // and for a vanished one, so a second lookup picks the right text.
    if (!lobby_.admit(inv.to, arena)) tell(inv.to, lobby_.arena(arena) ? kArenaFull : kArenaGone);
}

// The frame names no invitation, so all direct ones from this player go at once, while those into
// an arena stay open. The send callback runs while the list is being filtered and must not lead
// back to a change of it.
void LobbyActions::withdraw(SessionId s) {
    std::erase_if(pending_, [&](const Invitation& i) {
        if (i.from != s || i.arena != 0) return false;
        send(i.to, CMD_CLOSE_WINDOW);
        return true;
    });
}

// Drops invitations in both directions. Only direct ones close the other side's window, and only a
// waiting inviter is told that the player has gone. Just the session id is used, so this works
// whether or not the lobby still knows the player.
void LobbyActions::leave(SessionId s) {
    std::erase_if(pending_, [&](const Invitation& i) {
        if (i.from == s) {
            if (i.arena == 0) send(i.to, CMD_CLOSE_WINDOW);
            return true;
        }
        if (i.to != s) return false;
        if (i.arena == 0) {
            send(i.from, CMD_CLOSE_WINDOW);
            tell(i.from, kGone);
        }
        return true;
    });
}

// The limits passed to command_number() keep the casts below from losing bits. True means the text
// was a command, even if no such player or arena exists.
bool LobbyActions::text_command(SessionId s, std::string_view text) {
    unsigned n = 0;
    if (command_number(text, kUser, 0xFFFF, n)) {
        player_details(s, static_cast<uint16_t>(n));
        return true;
    }
    if (command_number(text, kArenaCommand, 0xFF, n)) {
        arena_details(s, static_cast<uint8_t>(n));
        return true;
    }
    return false;
}

void LobbyActions::show_page(SessionId s, const std::vector<std::string>& cp437_lines) {
    Page page;
    int row = 1;
    for (const std::string& l : cp437_lines) {
        if (row > 23) break;
        // An empty line puts no text on the page but still uses up a row, which is how the callers
        // space their blocks.
        if (!l.empty()) page.texts.push_back({row, 1, page_text(l)});
        ++row;
    }
    const std::string bytes = Pages::render(page);
    // The span points into a local string, so the callback must copy whatever it needs after it
    // returns.
    bytes_(s, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void LobbyActions::player_details(SessionId s, uint16_t id) {
    const SessionId who = lobby_.session_by_id(id);
    const Lobby::Player* p = lobby_.player(who);
    if (!p) {
        tell(s, kGone);
        return;
    }
    std::vector<std::string> lines{"Fiche de " + pseudo(who), ""};
    if (!p->games.empty()) {
        // The literal is split after \x82 because a hex escape takes in all the hex digits that
        // follow, and the next letter is f. The preferred value is an index into the player's
        // list, not a game number, hence the test for an empty list.
        lines.push_back(
            "Jeu pr\x82"
            "f\x82r\x82: " +
            long_name(p->games[p->preferred]));
    }
    lines.push_back(std::to_string(p->games.size()) + " jeu(x) dans sa liste");
    const Lobby::Arena* a = lobby_.arena(p->arena);
    lines.push_back(a ? "Dans l'ar\x8Ane " + std::to_string(a->id) + ": " + long_name(a->game)
                      : "Dans aucune ar\x8Ane");
    if (!p->card.empty()) {
        lines.emplace_back("");
        lines.emplace_back("Carte de visite:");
        // With a full card of 8 lines the page reaches 15 rows, well within the 23 that
        // show_page() draws.
        for (std::string& l : split_lines(p->card, kCardLines)) lines.push_back(std::move(l));
    }
    show_page(s, lines);
}

void LobbyActions::arena_details(SessionId s, uint8_t id) {
    const Lobby::Arena* a = lobby_.arena(id);
    if (!a) {
        tell(s, kArenaGone);
        return;
    }
    std::vector<std::string> lines{"Ar\x8Ane " + std::to_string(a->id) + ": " + long_name(a->game),
                                   ""};
    // Relies on an arena having at least one member, the first being its master.
    lines.push_back("Ma\x8Ctre: " + pseudo(a->members.front()));
    lines.push_back(a->access == 1 ? "Acc\x8As: priv\x82" : "Acc\x8As: public");
    lines.push_back("Joueurs: " + std::to_string(a->members.size()) + "/" +
                    std::to_string(a->max_players));
    lines.emplace_back("");
    for (SessionId m : a->members) lines.push_back("  " + pseudo(m));
    show_page(s, lines);
}

void install_lobby_actions(Server& srv, LobbyActions& actions) {
    for (uint8_t type :
         {FRAME_PRIVATE_MESSAGE, FRAME_INVITATION, FRAME_DIALOG_ANSWER, FRAME_WITHDRAW}) {
        // The type is captured by value because the loop variable is gone when the handler runs.
        // The actions are captured by reference and must outlive the registered handlers.
        srv.frames().set(type, [&actions, type](Session& s, std::span<const uint8_t> payload) {
            actions.frame(s.id(), type, payload);
        });
    }
    // Fetched before the next statement replaces it; otherwise texts that are no command would
    // have nowhere to go. It may be empty, so it is tested before use.
    FrameDispatch::Handler pages = srv.frames().handler(TEXT_FRAME);
    srv.frames().set(TEXT_FRAME, [&srv, &actions, pages](Session& s,
                                                         std::span<const uint8_t> payload) {
        const auto* text = reinterpret_cast<const char*>(payload.data());
        const std::string_view t(text, strnlen(text, payload.size()));
        if (actions.text_command(s.id(), t)) {
            // Both commands share this format, so the log counts them against one limit per call.
            srv.log().event("conn=%u details %s", s.id(), t.starts_with(kUser) ? "user" : "arena");
            return;
        }
        if (pages) pages(s, payload);
    });
    srv.add_leave_handler([&actions](Session& s) { actions.leave(s.id()); });
}

}  // namespace server
