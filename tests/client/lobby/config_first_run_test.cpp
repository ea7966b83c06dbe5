// A new player's first start from an empty drive C: the settings questions
// run in order and leave a complete KORVANE.CFG behind.
#include <gtest/gtest.h>

#include <string>

#include "client/app/startup.h"
#include "pc/api/dos.h"
#include "pc/keyboard.h"
#include "tests/client/lobby/config_fixture.h"

namespace cfgtest {
namespace {

// The main loop gets Escape once the windows are done. Off line it ends at
// once; with a carrier the quit box comes, and Tab, Enter choose "Rester en
// ligne" there.
class FirstRunTest : public ConfigTest {
  protected:
    void end_in_main_loop() {
        machine_->keyboard().set_wanted_hook([this] {
            if (machine_->keyboard().empty()) machine_->keyboard().push(kEscape.scan, kEscape.ch);
        });
        set_fallback({kTab, kEnter});
    }
};

TEST_F(FirstRunTest, FirstRunAsksForEverySettingAndSavesThem) {
    put("KORVANE/MODMINIT.DAT", source_file("data/MODMINIT.DAT"));
    put("KORVANE/SERVEURS.DAT", source_file("data/SERVEURS.DAT"));
    boot();
    ASSERT_EQ(dos::putenv("PATH=C:\\KORVANE"), 0);
    end_in_main_loop();

    type_text("Gaston");  // personal settings
    type({kTab});
    type_text("lagaffe");
    type({kEnter, kEnter});
    type({kTab, kEnter});    // "Manuelle"
    type({kEnter, kEnter});  // the serial form as proposed
    type({kDown, kEnter});   // second modem
    type({kEnter});          // first access point
    type({kEnter});          // the reminder about the empty game list

    char program[] = "C:\\KORVANE\\KORVANE.EXE";
    char* argv[] = {program, nullptr};
    EXPECT_EQ(korvane_main(1, argv), 0);
    EXPECT_TRUE(script_used_up());

    const std::string f = slurp("KORVANE/KORVANE.CFG");
    ASSERT_EQ(f.size(), 477u + 31u * 85u);
    EXPECT_EQ(text_at(f, CFG_PSEUDO, 16), "Gaston");
    EXPECT_EQ(text_at(f, CFG_PASSWORD, 9), "lagaffe");
    EXPECT_EQ(text_at(f, CFG_PHONE1, 21), "01 49 26 70 23");
    EXPECT_EQ(text_at(f, CFG_PHONE2, 21), "01 49 26 70 24");
    EXPECT_EQ(text_at(f, CFG_INIT, 41), "AT&F&C1&D2");
    EXPECT_EQ(word_at(f, CFG_PORT), 1);
    EXPECT_EQ(word_at(f, CFG_SPEED), 38400);
    EXPECT_EQ(word_at(f, CFG_IRQ), 4) << "the default made explicit by the form";
    EXPECT_EQ(word_at(f, CFG_BASE), 0x3F8);
}

}  // namespace
}  // namespace cfgtest
