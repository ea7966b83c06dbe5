// Framed text windows: where the frame, the title and the text go, and the
// table of slots with their own cursors and colours.
#include "pc/api/conio.h"
#include "tests/tools/install_fixture.h"
#include "tools/install/fenetre.h"

namespace {

using insttest::InstallTest;

class FenetreTest : public InstallTest {
  protected:
    void SetUp() override {
        InstallTest::SetUp();
        boot();
        fenetres_reset();
        conio::textmode(conio::C80);
    }
};

TEST_F(FenetreTest, DoubleFrameOneColumnInsideWithTheTitleCentred) {
    const int16_t f = ouvre_fenetre(" TITRE ", 5, 4, 75, 12, 0, 7, CADRE_DOUBLE);
    ASSERT_EQ(f, 0);
    // Corners at columns 6 and 74, rows 4 and 12; columns 5 and 75 stay blank.
    EXPECT_EQ(cells(4, 5, 3), std::string("\x20\xC9\xCD"));
    EXPECT_EQ(cells(4, 73, 3), std::string("\xCD\xBB\x20"));
    EXPECT_EQ(cells(12, 5, 3), std::string("\x20\xC8\xCD"));
    EXPECT_EQ(cells(12, 73, 3), std::string("\xCD\xBC\x20"));
    EXPECT_EQ(cells(8, 6, 1), "\xBA");
    EXPECT_EQ(cells(8, 74, 1), "\xBA");
    // (75 - 5 - 7 + 1) / 2 + 1 = 33: screen column 37.
    EXPECT_EQ(cells(4, 36, 9), "\xCD TITRE \xCD");
    EXPECT_EQ(attr(4, 5), 0x70);
    EXPECT_EQ(attr(12, 75), 0x70);
    EXPECT_EQ(attr(13, 5), 0x07);  // nothing outside the rectangle
    // Text starts at left + 3, top + 1 and wraps at right - 3.
    conio::cputs("ab");
    EXPECT_EQ(cells(5, 8, 2), "ab");
    conio::gotoxy(65, 1);
    conio::cputs("YZ");
    EXPECT_EQ(cells(5, 72, 1), "Y");
    EXPECT_EQ(cells(6, 8, 1), "Z");
    EXPECT_EQ(cells(5, 73, 1), " ");  // the margin before the frame
    EXPECT_EQ(fenetre_courante(), f);
}

TEST_F(FenetreTest, SingleFrameAndNoFrame) {
    ouvre_fenetre(" ERREUR ", 11, 21, 70, 23, 15, 4, CADRE_SIMPLE);
    EXPECT_EQ(cells(21, 12, 2), std::string("\xDA\xC4"));
    EXPECT_EQ(cells(21, 68, 2), std::string("\xC4\xBF"));
    EXPECT_EQ(cells(22, 12, 1), "\xB3");
    EXPECT_EQ(cells(23, 12, 2), std::string("\xC0\xC4"));
    EXPECT_EQ(cells(23, 69, 1), "\xD9");
    EXPECT_EQ(attr(22, 40), 0x4F);
    conio::cputs("x");
    EXPECT_EQ(cells(22, 14, 1), "x");
    // Without a frame the whole rectangle is the window.
    ouvre_fenetre("ignored", 1, 1, 10, 2, 1, 1, CADRE_AUCUN);
    EXPECT_EQ(cells(1, 1, 10), std::string(10, ' '));
    EXPECT_EQ(attr(1, 1), 0x11);
    conio::cputs("y");
    EXPECT_EQ(cells(1, 1, 1), "y");
}

TEST_F(FenetreTest, EachWindowKeepsItsCursorAndColours) {
    const int16_t a = ouvre_fenetre("", 1, 1, 40, 10, 15, 5, CADRE_SIMPLE);
    conio::cputs("un");
    const int16_t b = ouvre_fenetre("", 41, 1, 80, 10, 0, 7, CADRE_SIMPLE);
    conio::cputs("deux");
    EXPECT_EQ(dans_fenetre(a), a);
    conio::cputs("+");
    EXPECT_EQ(cells(2, 4, 3), "un+");
    EXPECT_EQ(attr(2, 6), 0x5F);
    inverse_video();
    conio::cputs("i");
    EXPECT_EQ(attr(2, 7), 0x75);  // 15 loses its bright bit as a background
    normal_video();
    EXPECT_EQ(dans_fenetre(b), b);
    conio::cputs("!");
    EXPECT_EQ(cells(2, 44, 5), "deux!");
    EXPECT_EQ(attr(2, 48), 0x70);
    // A freed slot leaves the screen as it is and cannot be entered.
    ferme_fenetre(a);
    EXPECT_EQ(cells(2, 4, 3), "un+");
    EXPECT_EQ(dans_fenetre(a), -1);
    EXPECT_EQ(dans_fenetre(-1), -1);
    EXPECT_EQ(dans_fenetre(kFenetres), -1);
    EXPECT_EQ(fenetre_courante(), b);
}

TEST_F(FenetreTest, TenSlotsThenNone) {
    for (int16_t i = 0; i < kFenetres; ++i)
        EXPECT_EQ(ouvre_fenetre("", 1, 1, 20, 5, 1, 1, CADRE_AUCUN), i);
    EXPECT_EQ(ouvre_fenetre("", 1, 1, 20, 5, 1, 1, CADRE_AUCUN), -1);
    ferme_fenetre(3);
    EXPECT_EQ(ouvre_fenetre("", 1, 1, 20, 5, 1, 1, CADRE_AUCUN), 3);
}

}  // namespace
