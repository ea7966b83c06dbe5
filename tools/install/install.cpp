/*
 * Asks for a destination, copies the installer's files there and adds the PATH line to
 * AUTOEXEC.BAT. install_main tests for Windows, records the source directory, opens the two
 * windows and enters dialogue, which loops until Escape or until destination_ready has made the
 * destination current. Only then does installation run, since its copy command names no
 * destination drive and relies on the current one. Drive, directory, source and window slots are
 * file-level variables that reset sets at the start of a run.
 */
#include "tools/install/install.h"

#include <cstdio>
#include <cstring>

#include "lib/console/console.h"
#include "pc/api/conio.h"
#include "pc/api/cpu.h"
#include "pc/api/dos.h"
#include "pc/api/sound.h"
#include "pc/cp437.h"
#include "tools/install/autoexec.h"
#include "tools/install/fenetre.h"
#include "tools/install/fln_fix.h"
#include "tools/install/mkdirs.h"

namespace {

constexpr int kPathMax = 128;
constexpr int kRepDest = 30;  // rep_dest's bytes
constexpr int kEntry = kRepDest - 1;
// 34 characters of label, the drive and its colon, then 29 of directory: 34 + 2 + 29 = 65.
constexpr int kMenuWidth = 65;

constexpr int kTab = 9, kEnter = 13, kLineFeed = 10, kBackspace = 8, kEscape = 27;
constexpr int kUp = 72, kDown = 80;  // extended codes, and the letters H and P

constexpr uint8_t kScreen = 0x1E;
constexpr uint8_t kPlain = 0x07;
constexpr uint8_t kSelected = 0x5F;

char g_hd_drive = 'C';
// Begins with a backslash at all times, so it is never empty and copy_complete can look at its
// last character.
char g_rep_dest[kRepDest] = "\\KORVANE";
char g_source[kPathMax];
char g_menu_line1[kMenuWidth + 1];
int16_t g_aide = -1;
int16_t g_principale = -1;

const char* const kMenuLine2 =
    "                     Démarrer l'installation                     "_cp;

struct Aide {
    const char* lignes[3];
};
const Aide kAidemsg[2] = {
    {{"Appuyez sur ENTREE pour indiquer un autre disque dur ou un",
      "autre répertoire dans lequel KORVANELLE sera installé."_cp, ""}},
    {{"Appuyez sur ENTREE pour installer KORVANELLE, ou utilisez les",
      "flèches haut et bas pour modifier les lecteurs et répertoires"_cp,
      "d'installation ci-dessus."}},
};

// BIOS video service 1: the high byte of shape is the cursor's first scan line, the low byte its
// last. Bit 5 of the high byte hides it, as in cursor_off.
void set_cursor_shape(uint16_t shape) {
    dos::Regs r{};
    r.ax = 0x0100;
    r.cx = shape;
    dos::int86(0x10, r);
}

void beep() {
    dos::sound(3000);
    dos::delay(100);
    dos::nosound();
}

// One key; an extended key comes as its code once the zero is dropped.
int read_key() {
    const int c = conio::getch();
    return c == 0 ? conio::getch() : c;
}

void build_menu_line1() {
    std::snprintf(g_menu_line1, sizeof g_menu_line1,
                  "Disque et répertoire destination: %c:%-29s"_cp, g_hd_drive, g_rep_dest);
}

// One line in the error window under the main window.
void erreur(const char* text) {
    // The slot is freed at once but the text stays on the screen until efface_message, so repeated
    // errors do not fill the table.
    const int16_t f = ouvre_fenetre(" ERREUR ", 11, 21, 70, 23, 15, 4, CADRE_SIMPLE);
    conio::cputs(text);
    ferme_fenetre(f);
}

void efface_message() {
    ferme_fenetre(ouvre_fenetre("", 11, 21, 70, 23, 1, 1, CADRE_AUCUN));
    dans_fenetre(g_principale);
}

// The source: the installer's own directory, without the last backslash.
void find_source(const char* argv0) {
    // "A:\INSTALL.EXE" gives "A:". The length test leaves room for the zero; a name that is too
    // long or has no backslash falls back on the current directory.
    const char* cut = argv0 ? std::strrchr(argv0, '\\') : nullptr;
    if (cut && cut - argv0 < kPathMax) {
        std::memcpy(g_source, argv0, static_cast<size_t>(cut - argv0));
        g_source[cut - argv0] = '\0';
    } else if (!dos::getcwd(g_source, kPathMax)) {
        g_source[0] = '\0';
    }
    // A root comes back from getcwd as "A:\".
    const size_t len = std::strlen(g_source);
    if (len > 0 && g_source[len - 1] == '\\') g_source[len - 1] = '\0';
}

// Lower case and the dot fail here; fln_fix has already upper-cased what the player typed. strchr
// also matches the terminating zero, hence the separate test for it.
bool name_char(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // '%' is not among them: a batch file would read it as a variable.
    return std::strchr("_-$~!#&@'`^(){}", c) != nullptr && c != '\0';
}

// "NAME" or "NAME.EXT" with 1 to 8 and 1 to 3 characters.
bool dos_component(const char* s, size_t n) {
    // base is the index of the first dot, or n without one. "KORVANE.V10" gives base 7 and ext 3;
    // "KORVANE." is refused for its empty extension, and a second dot fails in name_char.
    size_t base = 0;
    while (base < n && s[base] != '.') ++base;
    const size_t ext = base < n ? n - base - 1 : 0;
    if (base == 0 || base > 8 || ext > 3 || (base < n && ext == 0)) return false;
    for (size_t i = 0; i < n; ++i)
        if (i != base && !name_char(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// Makes the destination the current drive and directory, creating it when
// needed; says what is wrong otherwise.
bool destination_ready() {
    char texte[80];
    // The floppy drives hold the distribution, not an installation.
    if (g_hd_drive == 'A' || g_hd_drive == 'B') {
        std::snprintf(texte, sizeof texte, "Le lecteur destination %c: n'est pas un disque dur",
                      g_hd_drive);
        erreur(texte);
        return false;
    }
    // Drives count from 0 for A, so C is 2. Reading the drive back is what shows whether the
    // change took place.
    const int drive = g_hd_drive - 'A';
    dos::setdisk(drive);
    if (dos::getdisk() != drive) {
        std::snprintf(texte, sizeof texte, "Le lecteur destination %c: est indisponible",
                      g_hd_drive);
        erreur(texte);
        return false;
    }
    std::snprintf(texte, sizeof texte, "Répertoire %s invalide"_cp, g_rep_dest);
    if (!rep_dest_valid(g_rep_dest)) {
        erreur(texte);
        return false;
    }
    dos::chdir("\\");
    if (dos::chdir(g_rep_dest) == 0) return true;
    if (mkdirs(g_rep_dest) == 0 && dos::chdir(g_rep_dest) == 0) return true;
    erreur(texte);
    return false;
}

// The menu until the player cancels (false) or the destination is ready.
bool dialogue() {
    const char* lignes[2] = {g_menu_line1, kMenuLine2};
    int16_t n = 2;
    for (;;) {
        build_menu_line1();
        message(n);
        aff_menu(g_principale, lignes, n, 2);
        int key;
        do {
            key = read_key();
        } while (key != kTab && key != kEnter && key != kEscape && key != kUp && key != kDown);
        efface_message();
        switch (key) {
            case kTab:
            case kDown:
                n = n == 2 ? 1 : 2;
                break;
            case kUp:
                n = n == 1 ? 2 : 1;
                break;
            case kEscape:
                return false;
            default:
                if (n == 1)
                    get_hd_rep();
                else if (destination_ready())
                    return true;
                break;
        }
    }
}

// Padding to 80 columns colours the whole row and carries the cursor to the next one, so the texts
// need no line end. This relies on the full-width window.
void ligne(const char* text) {
    conio::cprintf("%-80s", text);
}

// Every file of the source is in the destination with its size: the copy's
// own messages are the command interpreter's, but a copy cut short (a full
// disk) must not be announced as an installation.
bool copy_complete() {
    char pattern[kPathMax + 8];
    std::snprintf(pattern, sizeof pattern, "%s\\*.*", g_source);
    const char* sep = g_rep_dest[std::strlen(g_rep_dest) - 1] == '\\' ? "" : "\\";
    dos::ffblk f;
    for (int found = dos::findfirst(pattern, &f, 0); found == 0; found = dos::findnext(&f)) {
        char copie[kRepDest + 16];
        std::snprintf(copie, sizeof copie, "%c:%s%s%s", g_hd_drive, g_rep_dest, sep, f.ff_name);
        // A block of its own, because f holds the position from which findnext carries on.
        dos::ffblk c;
        if (dos::findfirst(copie, &c, 0) != 0 || c.ff_fsize != f.ff_fsize) return false;
    }
    return true;
}

int installation() {
    conio::window(1, 1, 80, 25);
    conio::textattr(kPlain);
    conio::clrscr();
    cursor_on();
    char commande[kPathMax + kRepDest + 16];
    // Gives for example "copy A:\*.* \KORVANE". The directory goes in unquoted, which is why
    // rep_dest_valid must have refused spaces and redirection characters first.
    std::snprintf(commande, sizeof commande, "copy %s\\*.* %s", g_source, g_rep_dest);
    dos::system(commande);

    conio::textattr(kScreen);
    char texte[120];
    // Checked before AUTOEXEC.BAT is touched, so that the message below saying the file is
    // unchanged holds true.
    if (!copy_complete()) {
        std::snprintf(texte, sizeof texte, "Les fichiers n'ont pas pu être copiés dans %c:%s"_cp,
                      g_hd_drive, g_rep_dest);
        ligne(texte);
        std::snprintf(texte, sizeof texte,
                      "Libérez de la place sur le disque %c:, puis recommencez l'installation"_cp,
                      g_hd_drive);
        ligne(texte);
        ligne("Le fichier C:\\AUTOEXEC.BAT n'a pas été modifié"_cp);
        conio::cputs("\r\n");
        conio::textattr(kPlain);
        return kCopyFailed;
    }

    const int16_t copie = backup_autoexec();
    char path[kRepDest + 32];
    path_line(path, sizeof path, g_hd_drive, g_rep_dest);
    // A result of 0 means no backup was needed and lets the line be added; -1 keeps add_path_line
    // from being called at all.
    if (copie >= 0 && add_path_line("c:\\autoexec.bat", path)) {
        ligne("Le fichier C:\\AUTOEXEC.BAT à été modifié"_cp);
        if (copie == 1) ligne("Auparavant une copie à été faite dans C:\\AUTOEXEC.KRV"_cp);
    } else {
        // Without its backup the player's file is left alone.
        if (copie < 0) ligne("C:\\AUTOEXEC.BAT n'a pas pu être copié dans C:\\AUTOEXEC.KRV"_cp);
        ligne("IMPORTANT:");
        ligne("Rajoutez la ligne suivante à la fin de votre fichier AUTOEXEC.BAT :"_cp);
        conio::textattr(kPlain);
        conio::cputs(path);
        conio::textattr(kScreen);
    }
    ligne("Eteignez et redémarrez votre ordinateur, puis tapez: KORVANE (sous MS-DOS)"_cp);
    conio::cputs("\r\n");
    conio::textattr(kPlain);
    // Also returned when the player has to add the PATH line by hand, since the files themselves
    // are in place.
    return kInstalled;
}

void reset() {
    g_hd_drive = 'C';
    std::strcpy(g_rep_dest, "\\KORVANE");
    g_source[0] = '\0';
    g_aide = g_principale = -1;
    fenetres_reset();
}

}  // namespace

// For 1600h, AL of 00h or 80h means no enhanced-mode Windows; 4680h then catches other modes, AL
// still at 80h meaning that nobody answered. The registers are cleared in between because the
// first call left its results there.
uint16_t windows_check() {
    dos::Regs r{};
    r.ax = 0x1600;
    dos::int86(0x2F, r);
    if (r.al() != 0x00 && r.al() != 0x80) return 1;
    r = dos::Regs{};
    r.ax = 0x4680;
    dos::int86(0x2F, r);
    return r.al() != 0x80 ? 1 : 0;
}

void cursor_off() {
    set_cursor_shape(0x2022);
}

void cursor_on() {
    set_cursor_shape(0x010C);
}

// Input also ends by itself, without Enter, once length characters are in, so the last one cannot
// be erased. Characters are stored only while n is below length, which keeps buffer[length] for
// the zero.
int16_t gets_kb(char* buffer, int16_t length) {
    cursor_on();
    int16_t n = 0;
    while (n < length) {
        const int c = conio::getch();
        if (c == 0) {
            // A key without a character stores nothing.
            conio::getch();
            continue;
        }
        if (c == kBackspace) {
            if (n == 0) {
                beep();
            } else {
                --n;
                conio::cputs("\b \b");
            }
            continue;
        }
        if (c == kEnter || c == kLineFeed) break;
        if (c == kEscape) {
            buffer[n++] = static_cast<char>(c);
            buffer[n] = '\0';
            conio::cputs("\r\n");
            cursor_off();
            return n;
        }
        conio::putch(c);
        buffer[n++] = static_cast<char>(c);
    }
    buffer[n] = '\0';
    conio::cputs("\r\n");
    cursor_off();
    return n;
}

void get_hd_rep() {
    dans_fenetre(g_principale);
    conio::gotoxy(35, 3);
    conio::cputs(".............................");
    conio::gotoxy(35, 3);
    char saisie[kEntry + 1];
    const int16_t n = gets_kb(saisie, kEntry);
    // Escape is stored last, so the final character reveals it. Then, as on empty input, the old
    // destination stays.
    if (n == 0 || saisie[n - 1] == kEscape) return;
    fln_fix(saisie);
    const char* chemin = saisie;
    const char* colon = std::strrchr(saisie, ':');
    // "d:games/kv" is "D:GAMES\KV" by now and gives drive D and "\GAMES\KV"; "D:" alone gives the
    // root, "\". Without a letter in front, the colon stays in the path and rep_dest_valid refuses
    // it.
    if (colon && saisie[0] >= 'A' && saisie[0] <= 'Z') {
        g_hd_drive = saisie[0];
        chemin = colon + 1;
    }
    // What does not fit in rep_dest is cut off.
    size_t n_dest = 0;
    if (chemin[0] != '\\') g_rep_dest[n_dest++] = '\\';
    for (const char* p = chemin; *p && n_dest < kEntry; ++p) g_rep_dest[n_dest++] = *p;
    g_rep_dest[n_dest] = '\0';
}

void aff_menu(int16_t fenetre, const char* const* lignes, int16_t selected, int16_t count) {
    dans_fenetre(fenetre);
    for (int16_t i = 1; i <= count; ++i) {
        conio::gotoxy(1, 2 * i + 1);
        if (i == selected)
            conio::textattr(kSelected);
        else
            normal_video();
        conio::cputs(lignes[i - 1]);
    }
    normal_video();
}

void message(int16_t n) {
    if (n < 1 || n > 2) return;
    const Aide& a = kAidemsg[n - 1];
    dans_fenetre(g_aide);
    conio::gotoxy(1, 1);
    // Padding to 64 columns wipes what a longer text left behind. No line end follows the third
    // line, since it fills the window's last row.
    conio::cprintf("%-64s\r\n%-64s\r\n%-64s", a.lignes[0], a.lignes[1], a.lignes[2]);
}

char hd_drive() {
    return g_hd_drive;
}

const char* rep_dest() {
    return g_rep_dest;
}

// A lone "\" passes, as the loop has nothing to check. "\A\\B" fails on its empty component, while
// a single backslash at the end is accepted.
bool rep_dest_valid(const char* dir) {
    if (!dir || dir[0] != '\\' || std::strlen(dir) >= kRepDest) return false;
    for (const char* p = dir + 1; *p;) {
        const char* end = std::strchr(p, '\\');
        const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (!dos_component(p, n)) return false;
        if (!end) break;
        p = end + 1;
    }
    return true;
}

int install_main(int argc, char* argv[]) {
    reset();
    const bool skip = argc > 1 && (argv[1][0] == 'w' || argv[1][0] == 'W');
    if (!skip && windows_check()) {
        tool_print(
            "Vous devez quitter Windows pour installer et utiliser KORVANE\n"
            "Sous Windows 95, cliquez sur \"Arrêter\", puis sur\n"
            "\"Redémarrer l'ordinateur en mode MS-DOS\"\n"_cp);
        press_a_key();
        return kUnderWindows;
    }
    // Must come before destination_ready changes drive and directory: the getcwd fallback would
    // otherwise name the destination as the source.
    find_source(argc > 0 ? argv[0] : nullptr);

    conio::textmode(conio::C80);
    conio::window(1, 1, 80, 25);
    conio::textattr(kScreen);
    conio::clrscr();
    cursor_off();
    g_aide = ouvre_fenetre(" ESC pour annuler ", 5, 15, 75, 19, 15, 5, CADRE_SIMPLE);
    g_principale = ouvre_fenetre(" INSTALLATION DE KORVANELLE ", 5, 4, 75, 12, 0, 7, CADRE_DOUBLE);

    if (!dialogue()) {
        conio::window(1, 1, 80, 25);
        conio::textattr(kPlain);
        conio::clrscr();
        cursor_on();
        return kCancelled;
    }
    return installation();
}
