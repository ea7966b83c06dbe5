// The settings dialogs, driven by scripted keys and clicks, and what they
// leave in KORVANE.CFG.
#include "client/lobby/config_dialogs.h"

#include <gtest/gtest.h>

#include <string>

#include "client/core/config.h"
#include "client/gui/draw.h"
#include "client/lobby/config_file.h"
#include "client/lobby/list_dialogs.h"
#include "tests/client/lobby/config_fixture.h"

namespace cfgtest {
namespace {

constexpr const char* kCfg = "KORVANE/KORVANE.CFG";
constexpr Key kF{0x21, 'f'};

class DialogTest : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        boot();
        open_graphics();
        config_load();
    }
    void ship_lists() {
        put("KORVANE/MODMINIT.DAT", source_file("data/MODMINIT.DAT"));
        put("KORVANE/SERVEURS.DAT", source_file("data/SERVEURS.DAT"));
    }
    // Empties a pre-filled field in insert mode: to its end, then back over it.
    void clear_field(int n) {
        type({kEnd});
        type_times(kBackspace, n);
    }
};

TEST_F(DialogTest, EveryDialogWritesItsFieldsIntoTheFile) {
    ship_lists();
    // Pseudonym and password; Enter on the last field moves to the buttons.
    type_text("Gaston");
    type({kTab});
    type_text("lagaffe");
    type({kEnter, kEnter});
    ASSERT_EQ(personal_parameters_dialog(), 1);

    // The card: two lines, then "   OK  " with the mouse (the editor's
    // buttons have no key). The box is 310 wide, its buttons start at 394.
    type_text("Salut");
    type({kEnter});
    type_text("a tous");
    click(420, 447);
    visiting_card_dialog();

    // Serial port, overwrite mode: COM3, 57600, IRQ 5, base 2E8.
    type_text("3");
    type({kTab});
    type_text("57600");
    type({kTab});
    type_text("5");
    type({kTab});
    type_text("2E8");
    type({kEnter, kEnter});
    ASSERT_EQ(serial_port_dialog(), 1);

    // Third modem of the table.
    type({kDown, kDown, kEnter});
    modem_list_dialog();
    const std::string third_init = config_text(CFG_INIT);

    // Then by hand: string, method, escape, hang-up.
    clear_field(40);
    type_text("ATZ");
    type({kTab});
    type_text("p");
    type({kTab});
    type_text("%%%");
    type({kTab});
    type_text("ATH1");
    type({kEnter, kEnter});
    ASSERT_EQ(modem_settings_dialog(), 1);

    // Second access point, then the prefix by hand (numbers kept).
    type({kDown, kEnter});
    ASSERT_EQ(server_list_dialog(), 1);
    type_text("0,");
    type({kTab, kTab, kEnter, kEnter});
    ASSERT_EQ(service_access_dialog(), 1);

    EXPECT_TRUE(script_used_up());
    EXPECT_EQ(unscripted(), 0);
    EXPECT_EQ(third_init.rfind("AT", 0), 0u);

    const std::string f = slurp(kCfg);
    ASSERT_EQ(f.size(), 477u + 31u * 85u);
    struct Text {
        size_t at, size;
        std::string value;
    };
    for (const Text& t :
         {Text{1, 21, "03 20 14 70 23"}, Text{22, 21, "03 20 14 70 24"}, Text{43, 16, "Gaston"},
          Text{94, 9, "0,"}, Text{103, 9, "lagaffe"}, Text{112, 297, "Salut\na tous\n\n\n\n\n\n\n"},
          Text{417, 41, "ATZ"}, Text{458, 2, "P"}, Text{460, 4, "%%%"}, Text{464, 11, "ATH1"}}) {
        EXPECT_EQ(text_at(f, t.at, t.size), t.value) << "text at " << t.at;
    }
    struct Word {
        size_t at;
        uint16_t value;
    };
    for (const Word& w :
         {Word{409, 3}, Word{411, 57600}, Word{413, 5}, Word{415, 0x2E8}, Word{475, 31}}) {
        EXPECT_EQ(word_at(f, w.at), w.value) << "word at " << w.at;
    }
    EXPECT_EQ(f[0], 6);
}

TEST_F(DialogTest, PasswordLikeThePseudonymIsRefusedButNotInAnotherCase) {
    type_text("Gaston");
    type({kTab});
    type_text("Gaston");
    type({kEnter, kEnter});
    type({kEnter});  // the refusal's "   OK  "
    // The form again, the password field active: replace it.
    type({kTab});
    clear_field(6);
    type_text("gaston");
    type({kEnter, kEnter});
    ASSERT_EQ(personal_parameters_dialog(), 1);
    EXPECT_TRUE(script_used_up());
    EXPECT_STREQ(config_text(CFG_PASSWORD), "gaston");
}

TEST_F(DialogTest, ShortPseudonymOrPasswordIsRefusedAndCancelKeepsTheOldValues) {
    config_set_text(CFG_PSEUDO, "Ancien");
    config_set_text(CFG_PASSWORD, "vieux");
    struct Case {
        const char* pseudo;
        const char* password;
    };
    for (Case c : {Case{"ab", "abcd"}, Case{"abc", "abc"}}) {
        clear_field(6);
        type_text(c.pseudo);
        type({kTab});
        clear_field(5);
        type_text(c.password);
        type({kEnter, kEnter});
        type({kEnter});  // the refusal
        type({kEscape});
        EXPECT_EQ(personal_parameters_dialog(), 0) << c.pseudo;
        EXPECT_TRUE(script_used_up()) << c.pseudo << ": no refusal was shown";
        EXPECT_STREQ(config_text(CFG_PSEUDO), "Ancien");
        EXPECT_STREQ(config_text(CFG_PASSWORD), "vieux");
    }
    EXPECT_FALSE(there(kCfg)) << "nothing was confirmed";
}

TEST_F(DialogTest, SerialDefaultsAreShownAndStoredAsTyped) {
    // 115200 does not fit in 16 bits and is kept as 0; IRQ 0 and base 000
    // mean the defaults.
    type({kTab});
    type_text("115200");
    type({kTab});
    type_text("0");
    type({kTab});
    type_text("000");
    type({kEnter, kEnter});
    ASSERT_EQ(serial_port_dialog(), 1);
    EXPECT_EQ(config_word(CFG_SPEED), 0);
    EXPECT_EQ(config_word(CFG_IRQ), 0);
    EXPECT_EQ(config_word(CFG_BASE), 0);
    EXPECT_EQ(config_word(CFG_PORT), 1);
    // Shown with the defaults made explicit: confirming at once keeps them.
    type({kEnter, kEnter});
    ASSERT_EQ(serial_port_dialog(), 1);
    EXPECT_EQ(config_word(CFG_SPEED), 0);
    EXPECT_EQ(config_word(CFG_IRQ), 4);
    EXPECT_EQ(config_word(CFG_BASE), 0x3F8);
}

TEST_F(DialogTest, DialMethodMustBePOrTOrNothing) {
    // "X" shows the form again; an empty method is accepted.
    type({kTab});
    type_text("x");
    type({kEnter, kEnter});
    type({kTab});
    type({kBackspace});
    type({kHome});
    type({Key{0x53, 0}});  // Del
    type({kEnter, kEnter});
    ASSERT_EQ(modem_settings_dialog(), 1);
    EXPECT_TRUE(script_used_up());
    EXPECT_STREQ(config_text(CFG_DIAL_METHOD), "");
}

TEST_F(DialogTest, MissingTablesAreReportedAndChangeNothing) {
    const std::string init = config_text(CFG_INIT);
    modem_list_dialog();
    EXPECT_EQ(server_list_dialog(), 0);
    EXPECT_EQ(unscripted(), 2) << "one box for each missing file";
    EXPECT_EQ(config_text(CFG_INIT), init);
    EXPECT_STREQ(config_text(CFG_PHONE1), "");
}

TEST_F(DialogTest, CancelledPickListsChangeNothing) {
    ship_lists();
    const std::string init = config_text(CFG_INIT);
    type({kDown, kF});
    modem_list_dialog();
    type({kDown, kEscape});
    EXPECT_EQ(server_list_dialog(), 0);
    EXPECT_EQ(config_text(CFG_INIT), init);
    EXPECT_STREQ(config_text(CFG_PHONE1), "");
    EXPECT_FALSE(there(kCfg));
}

TEST_F(DialogTest, ModemListOpenedManyTimesKeepsNoHandle) {
    ship_lists();
    for (int i = 0; i < 40; ++i) {
        type({kEnter});
        modem_list_dialog();
    }
    EXPECT_EQ(unscripted(), 0);
    EXPECT_STREQ(config_text(CFG_INIT), "AT&FX4&C1&D2&K0N0%C0");
}

TEST_F(DialogTest, TableShorterThanARowOffersNothing) {
    put("KORVANE/SERVEURS.DAT", "Paris");
    type({kEnter});
    EXPECT_EQ(server_list_dialog(), 0);
    EXPECT_STREQ(config_text(CFG_PHONE1), "");
}

}  // namespace
}  // namespace cfgtest
