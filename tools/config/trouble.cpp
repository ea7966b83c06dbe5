/*
 * Tells the player in French why a game file could not be changed, then waits for a key. The
 * reason is either chosen by the caller or derived by trouble_of_open from the DOS error of a
 * failed open. Accented texts carry the _cp suffix; plain ASCII ones do without it.
 */
#include "tools/config/trouble.h"

#include "lib/console/console.h"
#include "pc/api/dos.h"
#include "pc/cp437.h"

void report_trouble(const char* path, FileTrouble why, int dos_error) {
    switch (why) {
        case FileTrouble::missing:
            tool_printf("ERREUR: Fichier %s introuvable\n", path);
            break;
        case FileTrouble::locked:
            tool_printf("ERREUR: Fichier %s protégé en écriture, il n'a pas été modifié\n"_cp,
                        path);
            break;
        case FileTrouble::damaged:
            tool_printf("ERREUR: Fichier %s endommagé, il n'a pas été modifié\n"_cp, path);
            break;
        case FileTrouble::unwritten:
            tool_printf("ERREUR: Impossible d'écrire %s, le fichier n'a pas été modifié\n"_cp,
                        path);
            break;
        case FileTrouble::cut_short:
            // Part of the write may have reached the file, so this text does not claim that it is
            // unchanged.
            tool_printf("ERREUR: Écriture du fichier %s interrompue\n"_cp, path);
            break;
        case FileTrouble::inaccessible:
            // Only this case prints dos_error; for the others its value has no effect.
            tool_printf("ERREUR %d: Fichier %s inaccessible, il n'a pas été modifié\n"_cp,
                        dos_error, path);
            break;
        case FileTrouble::outside:
            tool_printf("ERREUR: Fichier %s hors du répertoire du jeu, il n'a pas été modifié\n"_cp,
                        path);
            break;
    }
    press_a_key();
}

void report_short_command_line() {
    tool_print("ERREUR: Ligne de commande incomplète, aucun fichier modifié\n"_cp);
    press_a_key();
}

FileTrouble trouble_of_open(int dos_error) {
    switch (dos_error) {
        case dos::err::nofile:
        // A caller allowed to create the file, such as rewrite_open, tests for nofile before
        // coming here; an absent directory is still reported as missing.
        case dos::err::nopath:
            return FileTrouble::missing;
        case dos::err::access:
            return FileTrouble::locked;
        default:
            return FileTrouble::inaccessible;
    }
}
