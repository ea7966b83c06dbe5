// Framed text windows on the console: a table of 10 slots, one of them
// current, each remembering its area, colours and cursor.
#pragma once

#include <cstdint>

inline constexpr int16_t kFenetres = 10;

// Frame styles.
inline constexpr int16_t CADRE_AUCUN = 0;
inline constexpr int16_t CADRE_SIMPLE = 1;
inline constexpr int16_t CADRE_DOUBLE = 2;

// Clears the rectangle (screen coordinates, 1-based) in background * 16 +
// text, draws the frame and the centred title, and makes the area inside the
// frame the current window. Returns the slot, or -1 when all are in use.
int16_t ouvre_fenetre(const char* titre, int16_t gauche, int16_t haut, int16_t droite, int16_t bas,
                      int16_t couleur_texte, int16_t couleur_fond, int16_t cadre);
// Makes a window current again, with its own cursor; -1 for a free slot.
int16_t dans_fenetre(int16_t fenetre);
// Frees the slot; what it showed stays on the screen.
void ferme_fenetre(int16_t fenetre);
// The current window's colours, as opened or with text and background swapped.
void normal_video();
void inverse_video();
// The current slot, or -1.
int16_t fenetre_courante();
// Frees every slot (a new program run starts with an empty table).
void fenetres_reset();
