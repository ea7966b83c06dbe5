// Hanging up: logout, back to command mode, the hang-up command.
#include "client/lobby/dial.h"
#include "client/lobby/frames.h"
#include "client/serial/serial.h"
#include "tests/client/lobby/link_fixture.h"

namespace {

using linktest::kEscape;
using linktest::kStatusIdle;
using linktest::Rule;

// The search resumes one character after each match, so overlapping matches count: "++++" holds
// "+++" twice.
size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

class HangUp : public linktest::LinkTest {
  protected:
    // The panel check comes first, while the link is still open. Mode 0 then undoes the 7 that
    // DirectLineOnlyLogsOut sets.
    void TearDown() override {
        EXPECT_EQ(busy_panel_open(), 0);
        set_line_mode(0);
        LinkTest::TearDown();
    }
};

TEST_F(HangUp, WithoutCarrierOnlyBeeps) {
    hang_up();
    // The pumps give any byte already queued time to reach the line, so the empty check means
    // something.
    for (int i = 0; i < 3; ++i) pump();
    EXPECT_EQ(sent(), "");
}

TEST_F(HangUp, LogsOutThenHangsUp) {
    call_up();
    // Rules are consumed in order, each searched for after the previous match. The second also
    // drops carrier detect, which the last check reads.
    rules({{"+++", "OK\r\n"}, {"ATH0\r", "OK\r\n", kStatusIdle}});
    watch_panel({linktest::cp("Déconnexion en cours ...")});
    hang_up();
    std::string s = sent();
    size_t logout = s.find(std::string("\x02\x01\xC7", 3));
    ASSERT_NE(logout, std::string::npos);
    EXPECT_NE(s.find("*RACR\n"), std::string::npos);
    EXPECT_LT(logout, s.find("+++"));
    EXPECT_LT(s.find("+++"), s.find("ATH0\r"));
    EXPECT_EQ(s.find("AT\r"), std::string::npos) << "the first escape was answered";
    EXPECT_TRUE(panel_showed(linktest::cp("Déconnexion en cours ...")));
    EXPECT_TRUE(shown_.empty());
    for (int i = 0; i < 3; ++i) pump();
    EXPECT_EQ(carrier(), 0);
}

TEST_F(HangUp, EscapeSequenceUnanswered) {
    call_up();
    boxes({{"Echec retour au mode commande"}});
    hang_up();
    std::string s = sent();
    // With no rule the peer stays silent: one first attempt and three more make 4 escapes, with 3
    // attentions between them.
    EXPECT_EQ(count(s, "+++"), 4u);
    EXPECT_EQ(count(s, "AT\r"), 3u) << "attention before every later attempt";
    EXPECT_EQ(s.find("ATH0"), std::string::npos);
    EXPECT_EQ(shown_, std::vector<std::string>{"Echec retour au mode commande"});
}

TEST_F(HangUp, HangUpCommandUnanswered) {
    call_up();
    // This reply is enough to move on to ATH0. The rule leaves the status inputs alone, so carrier
    // detect stays up, and all four ATH0 go unanswered.
    rules({{"+++", "NO CARRIER\r\n"}});
    boxes({{"Echec raccrochage"}});
    hang_up();
    EXPECT_EQ(count(sent(), "ATH0\r"), 4u);
    EXPECT_EQ(shown_, std::vector<std::string>{"Echec raccrochage"});
}

TEST_F(HangUp, EscapeKeepsTheCall) {
    call_up();
    // No reply and no status change: the player presses Escape once "+++" is out, and ATO takes
    // the modem back to the call.
    rules({Rule{"+++", "", -1, true}});
    hang_up();
    std::string s = sent();
    EXPECT_NE(s.find("ATO\r"), std::string::npos);
    EXPECT_EQ(s.find("ATH0"), std::string::npos);
    EXPECT_EQ(carrier(), 1);
}

TEST_F(HangUp, DirectLineOnlyLogsOut) {
    // SetUp opened the link in another mode, so it is closed and opened again under mode 7.
    link_close();
    set_line_mode(7);
    PortSettings ps{1, 9600, 0, 0};
    link_open(&ps);
    call_up();
    hang_up();
    for (int i = 0; i < 3; ++i) pump();
    std::string s = sent();
    EXPECT_NE(s.find("*RACR\n"), std::string::npos);
    EXPECT_EQ(s.find("AT"), std::string::npos);
}

}  // namespace
