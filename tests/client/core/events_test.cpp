// The client's single event source: the order of its poll, the mouse table,
// the keyboard filter, the two queues with their hold rule, and the countdown.
#include "client/core/events.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "client/core/countdown.h"
#include "client/core/queue.h"
#include "pc/api/cpu.h"
#include "pc/api/memory.h"
#include "pc/api/sound.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/mouse.h"
#include "tests/client/support/client_reset.h"

namespace {

// Gives each test a fresh headless machine on a virtual clock, which the tests advance themselves.
// poll() copies an event into last when one came, so last keeps its old value on a 0 result.
struct EventsTest : ::testing::Test {
    std::unique_ptr<pc::Machine> m;

    void SetUp() override {
        for (const char* n : {"KORVPC_DRIVE", "KORVPC_DIRS", "KORVPC_ENV", "KORVPC_PROGRAM",
                              "KORVPC_DEPTH", "KORVPC_OFF_FD", "PC_INPUT_FD", "PC_INPUT"})
            ::unsetenv(n);
        pc::Settings s;
        s.display = pc::Settings::DisplayKind::headless;
        s.clock = pc::Settings::ClockKind::virtual_clock;
        s.headless_power_off = false;
        m = std::make_unique<pc::Machine>(s);
        reset_client_state();
        ASSERT_EQ(static_cast<uint16_t>(mouse_reset()), 0xFFFF);
    }
    // Runs while m still exists, so the link, the hold and the countdown are put away before their
    // machine goes.
    void TearDown() override {
        link_close();
        hold_clear();
        timeout_arm(0);
    }

    // One poll; the type, or 0 when nothing came.
    uint16_t poll() {
        Event e;
        if (!poll_event(&e)) return 0;
        last = e;
        return e.type;
    }
    void buttons(uint16_t b) { m->mouse().set_buttons(b); }
    void key(uint8_t scan, uint8_t ch) { ASSERT_TRUE(m->keyboard().push(scan, ch)); }

    Event last;
};

constexpr uint16_t L = 1, R = 2, B = 3;

TEST_F(EventsTest, MouseTableForEveryPairOfButtonStates) {
    struct Case {
        uint16_t previous, current, type;
    };
    // None-to-none is left for the end. Left to right gives just the left release, and a right
    // button that stays down gives a press again, while a left one has its own held event.
    const Case cases[] = {
        {0, L, EV_LEFT_PRESS},         {0, R, EV_RIGHT_PRESS},   {0, B, EV_BOTH_BUTTONS},
        {L, 0, EV_LEFT_RELEASE},       {L, L, EV_LEFT_HELD},     {L, R, EV_LEFT_RELEASE},
        {L, B, EV_BOTH_BUTTONS},       {R, 0, EV_RIGHT_RELEASE}, {R, L, EV_RIGHT_UP_LEFT_DOWN},
        {R, R, EV_RIGHT_PRESS},        {R, B, EV_BOTH_BUTTONS},  {B, 0, EV_LEFT_RELEASE},
        {B, L, EV_RIGHT_UP_LEFT_DOWN}, {B, R, EV_LEFT_RELEASE},  {B, B, EV_BOTH_BUTTONS},
    };
    for (const Case& c : cases) {
        // Let go first: the mouse would show the program that release too.
        buttons(0);
        ASSERT_EQ(mouse_reset(), static_cast<int16_t>(0xFFFF));
        m->mouse().set_position(100, 50);
        buttons(c.previous);
        // Uses up the event of the first state, so that it becomes the previous one for the poll
        // under test.
        if (c.previous) poll();
        buttons(c.current);
        EXPECT_EQ(poll(), c.type) << "previous " << c.previous << " current " << c.current;
        EXPECT_EQ(last.x(), 100);
        EXPECT_EQ(last.y(), 50);
    }
    buttons(0);
    // Takes the release left over from the both-buttons case.
    poll();
    EXPECT_EQ(poll(), 0) << "no buttons before and now: no event";
}

// The key is pushed while the button is down, yet two polls return held events before it: the
// mouse goes first until its release is out.
TEST_F(EventsTest, HeldLeftButtonThenReleaseAndKeysWaitForTheRelease) {
    m->mouse().set_position(10, 20);
    buttons(L);
    EXPECT_EQ(poll(), EV_LEFT_PRESS);
    key(0x1E, 'a');
    m->mouse().set_position(11, 21);
    EXPECT_EQ(poll(), EV_LEFT_HELD);
    EXPECT_EQ(last.x(), 11);
    EXPECT_EQ(poll(), EV_LEFT_HELD) << "a held button yields an event at every poll";
    buttons(0);
    EXPECT_EQ(poll(), EV_LEFT_RELEASE);
    EXPECT_EQ(poll(), EV_KEY) << "the key comes after the release";
    EXPECT_EQ(last.key(), 'a');
}

// A key with character 0 becomes 256 plus its scan code: F9 is 256 + 43h = 323, Shift+F9 256 + 5Ch
// = 348. The loop stops at the first poll without a key, so the two breaks at the front must not
// cost a poll of their own.
TEST_F(EventsTest, KeyCodesAndCtrlCAndCtrlBreakNeverBecomeEvents) {
    key(0x2E, 0x03);  // Ctrl+C
    key(0x00, 0x00);  // Ctrl+Break
    key(0x43, 0x00);  // F9
    key(0x5C, 0x00);  // Shift+F9
    key(0x1C, 0x0D);  // Enter
    key(0x03, 0x82);  // é
    std::vector<uint16_t> codes;
    while (poll() == EV_KEY) codes.push_back(last.key());
    EXPECT_EQ(codes, (std::vector<uint16_t>{323, 348, 13, 0x82}));
}

// Fills 200 slots of 5 bytes, swaps one record for a new one, then empties the queue. Record 200
// takes the place that record 0 left, so reading it last shows that the ring wraps.
TEST(RingQueue, CapacityOrderAndRefusals) {
    pc::Settings s;
    s.display = pc::Settings::DisplayKind::headless;
    s.clock = pc::Settings::ClockKind::virtual_clock;
    s.headless_power_off = false;
    pc::Machine m(s);
    uint32_t free_before = dos::farcoreleft();
    RingQueue* q = queue_create(200, 5);
    ASSERT_NE(q, nullptr);
    uint8_t rec[5] = {};
    for (int i = 0; i < 200; ++i) {
        rec[0] = static_cast<uint8_t>(i);
        ASSERT_EQ(queue_put(q, rec), 1) << i;
    }
    EXPECT_EQ(q->full, 1);
    // Positions alone can't tell a full ring from an empty one; the flags do.
    EXPECT_EQ(q->head, q->tail);
    EXPECT_EQ(queue_put(q, rec), 0) << "the 201st is refused";
    uint8_t out[5];
    ASSERT_EQ(queue_get(q, out), 1);
    EXPECT_EQ(out[0], 0);
    rec[0] = 200;
    EXPECT_EQ(queue_put(q, rec), 1) << "one more after one out";
    for (int i = 1; i <= 200; ++i) {
        ASSERT_EQ(queue_get(q, out), 1);
        EXPECT_EQ(out[0], static_cast<uint8_t>(i)) << "records come out in the order they went in";
    }
    EXPECT_EQ(queue_get(q, out), 0);
    EXPECT_EQ(q->empty, 1);
    queue_free(q);
    EXPECT_EQ(dos::farcoreleft(), free_before);

    // A size whose product does not fit in 16 bits, and a failed allocation.
    EXPECT_EQ(queue_create(4096, 16), nullptr);
    m.heap().resize(free_before > 100 ? 100 : free_before);
    EXPECT_EQ(queue_create(200, 5), nullptr) << "storage cannot be had";
}

// Puts the payload on the far heap and hands it on by far address. The test frees it after taking
// the command; link_close() does so for commands still queued. tag marks which command it was.
ServerCommand command_with_payload(uint8_t type, uint8_t tag) {
    void* p = dos::farmalloc(4);
    static_cast<uint8_t*>(p)[0] = tag;
    return ServerCommand{type, dos::far_of(p)};
}

uint8_t tag_of(const ServerCommand& c) {
    return *static_cast<uint8_t*>(dos::MK_FP(c.payload.seg, c.payload.off));
}

// E9h went in last but comes out first under the hold; E2h, E4h and F1h wait for hold_lower(). The
// free count is taken before link_open(), so a payload that nobody freed would show at the end.
TEST_F(EventsTest, HoldLetsOnlyCloseAndLaunchThroughAndKeepsTheRestInOrder) {
    PortSettings ps{1, 9600, 0, 0};
    uint32_t free_before = dos::farcoreleft();
    link_open(&ps);
    ServerCommand cmds[] = {command_with_payload(0xE2, 1), command_with_payload(0xE4, 2),
                            command_with_payload(0xF1, 3), command_with_payload(0xE9, 4)};
    for (const ServerCommand& c : cmds) ASSERT_EQ(command_queue_put(&c), 1);
    hold_raise();
    EXPECT_EQ(poll(), EV_SERVER_COMMAND) << "E9h passes the hold";
    ServerCommand got = last.command();
    EXPECT_EQ(got.type, 0xE9);
    EXPECT_EQ(tag_of(got), 4);
    dos::farfree(dos::MK_FP(got.payload.seg, got.payload.off));
    EXPECT_EQ(poll(), 0) << "the three others wait";
    hold_lower();
    std::vector<uint8_t> tags;
    while (poll() == EV_SERVER_COMMAND) {
        got = last.command();
        tags.push_back(tag_of(got));
        dos::farfree(dos::MK_FP(got.payload.seg, got.payload.off));
    }
    EXPECT_EQ(tags, (std::vector<uint8_t>{1, 2, 3})) << "in order, and E9h not a second time";
    link_close();
    EXPECT_EQ(dos::farcoreleft(), free_before) << "queues and payloads all released";
}

// E9h goes out under the hold while E2h stays queued. Its payload is freed here, so link_close()
// must release the other one alone.
TEST_F(EventsTest, ClosingTheLinkReleasesQueuedPayloadsButNotAnEmptyMark) {
    PortSettings ps{1, 9600, 0, 0};
    uint32_t free_before = dos::farcoreleft();
    link_open(&ps);
    ServerCommand a = command_with_payload(0xE9, 1), b = command_with_payload(0xE2, 2);
    command_queue_put(&a);
    command_queue_put(&b);
    hold_raise();
    ASSERT_EQ(poll(), EV_SERVER_COMMAND);
    ServerCommand got = last.command();
    dos::farfree(dos::MK_FP(got.payload.seg, got.payload.off));
    link_close();
    EXPECT_EQ(dos::farcoreleft(), free_before);
}

// A limit of 5 lets five ticks pass and expires on the sixth, when vector 08h goes back to the old
// handler. 54925494 ns is one tick of the PC timer, about 18.2 a second.
TEST_F(EventsTest, CountdownExpiresOnTheTickAfterItsLimitAndPutsTheTimerBack) {
    dos::FarPtr timer = dos::getvect(0x08);
    timeout_arm(0);
    EXPECT_EQ(dos::getvect(0x08), timer) << "disarming a disarmed countdown changes nothing";
    timeout_arm(5);
    EXPECT_NE(dos::getvect(0x08), timer);
    EXPECT_EQ(dos::getvect(0x60), timer) << "the previous handler is parked in 60h";
    uint32_t ticks = dos::bios_ticks();
    for (int i = 1; i <= 5; ++i) {
        m->virtual_clock()->advance_ns(54925494);
        dos::enable();
        EXPECT_EQ(timeout_take_expiry(), 0) << "tick " << i;
    }
    m->virtual_clock()->advance_ns(54925494);
    dos::enable();
    EXPECT_EQ(timeout_take_expiry(), 1) << "the 6th tick";
    EXPECT_EQ(dos::getvect(0x08), timer);
    EXPECT_EQ(dos::bios_ticks() - ticks, 6u) << "every tick reached the BIOS";
    EXPECT_EQ(timeout_armed(), 0);
}

// Three ticks use up the first limit without expiring. If they still counted after timeout_arm(2),
// the next tick would expire at once; instead two pass and the third expires.
TEST_F(EventsTest, ReArmingRestartsTheCountWithTheNewLimit) {
    timeout_arm(3);
    for (int i = 0; i < 3; ++i) {
        m->virtual_clock()->advance_ns(54925494);
        dos::enable();
    }
    timeout_arm(2);
    for (int i = 0; i < 2; ++i) {
        m->virtual_clock()->advance_ns(54925494);
        dos::enable();
        EXPECT_EQ(timeout_take_expiry(), 0);
    }
    m->virtual_clock()->advance_ns(54925494);
    dos::enable();
    EXPECT_EQ(timeout_take_expiry(), 1);
}

}  // namespace
