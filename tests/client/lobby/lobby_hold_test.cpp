// While a window is open only the close and the launch get through; the rest
// of the server's commands wait for it, in order.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "client/gui/message_box.h"
#include "client/lobby/payload_reader.h"
#include "tests/client/lobby/lobby_fixture.h"
#include "tests/client/support/command_swap.h"

namespace lobbytest {
namespace {

using HeldCommands = LobbyTest;

// A window's events as the main loop's poll gives them: the server commands
// that get through, then Enter once a few polls found nothing more.
struct Live {
    int polls = 0;
    std::vector<uint8_t> delivered;
    std::function<void()> at_enter;
};
Live g_live;
constexpr int kPolls = 20;

int16_t live_source(Event* e) {
    ServerCommand c;
    while (g_live.polls-- > 0) {
        if (next_server_command(&c) > 0) {
            e->type = EV_SERVER_COMMAND;
            e->set_command(c);
            g_live.delivered.push_back(c.type);
            return e->type;
        }
    }
    g_live.polls = kPolls;
    if (g_live.at_enter) g_live.at_enter();
    e->type = EV_KEY;
    e->set_word(0, KEY_ENTER);
    return e->type;
}

// The launch is another unit's: here it only notes whether a window was open.
std::vector<uint16_t> g_launch_holds;
void launch_recorder(PayloadReader&) {
    g_launch_holds.push_back(hold_count());
}

// The main loop once the window is closed: every waiting command, in order
// (the place of one taken out of order gives a poll with nothing).
std::vector<uint8_t> main_loop_commands() {
    std::vector<uint8_t> types;
    ServerCommand c;
    for (int16_t got; (got = next_server_command(&c)) >= 0;) {
        if (got == 0) continue;
        types.push_back(c.type);
        dispatch_server_command(&c);
    }
    return types;
}

constexpr uint8_t kLaunch = 0xEB & 0x1F;

class HeldCommandsTest : public HeldCommands {
  protected:
    void SetUp() override {
        HeldCommands::SetUp();
        g_live = {};
        g_live.polls = kPolls;
        g_launch_holds.clear();
        launch_swap_.emplace(kLaunch, launch_recorder);
        set_modal_event_source(live_source);
    }
    void TearDown() override {
        launch_swap_.reset();
        g_live = {};
        HeldCommands::TearDown();
    }

  private:
    std::optional<CommandSwap> launch_swap_;
};

const std::vector<uint8_t> kSecond = bytes(std::string("Deuxi\x8Ame message") + '\0');

TEST_F(HeldCommandsTest, AMessageWaitsForTheOpenBoxThenShowsItsOwn) {
    server_frame(0xF0, kSecond);
    server_frame(0xE4);
    std::vector<bool> second_shown;
    g_live.at_enter = [&] { second_shown.push_back(shows("Deuxi\x8Ame message")); };
    EXPECT_EQ(message_box(1, 1, "Premier", "   OK  "), 1);
    EXPECT_TRUE(g_live.delivered.empty()) << "nothing got through to the open box";

    EXPECT_EQ(main_loop_commands(), (std::vector<uint8_t>{0xF0, 0xE4}));
    EXPECT_EQ(second_shown, (std::vector<bool>{false, true}))
        << "the second box opened only once the first was closed";
    EXPECT_EQ(hold_count(), 0u);
}

TEST_F(HeldCommandsTest, TheCloseEndsTheBoxWithMinusOneAndTheRestStillWaits) {
    server_frame(0xF0, kSecond);
    server_frame(0xE9);
    server_frame(0xEF);
    EXPECT_EQ(message_box(1, 1, "Premier", "   OK  "), -1);
    EXPECT_EQ(g_live.delivered, (std::vector<uint8_t>{0xE9}));
    EXPECT_EQ(main_loop_commands(), (std::vector<uint8_t>{0xF0, 0xEF}))
        << "the close was taken once, the others kept their order";
}

TEST_F(HeldCommandsTest, TheLaunchIsCarriedOutWhileTheBoxIsOpen) {
    server_frame(0xF0, kSecond);
    server_frame(0xEB, {3, 'x', 0});
    EXPECT_EQ(message_box(1, 1, "Premier", "   OK  "), 1);
    EXPECT_EQ(g_live.delivered, (std::vector<uint8_t>{0xEB}));
    ASSERT_EQ(g_launch_holds.size(), 1u);
    EXPECT_GT(g_launch_holds[0], 0u) << "run from inside the box";
    EXPECT_EQ(main_loop_commands(), (std::vector<uint8_t>{0xF0}));
}

TEST_F(HeldCommandsTest, TheCloseWithNoWindowOpenChangesNothing) {
    server_frame(0xE9);
    server_frame(0xF0, kSecond);
    std::vector<bool> shown;
    g_live.at_enter = [&] { shown.push_back(shows("Deuxi\x8Ame message")); };
    EXPECT_EQ(main_loop_commands(), (std::vector<uint8_t>{0xE9, 0xF0}));
    EXPECT_EQ(shown, (std::vector<bool>{true})) << "the message after it is shown as usual";
}

}  // namespace
}  // namespace lobbytest
