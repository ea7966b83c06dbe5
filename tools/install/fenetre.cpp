/*
 * Shares conio's single active window among several text windows, each kept in a slot of a fixed
 * table and known by its index. Opening or entering one first saves the cursor of the window being
 * left, so g_current must name the window conio is using. What lies under a window is not saved,
 * and closing one only frees its slot.
 */
#include "tools/install/fenetre.h"

#include <cstring>
#include <iterator>

#include "pc/api/conio.h"

namespace {

struct Fenetre {
    bool used = false;
    // Screen coordinates of the area for text, inside the frame if there is one; the cursor below
    // is relative to it.
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    int16_t text = 0, back = 0;
    int16_t cur_x = 1, cur_y = 1;
};

Fenetre g_slots[kFenetres];
int16_t g_current = -1;

struct Cadre {
    unsigned char tl, tr, bl, br, h, v;
};
// Indexed by the cadre argument; entry 0 holds the place of "no frame" and is not drawn.
constexpr Cadre kCadres[] = {
    {' ', ' ', ' ', ' ', ' ', ' '},
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},
};

void remember_cursor() {
    if (g_current < 0) return;
    g_slots[g_current].cur_x = static_cast<int16_t>(conio::wherex());
    g_slots[g_current].cur_y = static_cast<int16_t>(conio::wherey());
}

void put_at(int x, int y, unsigned char c) {
    conio::gotoxy(x, y);
    conio::putch(c);
}

void draw_frame(const Cadre& c, int width, int height) {
    // The sides stand one column in from the edges: a width of 20 puts them in columns 2 and 19.
    const int first = 2, last = width - 1;
    for (int x = first + 1; x < last; ++x) {
        put_at(x, 1, c.h);
        put_at(x, height, c.h);
    }
    for (int y = 2; y < height; ++y) {
        put_at(first, y, c.v);
        put_at(last, y, c.v);
    }
    put_at(first, 1, c.tl);
    put_at(last, 1, c.tr);
    put_at(first, height, c.bl);
    put_at(last, height, c.br);
}

bool valid(int16_t f) {
    return f >= 0 && f < kFenetres && g_slots[f].used;
}

}  // namespace

int16_t ouvre_fenetre(const char* titre, int16_t gauche, int16_t haut, int16_t droite, int16_t bas,
                      int16_t couleur_texte, int16_t couleur_fond, int16_t cadre) {
    int16_t slot = -1;
    for (int16_t i = 0; i < kFenetres; ++i)
        if (!g_slots[i].used) {
            slot = i;
            break;
        }
    if (slot < 0) return -1;
    // This must come before conio::window, because the cursor position is read relative to the
    // window still active.
    remember_cursor();

    conio::window(gauche, haut, droite, bas);
    // The background goes in the high four bits: text 15 on background 1 gives 31.
    conio::textattr(couleur_fond * 16 + couleur_texte);
    conio::clrscr();

    Fenetre& f = g_slots[slot];
    f = Fenetre{true, gauche, haut, droite, bas, couleur_texte, couleur_fond, 1, 1};
    if (cadre > 0 && cadre < static_cast<int16_t>(std::size(kCadres))) {
        draw_frame(kCadres[cadre], droite - gauche + 1, bas - haut + 1);
        const int len = titre ? static_cast<int>(std::strlen(titre)) : 0;
        if (len > 0) {
            // Centres the title on the top border: from column 10 to 49 with 6 letters, it starts
            // at (39 - 6 + 1) / 2 + 1 = 18, with 17 columns free on each side.
            conio::gotoxy((droite - gauche - len + 1) / 2 + 1, 1);
            conio::cputs(titre);
        }
        // Three columns go on each side, for the blank edge, the border and a margin, but only one
        // row at top and bottom.
        f.left = static_cast<int16_t>(gauche + 3);
        f.top = static_cast<int16_t>(haut + 1);
        f.right = static_cast<int16_t>(droite - 3);
        f.bottom = static_cast<int16_t>(bas - 1);
        conio::window(f.left, f.top, f.right, f.bottom);
    }
    conio::gotoxy(1, 1);
    g_current = slot;
    return slot;
}

int16_t dans_fenetre(int16_t fenetre) {
    if (!valid(fenetre)) return -1;
    // Entering the window that is already current is harmless: its cursor is saved, then set to
    // the same place.
    remember_cursor();
    const Fenetre& f = g_slots[fenetre];
    conio::window(f.left, f.top, f.right, f.bottom);
    conio::textattr(f.back * 16 + f.text);
    conio::gotoxy(f.cur_x, f.cur_y);
    g_current = fenetre;
    return fenetre;
}

void ferme_fenetre(int16_t fenetre) {
    if (!valid(fenetre)) return;
    g_slots[fenetre].used = false;
    // With no current window the video calls do nothing, until another is opened or entered.
    if (g_current == fenetre) g_current = -1;
}

void normal_video() {
    if (g_current < 0) return;
    const Fenetre& f = g_slots[g_current];
    conio::textattr(f.back * 16 + f.text);
}

void inverse_video() {
    if (g_current < 0) return;
    const Fenetre& f = g_slots[g_current];
    // The text colour loses its brightness bit to fit the background's three bits: text 14 on 1
    // becomes 6 * 16 + 1 = 97.
    conio::textattr((f.text & 0x07) * 16 + f.back);
}

int16_t fenetre_courante() {
    return g_current;
}

void fenetres_reset() {
    for (Fenetre& f : g_slots) f = Fenetre{};
    g_current = -1;
}
