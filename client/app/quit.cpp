/*
 * Turns the player's answers into a decision to leave: quit_dialog raises the quit flag itself,
 * while windows_warning just returns a value for its caller to act on.
 */
#include "client/app/quit.h"

#include "client/app/quit_flag.h"
#include "client/gui/message_box.h"
#include "client/lobby/dial.h"
#include "client/serial/serial.h"
#include "pc/cp437.h"

void quit_dialog() {
    if (!carrier()) {
        set_quit_flag();
        return;
    }
    // message_box answers with the button's number, counted from 1; 3 or any unexpected value
    // cancels and leaves the flag alone.
    switch (message_box(1, 3, "De quelle façon voulez-vous quitter ?"_cp, "Raccrocher",
                        "Rester en ligne", " Annuler")) {
        case 1:
            hang_up();
            set_quit_flag();
            break;
        case 2:
            set_quit_flag();
            break;
        default:
            break;
    }
}

int16_t windows_warning() {
    int16_t r =
        message_box(4, 2, "Pour jouer en réseau, vous devez quitter Windows afin"_cp,
                    "d'utiliser la puissance de votre PC de façon optimale."_cp,
                    "Sous Windows 95, cliquez sur \"Arrêter\", puis"_cp,
                    "sur \"Redémarrer l'ordinateur en mode MS-DOS\""_cp, " Quitter", " Continuer");
    return r == 2 ? 1 : 0;
}
