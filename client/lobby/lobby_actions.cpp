// The player's actions on a selected player or arena: private messages,
// details, invitations, and creating, entering, leaving and starting arenas.
// Each checks what it can here and sends one frame; the server decides.
#include "client/lobby/lobby_actions.h"

#include <cstdio>
#include <cstring>

#include "client/core/config.h"
#include "client/gui/draw.h"
#include "client/gui/form.h"
#include "client/gui/message_box.h"
#include "client/gui/pick_list.h"
#include "client/lobby/catalogue.h"
#include "client/lobby/frames.h"
#include "client/lobby/lobby_lists.h"
#include "client/lobby/on_line.h"
#include "lib/le.h"
#include "pc/cp437.h"

namespace {

constexpr const char* kOk = "   OK  ";
constexpr const char* kCancel = " Annuler";
constexpr int16_t kMessageLines = 8;
constexpr int16_t kMessageWidth = 36;
constexpr int kPseudoColumns = 15, kShortColumns = 19, kLongColumns = 30;
constexpr int16_t kPickLines = 8;
constexpr int16_t kMaxSeats = 8;
constexpr size_t kTextRoom = 80;

// The games of the player last asked about, the first being its preferred.
uint8_t g_player_games[PLAYER_GAMES_MAX];
// The games both players own, in the order of the personal list.
uint8_t g_invitable[CFG_PERSONAL_MAX];
// Number of valid entries in g_invitable. Line n of the pick list is entry n - 1, so the array
// must not be refilled while that list is open.
uint8_t g_invitable_count = 0;

uint16_t own_id() {
    return config_word(CFG_PLAYER_NUMBER);
}

// A null player gives an empty text, which lets callers pass the result of find_player directly.
// Otherwise the text lies inside the record and lasts no longer than it does.
const char* pseudo_of(const uint8_t* player) {
    return player ? reinterpret_cast<const char*>(player + PLAYER_PSEUDO) : "";
}

const char* long_name(uint8_t game) {
    const uint8_t* row = catalogue_row(game);
    return row ? reinterpret_cast<const char*>(row + ROW_LONG_NAME) : "";
}

const char* short_name(uint8_t game) {
    const uint8_t* row = catalogue_row(game);
    return row ? reinterpret_cast<const char*>(row + ROW_SHORT_NAME) : "";
}

// A game without a catalogue row counts as having 0 players.
uint8_t max_players(uint8_t game) {
    const uint8_t* row = catalogue_row(game);
    return row ? row[ROW_MAX_PLAYERS] : 0;
}

const uint8_t* arena_entry(const LISTBOX* list, uint16_t i) {
    return list->entries + static_cast<size_t>(i) * list->entry_size;
}

// The first member is the master; an arena without members has none.
bool has_master(const uint8_t* arena) {
    return arena[ARENA_MEMBER_COUNT] > 0;
}

uint16_t master_of(const uint8_t* arena) {
    return le::get16(arena + ARENA_MEMBERS);
}

bool is_master(const uint8_t* arena, uint16_t id) {
    return has_master(arena) && master_of(arena) == id;
}

bool is_member(const uint8_t* arena, uint16_t id) {
    // The loop is bounded by the field's capacity as well as by the record's own count, so an
    // excessive count cannot lead it past the member numbers.
    for (uint8_t i = 0; i < arena[ARENA_MEMBER_COUNT] && i < ARENA_MEMBERS_MAX; ++i) {
        if (le::get16(arena + ARENA_MEMBERS + 2 * i) == id) return true;
    }
    return false;
}

const char* master_pseudo(const uint8_t* arena) {
    return has_master(arena) ? pseudo_of(find_player(master_of(arena))) : "";
}

void ok_box(const char* text) {
    message_box(1, 1, text, kOk);
}

void refuse(const char* text) {
    beep();
    ok_box(text);
}

bool confirmed(int16_t answer) {
    return answer == 1;
}

// Candidate arenas.

enum class Try { OwnPrivate, Own, PublicMember };

// Access 1 is private and 0 is public. A mere member of someone else's private arena matches none
// of the three cases, so that arena is never offered for an invitation.
bool candidate(const uint8_t* arena, Try t, uint16_t me) {
    switch (t) {
        case Try::OwnPrivate:
            return is_master(arena, me) && arena[ARENA_ACCESS] == 1;
        case Try::Own:
            return is_master(arena, me);
        case Try::PublicMember:
            return is_member(arena, me) && arena[ARENA_ACCESS] == 0;
    }
    return false;
}

// Each try is made only when the one before found nothing.
void build_candidates(uint16_t me) {
    // The scratch list is shared working storage: it is emptied here, filled with matching arenas,
    // and then read by the drop, line and invitation steps. It must be rebuilt for each
    // invitation.
    LISTBOX* scratch = scratch_arenas_list();
    const LISTBOX* arenas = arenas_list();
    list_init(scratch);
    for (Try t : {Try::OwnPrivate, Try::Own, Try::PublicMember}) {
        for (uint16_t i = 0; i < arenas->count; ++i) {
            const uint8_t* a = arena_entry(arenas, i);
            if (candidate(a, t, me)) list_put(scratch, a);
        }
        // Stopping at the first try with a result gives the order its meaning. A master of a
        // public arena who is also a member of another public one is offered just the arena he is
        // master of.
        if (scratch->count > 0) return;
    }
}

void drop_games_not_owned(const uint8_t* invitee) {
    LISTBOX* scratch = scratch_arenas_list();
    // The walk goes from the last entry down to the first, so closing the gap left by a removal
    // moves only entries already examined. Going upwards would skip the one that slides into the
    // freed place.
    for (uint16_t i = scratch->count; i > 0; --i) {
        const uint8_t* a = arena_entry(scratch, static_cast<uint16_t>(i - 1));
        if (!player_owns(invitee, a[ARENA_GAME])) list_remove(scratch, a);
    }
}

void candidate_line(char* buffer, int16_t n) {
    buffer[0] = 0;
    const LISTBOX* scratch = scratch_arenas_list();
    // Lines are numbered from 1 and entries from 0. A number outside the list leaves the empty
    // text set above.
    if (n < 1 || n > static_cast<int16_t>(scratch->count)) return;
    const uint8_t* a = arena_entry(scratch, static_cast<uint16_t>(n - 1));
    // The fields are padded and cut to fixed widths so the columns line up: 19 + 1 + 15 + 1 + 3
    // for a count such as "2/4" makes 39 characters, within the 41 columns the pick list is given.
    std::snprintf(buffer, LINE_BUFFER_SIZE, "%-*.*s %-*.*s %d/%d", kShortColumns, kShortColumns,
                  short_name(a[ARENA_GAME]), kPseudoColumns, kPseudoColumns, master_pseudo(a),
                  a[ARENA_MEMBER_COUNT], a[ARENA_MAX_PLAYERS]);
}

// The payload is the invitee's number, low byte first, then a game and an arena. Callers fill one
// of the last two and leave the other 0: an arena invitation sends game 0, a direct one sends
// arena 0.
void send_invitation(uint16_t invitee, uint8_t game, uint8_t arena) {
    uint8_t frame[4];
    le::put16(frame, invitee);
    frame[2] = game;
    frame[3] = arena;
    send_frame(FRAME_INVITATION, frame, sizeof frame);
}

// Needs the scratch list already filtered and not empty. One candidate leads to a confirmation
// box, several to a pick list; both paths end with the index of the arena in chosen.
void invite_into_arena(const uint8_t* invitee) {
    const LISTBOX* scratch = scratch_arenas_list();
    const uint16_t candidates = scratch->count;
    const char* pseudo = pseudo_of(invitee);
    uint16_t chosen = 0;
    if (candidates == 1) {
        const uint8_t* a = arena_entry(scratch, 0);
        char who[kTextRoom], seats[kTextRoom];
        std::snprintf(who, sizeof who, "Inviter %s", pseudo);
        std::snprintf(seats, sizeof seats, "de %s à %d joueurs ?"_cp, master_pseudo(a),
                      a[ARENA_MAX_PLAYERS]);
        if (!confirmed(message_box(4, 2, who, "à entrer dans l'arène"_cp, long_name(a[ARENA_GAME]),
                                   seats, kOk, kCancel)))
            return;
    } else {
        const int16_t line =
            pick_list(8, 248, kPickLines, 41, 1, static_cast<int16_t>(candidates), candidate_line);
        // Leaving the pick list gives a line below 1, and nothing is sent.
        if (line < 1) return;
        chosen = static_cast<uint16_t>(line - 1);
    }
    uint8_t arena[ARENA_RECORD_SIZE];
    std::memcpy(arena, arena_entry(scratch, chosen), ARENA_RECORD_SIZE);
    const uint16_t invitee_id = le::get16(invitee + PLAYER_ID);
    // Membership is tested after the choice, because it depends on which arena was picked.
    // Candidates the invitee has already joined therefore do appear in the list.
    if (is_member(arena, invitee_id)) {
        ok_box("Ce connecté est déjà dans cette arène !"_cp);
        return;
    }
    send_invitation(invitee_id, 0, arena[ARENA_ID]);
    // With one candidate the confirmation box has already named the invitee. The pick list shows
    // only arenas, so this box tells the player who was invited.
    if (candidates >= 2) message_box(2, 1, "L'invitation a été envoyée à"_cp, pseudo, kOk);
}

void invitable_line(char* buffer, int16_t n) {
    buffer[0] = 0;
    if (n < 1 || n > g_invitable_count) return;
    std::snprintf(buffer, LINE_BUFFER_SIZE, "%s", long_name(g_invitable[n - 1]));
}

// Walks the personal list rather than the invitee's games, so the result keeps the order the
// player knows. The count restarts at 0, and stays there when there is no personal list.
void collect_invitable(const uint8_t* invitee) {
    g_invitable_count = 0;
    const uint8_t* ids = personal_ids();
    for (uint8_t i = 0; ids && i < personal_count(); ++i) {
        if (player_owns(invitee, ids[i])) g_invitable[g_invitable_count++] = ids[i];
    }
}

// Used when build_candidates found no arena. The game is settled by how many are shared: none ends
// with a message, one is confirmed by name, and more are offered in a pick list.
void invite_directly(const uint8_t* invitee) {
    const char* pseudo = pseudo_of(invitee);
    char text[kTextRoom];
    collect_invitable(invitee);
    if (g_invitable_count == 0) {
        std::snprintf(text, sizeof text, "%s ne possède aucun de vos jeux"_cp, pseudo);
        ok_box(text);
        return;
    }
    uint8_t game = g_invitable[0];
    if (g_invitable_count == 1) {
        char who[kTextRoom];
        std::snprintf(who, sizeof who, "Inviter %s", pseudo);
        std::snprintf(text, sizeof text, "%s ?", long_name(game));
        if (!confirmed(message_box(3, 2, who, "à jouer à"_cp, text, kOk, kCancel))) return;
    } else {
        const int16_t line =
            pick_list(51, 248, kPickLines, kLongColumns, 1, g_invitable_count, invitable_line);
        if (line < 1) return;
        game = g_invitable[line - 1];
    }
    // Arena 0 marks an invitation to a game rather than into an existing arena. It goes out before
    // the waiting box opens, since that box blocks until it is answered or closed.
    send_invitation(le::get16(invitee + PLAYER_ID), game, 0);
    // The server closes the box when the invitee answers; the player's own
    // way out withdraws the invitation.
    if (message_box(1, 1, "Attente réponse adversaire"_cp, kCancel) >= 0)
        send_frame(FRAME_WITHDRAW_INVITATION, nullptr, 0);
}

// The games panel's lines for a player's games.

void player_game_line(char* buffer, int16_t n) {
    buffer[0] = 0;
    const LISTBOX* list = player_games_list();
    if (n < 1 || n > static_cast<int16_t>(list->count)) return;
    // The first line gets a colour prefix because it holds the preferred game, which players_put
    // moved to the front. The comma is character 44, and 44 less 32 gives colour 12.
    const char* prefix = n == 1 ? "\x1b"
                                  "E,"
                                : "";
    std::snprintf(buffer, LINE_BUFFER_SIZE, "%s%-*s", prefix, kLongColumns,
                  long_name(g_player_games[n - 1]));
}

// Entries are single game bytes, so equality is the whole comparison; 0 means a match, as with
// strcmp.
int match_game(const void* a, const void* b) {
    return *static_cast<const uint8_t*>(a) == *static_cast<const uint8_t*>(b) ? 0 : 1;
}

// Each entry is one byte, the game itself. Position, visible lines and width repeat the third
// frame of kLobbyLists, so a change to one has to be made in the other.
LISTBOX g_player_games_box = {
    0, 1, 0, g_player_games, 1, match_game, 366, 340, 7, 30, player_game_line, PLAYER_GAMES_MAX};

void personal_game_line(char* buffer, int16_t n) {
    buffer[0] = 0;
    const uint8_t* ids = personal_ids();
    if (!ids || n < 1 || n > personal_count()) return;
    std::snprintf(buffer, LINE_BUFFER_SIZE, "%s", long_name(ids[n - 1]));
}

// The game of a new arena: the only one of the personal list, or the one
// the player picks; 0 when abandoned.
uint8_t choose_game() {
    const uint8_t* ids = personal_ids();
    // The caller must have ruled out an empty personal list, because ids is read here without a
    // further test.
    if (personal_count() == 1) return ids[0];
    const int16_t line =
        pick_list(86, 319, kPickLines, kLongColumns, 1, personal_count(), personal_game_line);
    return line < 1 ? 0 : ids[line - 1];
}

// The seats of a new arena, -1 when the player left the box.
int16_t choose_seats(uint8_t game) {
    const uint8_t most = max_players(game);
    // With two seats or fewer there is nothing to choose, so no box opens.
    if (most <= 2) return most;
    static const char* const kSeats[] = {" 2 ", " 3 ", " 4 ", " 5 ", " 6 ", " 7 ", " 8 "};
    const char* line = "Nombre de joueurs ?";
    // The labels start at 2, so there is one button fewer than seats: a game for 6 shows five
    // buttons, " 2 " to " 6 ". The cap at 8 keeps the count within the seven labels.
    const auto buttons = static_cast<int16_t>((most > kMaxSeats ? kMaxSeats : most) - 1);
    const int16_t answer = message_box_lists(1, buttons, &line, kSeats);
    // Buttons are numbered from 1 while seats start at 2, so answer 3 means 4 seats.
    return answer < 1 ? -1 : static_cast<int16_t>(answer + 1);
}

// 0 public, 1 private; -1 when the player left the box.
int16_t choose_access(uint8_t game) {
    const int16_t answer =
        message_box(2, 2, "Type d'accès à l'arène"_cp, long_name(game), " Public ", " Privé  "_cp);
    // Button 1 is public and button 2 private, so subtracting 1 gives the value sent in the frame.
    return answer < 1 ? -1 : static_cast<int16_t>(answer - 1);
}

bool master_of_any_arena(uint16_t me) {
    const LISTBOX* arenas = arenas_list();
    for (uint16_t i = 0; i < arenas->count; ++i) {
        if (is_master(arena_entry(arenas, i), me)) return true;
    }
    return false;
}

void send_arena_frame(uint8_t type, const uint8_t* arena) {
    // The payload is the single identifier byte, taken straight from the record.
    send_frame(type, arena + ARENA_ID, 1);
}

}  // namespace

LISTBOX* player_games_list() {
    return &g_player_games_box;
}

void write_private_message(uint16_t addressee, const char* pseudo) {
    char title[LINE_BUFFER_SIZE];
    // The precision stops the copy at the longest pseudonym a record can hold, whatever text the
    // caller passes.
    std::snprintf(title, sizeof title, "Votre message à %.*s"_cp, PLAYER_PSEUDO_SIZE - 1, pseudo);
    // Own id, addressee, the lines with their line feeds and the NUL.
    constexpr uint16_t room = 4 + kMessageLines * (kMessageWidth + 1) + 1;
    // The room comes to 4 + 8 * 37 + 1 = 301 bytes. Zero filling makes the editor start from an
    // empty text.
    uint8_t frame[room] = {};
    char* text = reinterpret_cast<char*>(frame + 4);
    if (!text_editor(title, kMessageLines, kMessageWidth, text)) return;
    le::put16(frame, own_id());
    le::put16(frame + 2, addressee);
    // The length covers the text, the four bytes of the two numbers and the closing NUL: "abc"
    // sends 8 bytes. The unused rest of the buffer is not sent.
    send_frame(FRAME_PRIVATE_MESSAGE, frame, static_cast<uint16_t>(std::strlen(text) + 5));
}

void private_message() {
    const uint8_t* p = selected_player();
    if (!p) return;
    // selected_player points into the storage of the list. The copy keeps number and pseudonym
    // together while the editor is open, even if the list changes under it.
    uint8_t player[PLAYER_RECORD_SIZE];
    std::memcpy(player, p, PLAYER_RECORD_SIZE);
    write_private_message(le::get16(player + PLAYER_ID), pseudo_of(player));
}

void player_info() {
    const uint8_t* p = selected_player();
    if (!p) return;
    char command[kTextRoom];
    // Details are requested as a text command, not a frame: player 37 gives "*USER37" and a line
    // feed. The games shown below come from the record already held.
    std::snprintf(command, sizeof command, "*USER%d\n", le::get16(p + PLAYER_ID));
    send_text_command(command);
    const uint8_t n =
        p[PLAYER_GAME_COUNT] > PLAYER_GAMES_MAX ? PLAYER_GAMES_MAX : p[PLAYER_GAME_COUNT];
    std::memcpy(g_player_games, p + PLAYER_GAMES, n);
    // The bytes were copied straight into the storage without list_put, so the count has to be set
    // by hand, and after list_init so that the reset does not undo it.
    list_init(&g_player_games_box);
    g_player_games_box.count = n;
    char title[kTextRoom];
    std::snprintf(title, sizeof title, "%s peut jouer à:"_cp, pseudo_of(p));
    show_games_list(title, &g_player_games_box);
}

// Decides between the two kinds of invitation. An arena the player may invite into takes
// precedence; the direct route to a game is used only when there is none.
void invite_player() {
    const uint8_t* p = selected_player();
    if (!p) return;
    // The boxes ahead wait for the player, and the record is read again after them, so the steps
    // work on a copy instead of the live list entry.
    uint8_t invitee[PLAYER_RECORD_SIZE];
    std::memcpy(invitee, p, PLAYER_RECORD_SIZE);
    const uint16_t me = own_id();
    if (le::get16(invitee + PLAYER_ID) == me) {
        refuse("Vous ne pouvez pas vous inviter !");
        return;
    }
    build_candidates(me);
    if (scratch_arenas_list()->count == 0) {
        invite_directly(invitee);
        return;
    }
    drop_games_not_owned(invitee);
    // Empty at this point differs from empty above: the player has suitable arenas, but the
    // invitee owns none of their games. That ends with an explanation, not with a direct
    // invitation.
    if (scratch_arenas_list()->count == 0) {
        char text[kTextRoom];
        std::snprintf(text, sizeof text, "%s ne possède aucun des jeux lui"_cp, pseudo_of(invitee));
        message_box(2, 1, text, "permettant de vous rejoindre dans une arène"_cp, kOk);
        return;
    }
    invite_into_arena(invitee);
}

void create_arena() {
    if (!require_on_line()) return;
    // The conditions that can refuse come before the questions, so the player does not fill in
    // boxes for an arena that cannot be created. The empty list test below also protects
    // choose_game.
    if (master_of_any_arena(own_id())) {
        message_box(2, 1, "Vous êtes déjà le maître d'une arène !"_cp,
                    "Quittez d'abord cette arène pour en créer une autre"_cp, "Compris");
        return;
    }
    if (personal_count() == 0) {
        message_box(3, 1, "Ajoutez au moins un des jeux", "que vous possédez à votre liste"_cp,
                    "personelle auparavant.", kOk);
        return;
    }
    const uint8_t game = choose_game();
    if (game == 0) return;
    // A box the server closed is no choice: the creation stops.
    const int16_t seats = choose_seats(game);
    if (seats < 0) return;
    const int16_t access = choose_access(game);
    if (access < 0) return;
    // Three bytes in this order: game, seats, access. Game 5 with 4 seats and private access is
    // sent as 5, 4, 1.
    const uint8_t frame[3] = {game, static_cast<uint8_t>(seats), static_cast<uint8_t>(access)};
    send_frame(FRAME_CREATE_ARENA, frame, sizeof frame);
}

void enter_arena() {
    const uint8_t* a = selected_arena();
    if (!a) return;
    // The test looks at the personal list, the games the player has declared as his own, and
    // nothing is sent when the game is missing there.
    if (personal_has(a[ARENA_GAME])) {
        send_arena_frame(FRAME_ENTER_ARENA, a);
    } else {
        ok_box("Ajoutez d'abord ce jeu à votre liste"_cp);
    }
}

void leave_arena() {
    const uint8_t* a = selected_arena();
    if (a) send_arena_frame(FRAME_LEAVE_ARENA, a);
}

void arena_info() {
    const uint8_t* a = selected_arena();
    if (!a) return;
    char command[kTextRoom];
    std::snprintf(command, sizeof command, "*FOR%d\n", a[ARENA_ID]);
    send_text_command(command);
}

void start_arena() {
    const uint8_t* a = selected_arena();
    if (!a) return;
    // Being master is tested first, so the complaint about playing alone reaches only the one who
    // could start the arena. Anyone else is told whose decision it is.
    if (is_master(a, own_id())) {
        if (a[ARENA_MEMBER_COUNT] > 1) {
            send_arena_frame(FRAME_START_ARENA, a);
        } else {
            ok_box("Vous ne pouvez pas jouer tout seul !");
        }
        return;
    }
    char text[kTextRoom];
    std::snprintf(text, sizeof text, "Seul %s peut démarrer ce jeu"_cp, master_pseudo(a));
    refuse(text);
}

void lobby_actions_reset() {
    g_invitable_count = 0;
    list_init(&g_player_games_box);
}
