// The server's messages, dialogs and text requests, and what the client
// answers to them.
#include <gtest/gtest.h>

#include "tests/client/lobby/lobby_fixture.h"

namespace lobbytest {
namespace {

using ServerDialogs = LobbyTest;

// Both coordinates serve as a press and release pair that closes the editor, so they hold only for
// tests that open it at that width.
constexpr int kOkX = 400, kOkY = 445;  // the OK button of an editor 36 wide

// Builds the payload of command F1. The default reference 0x0507 goes out low byte first as 07 05,
// the same two bytes that the expected replies begin with.
struct Dialog {
    uint16_t reference = 0x0507;
    // Sent back as the third byte of the CE reply. Two values act differently below: 0x00 sends no
    // reply, and 0xC4 with the first button opens a message editor.
    uint8_t answer = 0x10;
    std::vector<std::string> lines = {"Une question"};
    uint8_t values = 0;
    uint8_t width = 0;
    std::string value_text;
    std::vector<std::string> buttons = {"  Oui  ", "  Non  ", "Peut-etre"};

    std::vector<uint8_t> payload() const {
        // Seven header bytes come before the texts. The line and button counts are taken from the
        // vectors and cut to one byte, so tests that exceed the client's limits must stay below
        // 256.
        std::vector<uint8_t> p{static_cast<uint8_t>(reference & 0xFF),
                               static_cast<uint8_t>(reference >> 8),
                               answer,
                               static_cast<uint8_t>(lines.size()),
                               values,
                               width,
                               static_cast<uint8_t>(buttons.size())};
        auto text = [&p](const std::string& s) {
            p.insert(p.end(), s.begin(), s.end());
            p.push_back(0);
        };
        for (const std::string& l : lines) text(l);
        // The values travel as one NUL-terminated string with a newline after each, whatever their
        // number. With no values the string is absent altogether, not sent empty.
        if (values > 0) text(value_text);
        for (const std::string& b : buttons) text(b);
        return p;
    }
};

TEST_F(ServerDialogs, AMessageShowsItsLineWithOk) {
    bool shown = false;
    // The window is gone once command() returns, so the screen is examined from the event hook
    // while the dialog still waits.
    on_event = [&](const Event&) { shown = shows("Partie en cours") && shows("   OK  "); };
    // command() runs the dialog to its end, so the events that close it must be queued beforehand.
    events({key_event(KEY_ENTER)});
    // The explicit length 16 is 15 characters and the NUL, which a string built from the bare
    // literal would lose.
    command(0xF0, bytes(std::string("Partie en cours\0", 16)));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(sent_frames().empty());
}

TEST_F(ServerDialogs, TheAnswerCarriesTheReferenceTheTypeAndTheButton) {
    struct Case {
        const char* name;
        uint8_t answer;
        std::vector<Event> events;
        std::vector<uint8_t> sent;  // empty: nothing sent
    };
    // The fourth byte sent is the button, counted from 1: Enter alone gives 1, and one Tab before
    // it gives 2. Escape gives 0, and a close by the server gives 0xFF.
    const std::vector<Case> cases = {
        {"second of three",
         0x10,
         {key_event(KEY_TAB), key_event(KEY_ENTER)},
         {0x07, 0x05, 0x10, 2}},
        {"first", 0x22, {key_event(KEY_ENTER)}, {0x07, 0x05, 0x22, 1}},
        {"Escape", 0x10, {key_event(KEY_ESCAPE)}, {0x07, 0x05, 0x10, 0}},
        {"closed by the server", 0x10, {server(0xE9)}, {0x07, 0x05, 0x10, 0xFF}},
        {"private reply type, second button",
         0xC4,
         {key_event(KEY_TAB), key_event(KEY_ENTER)},
         {0x07, 0x05, 0xC4, 2}},
        {"no answer wanted", 0x00, {key_event(KEY_ENTER)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialog d;
        d.answer = c.answer;
        for (const Event& e : c.events) events({e});
        command(0xF1, d.payload());
        std::vector<Sent> got = sent_frames();
        if (c.sent.empty()) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        // Stops the test here if there is no frame, because the next lines index got[0].
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, 0xCE);
        EXPECT_EQ(got[0].payload, c.sent);
    }
}

// Three values five wide are announced but the text holds two: "abcdefgh" is cut to "abcde", "xy"
// fits, and the third field is drawn empty.
TEST_F(ServerDialogs, ValuesAreBoxedCutToTheirWidthAndMissingOnesEmpty) {
    Dialog d;
    d.lines = {"Votre score"};
    d.values = 3;
    d.width = 5;
    d.value_text = "abcdefgh\nxy\n";
    d.buttons = {"   OK  "};
    bool cut = false, second = false;
    int boxed_rows = 0;
    std::vector<uint8_t> open;
    on_event = [&](const Event&) {
        cut = shows("abcde") && !shows("abcdef");
        second = shows("xy");
        // Keeps a copy of the screen with the dialog open, since the pixel count below runs after
        // it has closed.
        open = frame();
    };
    events({key_event(KEY_ENTER)});
    const uint32_t free_before = dos::farcoreleft();
    command(0xF1, d.payload());
    EXPECT_TRUE(cut);
    EXPECT_TRUE(second);
    // Three white fields, the last one empty, under the text line.
    for (int y = 380; y < 480; ++y) {
        int white = 0;
        for (int x = 400; x < 640; ++x) white += open[static_cast<size_t>(y * 640 + x)] == 15;
        // A pixel row counts as part of a field from 40 white pixels on, which is eight for each
        // of the five columns. Three fields of at least eight rows then give the 24 expected
        // below.
        if (white >= 40) ++boxed_rows;
    }
    EXPECT_GE(boxed_rows, 3 * 8);
    EXPECT_EQ(dos::farcoreleft(), free_before) << "the value lines were freed";
}

// The dialog's reference doubles as the addressee: bob is added with id 0x0507, the default
// reference, so the client finds him and opens an editor instead of sending a CE reply.
TEST_F(ServerDialogs, APrivateReplyWritesToTheConnectedPlayer) {
    command(0xE2, player("bob", 0x0507, {3}));
    config_set_word(CFG_PLAYER_NUMBER, 0x0102);
    Dialog d;
    d.answer = 0xC4;
    bool titled = false;
    on_event = [&](const Event& e) {
        // Sampled only at the press, when Enter has already replaced the dialog by the editor and
        // the click has not yet closed it.
        if (e.type == EV_LEFT_PRESS) titled = shows("Votre message \x85 bob");
    };
    events({key_event(KEY_ENTER), key_event('h'), key_event('i'), mouse(EV_LEFT_PRESS, kOkX, kOkY),
            mouse(EV_LEFT_RELEASE, kOkX, kOkY)});
    command(0xF1, d.payload());
    EXPECT_TRUE(titled);
    std::vector<Sent> got = sent_frames();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 0xC4);
    // The message begins with the sender's own number 0x0102, then the addressee 0x0507, both low
    // byte first.
    std::vector<uint8_t> expected{0x02, 0x01, 0x07, 0x05};
    // Each of the editor's eight rows ends with a newline, also the empty ones: "hi", eight
    // newlines and the closing NUL make 11 bytes after the two ids.
    for (char c : std::string("hi\n\n\n\n\n\n\n\n")) expected.push_back(static_cast<uint8_t>(c));
    expected.push_back(0);
    EXPECT_EQ(got[0].payload, expected);
}

// No player was added, so the reference 0x0507 finds nobody. The first Enter picks the button and
// the second closes the notice.
TEST_F(ServerDialogs, APrivateReplyToAPlayerWhoLeftIsRefused) {
    Dialog d;
    d.answer = 0xC4;
    bool told = false;
    // The result is kept once true, because the hook also runs for events at which the notice is
    // not on screen.
    on_event = [&](const Event&) { told = told || shows("Ce joueur n'est plus connect\x82"); };
    events({key_event(KEY_ENTER), key_event(KEY_ENTER)});
    command(0xF1, d.payload());
    EXPECT_TRUE(told);
    EXPECT_TRUE(sent_frames().empty());
}

TEST_F(ServerDialogs, ExtraLinesAndButtonsAreLeftOut) {
    Dialog d;
    d.lines.assign(40, "ligne");
    d.buttons.assign(12, "B");
    // A text of its own for the fortieth line, so that its absence shows the cut.
    d.lines.back() = "derniere";
    // Starts true so that the test fails if the hook never runs.
    bool last_shown = true;
    on_event = [&](const Event&) { last_shown = shows("derniere"); };
    // The eleventh button does not exist: Tab ten times comes back to the first.
    std::vector<Event> tabs(10, key_event(KEY_TAB));
    for (const Event& e : tabs) events({e});
    events({key_event(KEY_ENTER)});
    command(0xF1, d.payload());
    EXPECT_FALSE(last_shown);
    std::vector<Sent> got = sent_frames();
    ASSERT_EQ(got.size(), 1u);
    // Ten Tabs over ten buttons wrap to button 1; had all twelve been kept, the answer would be
    // 11.
    EXPECT_EQ(got[0].payload[3], 1);
}

TEST_F(ServerDialogs, ValueLinesWiderThanTheScreenAreShownAndFreed) {
    Dialog d;
    d.values = 29;
    d.width = 255;
    d.value_text = std::string(300, 'v') + "\n";
    events({key_event(KEY_ENTER)});
    const uint32_t free_before = dos::farcoreleft();
    command(0xF1, d.payload());
    EXPECT_EQ(dos::farcoreleft(), free_before);
    std::vector<Sent> got = sent_frames();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].payload, (std::vector<uint8_t>{0x07, 0x05, 0x10, 1}));
}

// Payload of command F2. The tag comes back as the first byte of the CF reply, ahead of the typed
// text.
std::vector<uint8_t> text_request(uint8_t tag, uint8_t rows, uint8_t columns,
                                  const std::string& title) {
    std::vector<uint8_t> p{tag, rows, columns};
    p.insert(p.end(), title.begin(), title.end());
    p.push_back(0);
    return p;
}

TEST_F(ServerDialogs, ATextRequestSendsItsTagAndTheLinesTyped) {
    bool titled = false;
    on_event = [&](const Event& e) {
        if (e.type == EV_LEFT_PRESS) titled = shows("Votre avis");
    };
    events({key_event('o'), key_event('k'), mouse(EV_LEFT_PRESS, kOkX, kOkY),
            mouse(EV_LEFT_RELEASE, kOkX, kOkY)});
    command(0xF2, text_request(0x2A, 8, 36, "Votre avis"));
    EXPECT_TRUE(titled);
    std::vector<Sent> got = sent_frames();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 0xCF);
    std::vector<uint8_t> expected{0x2A};
    for (char c : std::string("ok\n\n\n\n\n\n\n\n")) expected.push_back(static_cast<uint8_t>(c));
    expected.push_back(0);
    EXPECT_EQ(got[0].payload, expected);
}

TEST_F(ServerDialogs, AnAbandonedOrOversizedTextRequestSendsNothing) {
    // Both sizes agree with rows * (columns + 1) + 2: 8 * 37 + 2 = 298 and 100 * 101 + 2 = 10102.
    EXPECT_EQ(text_request_size(8, 36), 298u);
    EXPECT_EQ(text_request_size(100, 100), 10102u);

    events({key_event('x'), key_event(KEY_ESCAPE)});
    command(0xF2, text_request(1, 8, 36, "Titre"));
    EXPECT_TRUE(sent_frames().empty());

    // No event is queued for this request, and the hook would count any that an editor took in.
    int delivered = 0;
    on_event = [&](const Event&) { ++delivered; };
    const auto before = frame();
    command(0xF2, text_request(1, 100, 100, "Trop grand"));
    EXPECT_EQ(delivered, 0) << "no editor opened";
    EXPECT_EQ(diff(before, frame()).count, 0);
    EXPECT_TRUE(sent_frames().empty());
}

TEST_F(ServerDialogs, ATextRequestLargerThanTheScreenIsSafelyAbandoned) {
    struct Case {
        uint8_t rows, columns;
    };
    // Both within the size limit, neither fits on the screen.
    for (const Case c : {Case{255, 38}, Case{30, 255}}) {
        // By the same sum these need 255 * 39 + 2 = 9947 and 30 * 256 + 2 = 7682 bytes, both below
        // the 10102 refused above, so it is the screen and not the size check that is put to the
        // test.
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns));
        events({key_event('x'), key_event(KEY_ESCAPE)});
        command(0xF2, text_request(1, c.rows, c.columns, "Grand"));
        EXPECT_TRUE(sent_frames().empty());
        EXPECT_EQ(hold_count(), 0u);
    }
}

}  // namespace
}  // namespace lobbytest
