// Dialling and login against a scripted modem and server.
#include "client/lobby/dial.h"
#include "client/lobby/frames.h"
#include "client/lobby/lobby_lists.h"
#include "client/lobby/on_line.h"
#include "client/serial/serial.h"
#include "pc/api/runtime.h"
#include "tests/client/lobby/link_fixture.h"

namespace {

using linktest::Box;
using linktest::cp;
using linktest::kEscape;
using linktest::kStatusCall;
using linktest::kStatusIdle;
using linktest::Rule;

// A link frame as it travels, marker first.
std::string frame(uint8_t type, const std::string& payload) {
    // frame_build() writes the frame without its marker, and the copy below reads n bytes of this
    // buffer, so a payload may hold at most 295 bytes.
    uint8_t out[300];
    frame_build(type, reinterpret_cast<const uint8_t*>(payload.data()),
                static_cast<uint16_t>(payload.size()), out);
    // An empty payload makes a frame of 4 bytes; any other adds its own length and one byte more.
    // text_frame("alice\r") has 7 payload bytes with its NUL, so n is 12 and 14 bytes travel with
    // the marker.
    size_t n = payload.empty() ? 4 : payload.size() + 5;
    return std::string("\x02\x01") + std::string(reinterpret_cast<char*>(out), n);
}

// The closing NUL is part of the payload and counts in its length, so a search for a text frame
// matches only when the client sent the NUL too.
std::string text_frame(const std::string& text) {
    return frame(0xC7, text + '\0');
}

// The search resumes one byte after the last match, so overlapping matches would count too; the
// commands looked for here cannot overlap themselves.
size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// Calls to rules() add up, so a test writes its dialogue in the order of the call: modem set-up,
// dialling, then login. What the client sent and the boxes it showed are checked afterwards.
class Connect : public linktest::LinkTest {
  protected:
    // The panel is checked while the fixture still stands, before the base class takes it down.
    // The line mode goes back to 0 because the direct line test sets it to 8.
    void TearDown() override {
        EXPECT_EQ(busy_panel_open(), 0) << "a busy panel was left open";
        set_line_mode(0);
        LinkTest::TearDown();
    }
    void modem_answers() { rules({{"ATQ0\r", "OK\r\n"}, {"ATZ\r", "OK\r\n"}}); }
    // Answers the three steps of a login: identifier, pseudonym, password. The last answer goes
    // out as given, so a caller must include its line end.
    void server_answers(const std::string& password_answer = "Bon fun\r\n") {
        rules({{"DIVEZEDIZO1.3\r", "bienvenue\r\n"},
               {"alice\r", "passe\r\n"},
               {"secret1\r", password_answer}});
    }
    // Matches the carriage return that ends a dial command, after a separate "ATD" rule with an
    // empty answer. The number between them stays free, since either of the two may be dialled.
    // The line end is added here, and answers that connect also pass kStatusCall.
    Rule dial_answer(const char* result, int status = -1) {
        return Rule{"\r", std::string(result) + "\r\n", status};
    }
};

TEST_F(Connect, LogsInThroughTheModem) {
    modem_answers();
    rules({{"ATD", ""}, dial_answer("CONNECT 9600\r\netablie", kStatusCall)});
    server_answers();
    watch_panel(
        {"Initialisation du modem", "Identification en cours ...", "Tapez ESC pour interrompre"});
    EXPECT_EQ(connect_to_service(), 1);
    EXPECT_TRUE(shown_.empty());
    std::string s = sent();
    EXPECT_EQ(s.find("ATQ0\r"), 0u);
    EXPECT_NE(s.find("ATZ\r"), std::string::npos);
    // Which number comes first is not fixed, so both are looked for with the configured dial
    // method before them. The inequality below fails when neither was dialled and also when both
    // were.
    bool first = s.find(std::string("ATD") + config_text(CFG_DIAL_METHOD) + "0140001\r") !=
                 std::string::npos;
    bool second = s.find(std::string("ATD") + config_text(CFG_DIAL_METHOD) + "0140002\r") !=
                  std::string::npos;
    EXPECT_TRUE(first != second) << "one number dialled: " << s;
    EXPECT_NE(s.find("DIVEZEDIZO1.3\r"), std::string::npos);
    EXPECT_NE(s.find(text_frame("alice\r")), std::string::npos);
    EXPECT_NE(s.find(text_frame("secret1\r")), std::string::npos);
    EXPECT_TRUE(panel_showed("Initialisation du modem"));
    EXPECT_TRUE(panel_showed("Identification en cours ..."));
    EXPECT_TRUE(panel_showed("Tapez ESC pour interrompre"));
}

// On a fast line the server's first frames come in the same burst as its
// "Bon fun": the login's wait must leave them to the lobby. A frame before
// the awaited text is the wait's, and dropped.
TEST_F(Connect, FramesRightBehindTheWelcomeReachTheLobby) {
    modem_answers();
    rules({{"ATD", ""}, dial_answer("CONNECT 9600\r\netablie", kStatusCall)});
    // The E6 frame stands before the awaited text and must vanish; E8, EA and E1 stand behind it
    // and must survive. The lengths given to std::string keep the NUL in the payload of E8.
    std::string burst = frame(0xE6, std::string("\x01", 1)) + "Bon fun\r\n" +
                        frame(0xE8, std::string("\x07\x00", 2)) + frame(0xEA, "") +
                        frame(0xE1, "") + "\x0c";
    server_answers(burst);
    ASSERT_EQ(connect_to_service(), 1);
    std::vector<int> types;
    // Gives the client up to 50 ticks to take the frames in, and stops early once three commands
    // have come.
    for (int i = 0; i < 50 && types.size() < 3; ++i) {
        linktest::pass_ticks(machine(), 1);
        pump();
        ServerCommand c;
        while (next_server_command(&c) > 0) {
            types.push_back(c.type);
            // The payload of a command taken from the queue is far memory that the taker has to
            // free; a frame without payload gives a null pointer.
            if (!c.payload.is_null()) dos::farfree(dos::MK_FP(c.payload.seg, c.payload.off));
        }
    }
    EXPECT_EQ(types, (std::vector<int>{0xE8, 0xEA, 0xE1}));
    std::string rest;
    for (int16_t b; (b = next_serial_byte()) >= 0;) rest += static_cast<char>(b);
    // The wait ends on the last letter of "Bon fun", so the line end behind it is still there to
    // read, followed by the form feed that came after the frames.
    EXPECT_EQ(rest, "\r\n\x0c") << "the bytes around the frames stay in order";
}

TEST_F(Connect, ModemThatAnswersOnlyTheFourthWakeUp) {
    // One rule spanning four wake-ups keeps the modem silent for the first three.
    rules({{"ATQ0\rATQ0\rATQ0\rATQ0\r", "OK\r\n"},
           {"ATZ\r", "OK\r\n"},
           {"ATD", ""},
           dial_answer("CONNECT\r\netablie", kStatusCall)});
    server_answers();
    EXPECT_EQ(connect_to_service(), 1);
    EXPECT_EQ(count(sent(), "ATQ0\r"), 4u);
}

// Without rules nothing answers, so the client gives up after its fourth wake-up and shows one
// box.
TEST_F(Connect, NoModem) {
    boxes({{cp("Le modem ne répond pas")}});
    EXPECT_EQ(connect_to_service(), 0);
    EXPECT_EQ(shown_, std::vector<std::string>{cp("Le modem ne répond pas")});
    EXPECT_EQ(count(sent(), "ATQ0\r"), 4u);
}

// A dial starts from an empty lobby: the players and arenas of an earlier call
// are gone before the modem is even asked, whatever the players filter.
TEST_F(Connect, DiallingEmptiesThePlayersAndTheArenas) {
    const int16_t filters[] = {FILTER_ALL, FILTER_OPPONENTS};
    for (int16_t filter : filters) {
        SCOPED_TRACE(filter);
        uint8_t player[PLAYER_RECORD_SIZE] = {'b', 'o', 'b'};
        player[PLAYER_ID] = 7;
        player[PLAYER_GAME_COUNT] = 1;
        player[PLAYER_GAMES] = 1;
        player[PLAYER_STATE] = 1;
        ASSERT_EQ(players_put(player), 1);
        set_players_filter(filter);
        refresh_players();
        uint8_t arena[ARENA_RECORD_SIZE] = {3, 1, 4, 1};
        ASSERT_EQ(arenas_put(arena), 1);
        arenas_redraw();
        // One player and one arena were put in; both must show, or the zero counts after the call
        // would prove nothing.
        ASSERT_GT(players_list()->count + arenas_list()->count, 1);
        bool empty_before_modem = false;
        on_wait = [&] {
            // The flag stays set once a wait has found the lists empty. The connected and the
            // filtered list are both looked at, so the result does not hang on the filter in
            // force.
            if (!empty_before_modem)
                empty_before_modem = connected_list()->count == 0 && filtered_list()->count == 0 &&
                                     arenas_list()->count == 0;
        };
        boxes({{cp("Le modem ne répond pas")}});
        EXPECT_EQ(connect_to_service(), 0);
        EXPECT_TRUE(empty_before_modem);
        EXPECT_EQ(players_list()->count, 0);
        EXPECT_EQ(arenas_list()->count, 0);
        // The hook holds a reference to a local of this round and must be gone before the round
        // ends.
        on_wait = nullptr;
        shown_.clear();
    }
}

// A refusal is final: ATZ goes out once, whereas a modem that stays silent to ATQ0 is asked four
// times.
TEST_F(Connect, InitialisationRefusedFailsAtOnce) {
    rules({{"ATQ0\r", "OK\r\n"}, {"ATZ\r", "ERROR\r\n"}});
    boxes({{"Echec initialisation du modem"}});
    EXPECT_EQ(connect_to_service(), 0);
    EXPECT_EQ(shown_, std::vector<std::string>{"Echec initialisation du modem"});
    EXPECT_EQ(count(sent(), "ATZ\r"), 1u);
}

TEST_F(Connect, BothNumbersBusy) {
    modem_answers();
    rules({{"ATD", ""}, dial_answer("BUSY"), {"ATD", ""}, dial_answer("BUSY")});
    std::string busy = cp("Toutes les lignes sont occupées");
    std::string help = cp("Si les numéros appelés ne répondent pas, il");
    // A busy box comes for each number, and the general advice only after the second has failed.
    boxes({{busy}, {busy}, {help}});
    EXPECT_EQ(connect_to_service(), 0);
    EXPECT_EQ(shown_, (std::vector<std::string>{busy, busy, help}));
    std::string s = sent();
    EXPECT_EQ(count(s, "0140001\r"), 1u);
    EXPECT_EQ(count(s, "0140002\r"), 1u);
}

// Calls dial_number() directly, so no set-up or login is needed. NO ANSWER gives the same message
// as BUSY.
TEST_F(Connect, ResultCodesAndTheirMessages) {
    struct Case {
        const char* code;
        const char* message;
    } cases[] = {
        {"NO DIALTONE", "Pas de tonalité"},
        {"NO ANSWER", "Toutes les lignes sont occupées"},
        {"DELAYED", "Numéro bloqué: reéssayez dans 1 minute"},
        {"NO CARRIER", "Incident réseau"},
    };
    for (const Case& c : cases) {
        // The boxes shown and the bytes sent pile up over a test, so both are emptied before the
        // next code.
        shown_.clear();
        clear_sent();
        rules({{"ATD", ""}, dial_answer(c.code)});
        boxes({{cp(c.message)}});
        EXPECT_EQ(dial_number("0140001"), 0) << c.code;
        EXPECT_EQ(shown_, std::vector<std::string>{cp(c.message)}) << c.code;
    }
}

TEST_F(Connect, NoResultCodeAfterFourWaits) {
    boxes({{"Echec de connexion"}});
    EXPECT_EQ(dial_number("0140001"), 0);
    EXPECT_EQ(shown_, std::vector<std::string>{"Echec de connexion"});
    EXPECT_EQ(count(sent(), "ATD"), 1u) << "the modem is not dialled again";
}

TEST_F(Connect, EscapeWhileDiallingHangsUpAndTriesTheOtherNumber) {
    modem_answers();
    rules({{"ATD", ""},
           Rule{"\r", "", -1, true},
           {"ATH0\r", "NO CARRIER\r\n"},
           {"ATD", ""},
           dial_answer("CONNECT\r\netablie", kStatusCall)});
    server_answers();
    watch_panel({"Interruption appel, patientez ..."});
    EXPECT_EQ(connect_to_service(), 1);
    EXPECT_TRUE(panel_showed("Interruption appel, patientez ..."));
    EXPECT_TRUE(shown_.empty());
    std::string s = sent();
    EXPECT_EQ(count(s, "ATD"), 2u);
    // The first hang-up must come before the last dial command, or the second number would be
    // dialled on a line still in use.
    EXPECT_LT(s.find("ATH0\r"), s.rfind("ATD"));
}

TEST_F(Connect, EscapeDuringTheAbandonReturnsAtOnce) {
    // The second Escape falls while the answer to ATH0 is awaited; the call then returns 0 without
    // a box.
    rules({{"ATD", ""}, Rule{"\r", "", -1, true}, Rule{"ATH0\r", "", -1, true}});
    EXPECT_EQ(dial_number("0140001"), 0);
    EXPECT_TRUE(shown_.empty());
}

TEST_F(Connect, EtablieMakesTheClientIdentifyAgain) {
    modem_answers();
    // The first identifier is answered with "etablie" again instead of the welcome; the second one
    // meets the rule from server_answers().
    rules({{"ATD", ""},
           dial_answer("CONNECT\r\netablie", kStatusCall),
           {"DIVEZEDIZO1.3\r", "etablie\r\n"}});
    server_answers();
    EXPECT_EQ(connect_to_service(), 1);
    EXPECT_EQ(count(sent(), "DIVEZEDIZO1.3\r"), 2u);
}

TEST_F(Connect, WrongPasswordThreeTimesThenHangUp) {
    modem_answers();
    rules({{"ATD", ""},
           dial_answer("CONNECT\r\netablie", kStatusCall),
           {"DIVEZEDIZO1.3\r", "bienvenue\r\n"}});
    // Four rounds: the first try and one after each of the three refusals shown. The fourth
    // refusal brings no box but the hang-up. Leaving the form with Escape keeps the old password,
    // so the same one is sent four times.
    for (int i = 0; i < 4; ++i) rules({{"alice\r", "passe\r\n"}, {"secret1\r", "incorrect\r\n"}});
    rules({{"+++", "OK\r\n"}, {"ATH0\r", "OK\r\n", kStatusIdle}});
    std::string refused = cp("Le pseudo que vous avez choisi appartient déjà à quelqu'un.");
    // "Verifier", then the personal parameters form, left with Escape.
    for (int i = 0; i < 3; ++i) boxes({{refused}, {"", kEscape}});
    EXPECT_EQ(connect_to_service(), 0);
    EXPECT_EQ(shown_, (std::vector<std::string>{refused, "", refused, "", refused, ""}));
    std::string s = sent();
    EXPECT_EQ(count(s, text_frame("secret1\r")), 4u);
    EXPECT_NE(s.find(text_frame("*RACR\n")), std::string::npos);
    EXPECT_NE(s.find("ATH0\r"), std::string::npos);
}

// Escape in the refusal box itself ends the login after one try, unlike Escape in the form behind
// it.
TEST_F(Connect, CancelAfterARefusalHangsUp) {
    modem_answers();
    rules({{"ATD", ""}, dial_answer("CONNECT\r\netablie", kStatusCall)});
    server_answers("incorrect\r\n");
    rules({{"+++", "OK\r\n"}, {"ATH0\r", "OK\r\n", kStatusIdle}});
    boxes({{cp("Le pseudo que vous avez choisi appartient déjà à quelqu'un."), kEscape}});
    EXPECT_EQ(connect_to_service(), 0);
    EXPECT_NE(sent().find("ATH0\r"), std::string::npos);
}

TEST_F(Connect, CreditTooLowLeavesTheCallToTheServer) {
    modem_answers();
    rules({{"ATD", ""}, dial_answer("CONNECT\r\netablie", kStatusCall)});
    server_answers("insuffisant\r\n");
    boxes({{cp("Vous devez créditer votre compte")}});
    EXPECT_EQ(connect_to_service(), 0);
    EXPECT_EQ(shown_, std::vector<std::string>{cp("Vous devez créditer votre compte")});
    // Neither the RACR text nor a hang-up command may go out here, in contrast to a login refused
    // for its password.
    EXPECT_EQ(sent().find("RACR"), std::string::npos);
    EXPECT_EQ(sent().find("ATH"), std::string::npos);
}

// The line is established but the server stays silent, so the identifier is sent four times before
// the box comes.
TEST_F(Connect, NoWelcome) {
    modem_answers();
    rules({{"ATD", ""}, dial_answer("CONNECT\r\netablie", kStatusCall)});
    boxes({{cp("Echec: échange des données perturbé")}});
    EXPECT_EQ(connect_to_service(), 0);
    EXPECT_EQ(count(sent(), "DIVEZEDIZO1.3\r"), 4u);
}

TEST_F(Connect, DirectLineSendsNoModemCommand) {
    // The fixture's link is closed first, so that it opens again with line mode 8 already set.
    link_close();
    set_line_mode(8);
    PortSettings ps{1, 9600, 0, 0};
    link_open(&ps);
    set_status(kStatusCall);
    // On a direct line RINGCONNECT takes the place of the modem commands, and its answer already
    // holds the "etablie" that starts the login.
    rules({{"RINGCONNECT", "OK\r\netablie\r\n"}});
    server_answers();
    EXPECT_EQ(connect_to_service(), 1);
    EXPECT_EQ(sent().find("AT"), std::string::npos) << sent();
}

TEST_F(Connect, AlreadyConnectedAndThePlayerAgrees) {
    call_up();
    boxes({{cp("Le modem signale que vous êtes déjà connecté.")}});
    EXPECT_EQ(connect_to_service(), 1);
    // The call in progress is taken over as it stands, with no new login.
    EXPECT_EQ(sent(), "");
}

TEST_F(Connect, AlreadyConnectedButTheCarrierStays) {
    call_up();
    boxes({{cp("Le modem signale que vous êtes déjà connecté."), linktest::kTab},
           {"", linktest::kEnter}});
    // Tab moves the focus to "Non, c'est faux"; the next Enter takes it.
    EXPECT_EQ(connect_to_service(), 0);
    // AT&C1 asks the modem to let its carrier signal follow the real carrier. The signal stays up
    // here, so a second box comes and the call fails.
    EXPECT_NE(sent().find("AT&C1\r"), std::string::npos);
}

TEST_F(Connect, EmptyGameListStopsBeforeTheModem) {
    config_set_byte(CFG_GAME_COUNT, 0);
    boxes({{"Ajoutez au moins un des jeux"}});
    EXPECT_EQ(connect_to_service(), 0);
    EXPECT_EQ(sent(), "");
}

TEST_F(Connect, EscapeDuringInitialisation) {
    rules({Rule{"ATQ0\r", "", -1, true}});
    EXPECT_EQ(connect_to_service(), 0);
    // Escape ends the wake-ups after the first one, without the box a silent modem would bring.
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(count(sent(), "ATQ0\r"), 1u);
}

TEST_F(Connect, RequireOnLine) {
    boxes({{"Connectez-vous auparavant"}});
    EXPECT_EQ(require_on_line(), 0);
    call_up();
    EXPECT_EQ(require_on_line(), 1);
    // Still one box: the second call, made on line, added none.
    EXPECT_EQ(shown_.size(), 1u);
}

}  // namespace
