/*
 * Remembers each session's serial port settings and, when an arena is started, turns its members
 * into one relay game and sends each of them the game's command lines filled in for its own PC. A
 * session must have sent its identification before any arena it sits in can start. A start runs
 * its checks first, then forms the game, builds all the orders, and sends them last, so a refusal
 * reaches only the session that asked. The installer connects this to the server's frames and can
 * also group players automatically.
 */
#include "server/launch.h"

#include <cstring>
#include <memory>

#include "server/log.h"
#include "server/payload.h"
#include "server/refusals.h"
#include "server/server.h"

namespace server {

namespace {

// Refusals, in the client's code page (CP437).
constexpr std::string_view kAlone = "Vous ne pouvez pas jouer tout seul !";
constexpr std::string_view kNoLines = "Ce jeu ne peut pas encore \x88tre lanc\x82 sur le serveur";
constexpr std::string_view kNotIdentified = "Un joueur de l'ar\x8Ane n'est pas encore identifi\x82";
// The literal is split because a hex escape takes every hex digit after it: joined, \x82 and the e
// would read as one escape.
constexpr std::string_view kNoGame =
    "La partie ne peut pas \x88tre form\x82"
    "e";

// Speed word, port byte, irq byte and base word: 2 + 1 + 1 + 2 bytes.
constexpr size_t kIdentificationHead = 6;

// Reads the name up to its NUL, or to the end of the field if there is none.
std::string pseudo_of(const std::vector<uint8_t>& record) {
    const auto* p = reinterpret_cast<const char*>(record.data());
    return std::string(p, strnlen(p, PSEUDO_FIELD));
}
// The largest payload the 16-bit length of a link frame can describe.
constexpr size_t kOrderMax = 0xFFFF;

}  // namespace

Launcher::Launcher(Send send, FormGame form, Relay& relay, const Lobby& lobby,
                   const LaunchTable& table, Note note)
    : send_(std::move(send)),
      form_(std::move(form)),
      relay_(relay),
      lobby_(lobby),
      table_(table),
      note_(std::move(note)) {}

// A payload under six bytes is dropped whole, so the session stays unidentified, or keeps its
// earlier settings. Bytes past the sixth are ignored. The slot's station, marker, players and name
// keep their defaults until start() fills them in.
void Launcher::identification(SessionId s, std::span<const uint8_t> payload) {
    if (payload.size() < kIdentificationHead) return;
    LaunchSlot slot;
    slot.speed = word_at(payload, 0);
    slot.port = payload[2];
    slot.irq = payload[3];
    slot.base = word_at(payload, 4);
    ports_[s] = slot;
}

void Launcher::refuse(SessionId s, std::string_view text) {
    send_(s, CMD_MESSAGE, text_payload(text));
}

// The payload is the game id, the number of lines, then each filled line: game 5 with two lines
// begins 05 02. The count fits its byte because the table refuses more than 255 lines for a game.
std::vector<uint8_t> Launcher::order(uint8_t game, const std::vector<std::string>& lines,
                                     const LaunchSlot& slot) const {
    std::vector<uint8_t> p{game, static_cast<uint8_t>(lines.size())};
    for (const std::string& line : lines) {
        put_text(p, fill_launch_line(line, slot));
    }
    return p;
}

// Refusals go to s alone. An empty payload is the one failure that gets no message.
bool Launcher::start(SessionId s, std::span<const uint8_t> payload) {
    if (payload.empty()) return false;
    const uint8_t id = payload[0];
    uint8_t game = 0;
    std::vector<SessionId> members;
    if (!lobby_.arena_members(id, game, members)) {
        refuse(s, kArenaGone);
        return false;
    }
    // The master is the first member: the lobby puts the creator first, and when the creator
    // leaves, the next member moves up. front() needs no empty check because the lobby removes an
    // arena along with its last member.
    if (members.front() != s) {
        const std::vector<uint8_t> r = lobby_.player_record(members.front());
        refuse(s, "Seul " + pseudo_of(r) + " peut d\x82marrer ce jeu");
        return false;
    }
    if (members.size() < 2) {
        refuse(s, kAlone);
        return false;
    }
    const std::vector<std::string>* lines = table_.lines(game);
    if (!lines) {
        refuse(s, kNoLines);
        return false;
    }
    // Tested for every member before the relay is touched, so a refusal here leaves earlier games
    // as they were.
    for (SessionId m : members) {
        if (!ports_.contains(m)) {
            refuse(s, kNotIdentified);
            return false;
        }
    }
    // Players back from an earlier game are still its stations.
    for (SessionId m : members) relay_.leave(m);
    const uint32_t formed = form_(members);
    const std::vector<Station>* stations = formed ? relay_.stations(formed) : nullptr;
    // Each member needs a station, or some would be left without an order.
    if (!stations || stations->size() != members.size()) {
        refuse(s, kNoGame);
        return false;
    }
    std::vector<std::vector<uint8_t>> orders;
    for (const Station& st : *stations) {
        // A copy, so the stored settings stay free of this game's station, marker and name.
        LaunchSlot slot = ports_[st.session];
        slot.station = st.number;
        slot.marker = st.marker;
        slot.players = static_cast<uint8_t>(members.size());
        slot.name = pseudo_of(lobby_.player_record(st.session));
        orders.push_back(order(game, *lines, slot));
        // One order that is too long cancels the whole game before anything has been sent.
        if (orders.back().size() > kOrderMax) {
            relay_.end_game(formed);
            refuse(s, kNoGame);
            return false;
        }
    }
    // Sending waits for a second pass, so no client launches a game that a later member's order
    // would have cancelled.
    for (size_t i = 0; i < stations->size(); ++i) {
        const Station& st = (*stations)[i];
        note_("conn=" + std::to_string(st.session) + " launch arena " + std::to_string(id) +
              " game " + std::to_string(game) + " station " + std::to_string(st.number) +
              " lines " + std::to_string(lines->size()));
        send_(st.session, CMD_LAUNCH, orders[i]);
    }
    return true;
}

// The handlers keep references, so the server, lobby and launcher must outlive them. An auto_arena
// of 0 or 1 turns the grouping off. The waiting list is shared by the identification and leave
// handlers.
void install_launch(Server& srv, Lobby& lobby, Launcher& launcher, uint32_t auto_arena) {
    auto waiting = std::make_shared<std::vector<SessionId>>();
    srv.frames().set(FRAME_IDENTIFICATION, [&srv, &lobby, &launcher, auto_arena, waiting](
                                               Session& s, std::span<const uint8_t> payload) {
        srv.log().event("conn=%u identification len=%zu", s.id(), payload.size());
        // Read before the settings are stored: a client that identifies itself again must not be
        // queued twice.
        const bool first_time = !launcher.identified(s.id());
        launcher.identification(s.id(), payload);
        if (auto_arena < 2 || !first_time || !launcher.identified(s.id())) return;
        waiting->push_back(s.id());
        if (waiting->size() < auto_arena) return;
        const std::vector<SessionId> players = std::move(*waiting);
        waiting->clear();
        const std::vector<uint8_t> master = lobby.player_record(players.front());
        // Byte 20 of a player record is the first game of the list, and the final 0 makes the
        // arena open to all. A player without games gives game 0, which the lobby refuses.
        const uint8_t create[3] = {master[20], static_cast<uint8_t>(players.size()), 0};
        lobby.frame(players.front(), FRAME_CREATE_ARENA, create);
        // This is 0 if the arena was refused; no arena has that id, so the entries below do
        // nothing and start() refuses.
        const uint8_t id[1] = {lobby.arena_of(players.front())};
        for (size_t i = 1; i < players.size(); ++i) lobby.frame(players[i], FRAME_ENTER_ARENA, id);
        launcher.start(players.front(), id);
    });
    srv.frames().set(FRAME_START_ARENA,
                     [&srv, &launcher](Session& s, std::span<const uint8_t> payload) {
                         srv.log().event("conn=%u start arena len=%zu", s.id(), payload.size());
                         launcher.start(s.id(), payload);
                     });
    // Leaving also gives up the place in the queue, so a group is never formed with a session that
    // has gone.
    srv.add_leave_handler([&launcher, waiting](Session& s) {
        launcher.leave(s.id());
        std::erase(*waiting, s.id());
    });
}

}  // namespace server
