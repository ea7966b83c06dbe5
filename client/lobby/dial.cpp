/*
 * Takes the player from an idle line to a logged-in session, and back to a closed line.
 * connect_to_service runs its phases in a fixed order: checks of carrier and settings, modem
 * initialisation, dialling (skipped on a direct line), identification, then login, repeated while
 * the server refuses the password. The phases write to the line and then wait in wait_for_strings
 * or wait_for_strings_list, whose result picks the next step: 1 and up is the position of the text
 * that was seen, 0 means none came, SERIAL_ABORTED means the player pressed Escape. The settings
 * record supplies the modem strings, numbers and identity.
 */
#include "client/lobby/dial.h"

#include <cstdio>
#include <cstring>

#include "client/core/config.h"
#include "client/core/countdown.h"
#include "client/core/events.h"
#include "client/core/version.h"
#include "client/gui/draw.h"
#include "client/gui/message_box.h"
#include "client/lobby/config_dialogs.h"
#include "client/lobby/frames.h"
#include "client/lobby/list_dialogs.h"
#include "client/lobby/lobby_lists.h"
#include "client/serial/busy_panel.h"
#include "client/serial/serial.h"
#include "client/terminal/terminal.h"
#include "pc/api/runtime.h"
#include "pc/api/sound.h"
#include "pc/cp437.h"

namespace {

constexpr const char* kOk = "   OK  ";
// Bounds the retry loops. In most of them it counts sendings, but in dial_number it counts waits
// for a single dialling.
constexpr int16_t kAttempts = 4;
constexpr uint8_t kAlphanumeric = 0x0F;

// The order is tied to the enum below: a wait on this list returns the 1-based position of the
// match, so "BUSY" comes back as 4, kBusy. The length 6 is also written out at both calls that use
// the list.
constexpr const char* kResultCodes[6] = {"CONNECT", "NO DIALTONE", "NO ANSWER",
                                         "BUSY",    "DELAYED",     "NO CARRIER"};
enum : int16_t { kConnect = 1, kNoDialtone, kNoAnswer, kBusy, kDelayed, kNoCarrier };

int16_t g_dial_abandon = 0;

bool modem_mode() {
    return line_mode() == 0;
}
bool aborted(int16_t r) {
    return r == SERIAL_ABORTED;
}

// What the abort point does first in every phase.
void leave_phase() {
    timeout_arm(0);
    busy_panel_close();
}

void tell(const char* line) {
    message_box(1, 1, line, kOk);
}

void tell_exchange_failed() {
    tell("Echec: échange des données perturbé"_cp);
}

// Text followed by a carriage return, in one text frame.
void send_line_command(const char* text) {
    char line[64];
    std::snprintf(line, sizeof line, "%s\r", text);
    send_text_command(line);
}

// A phase that returns failed has closed the busy panel and told the player; one that returns
// aborted has done neither and leaves the panel to went_on.
enum class Phase { ok, failed, aborted };

// Whether the call goes on after a phase; an aborted one is left first.
bool went_on(Phase p) {
    if (p == Phase::aborted) leave_phase();
    return p == Phase::ok;
}

// Wakes the modem and sends its initialisation string (or greets the far end
// of a direct line).
Phase initialise_modem() {
    busy_panel_show("Initialisation du modem");
    if (modem_mode()) {
        int16_t r = 0;
        // ATQ0 turns the modem's result codes on. Without them the OK awaited here and the codes
        // read later would never arrive.
        for (int16_t i = 0; i < kAttempts && r != 1; ++i) {
            com_write_string("ATQ0\r");
            r = wait_for_strings(1, 1, "OK");
            if (aborted(r)) return Phase::aborted;
        }
        if (r != 1) {
            busy_panel_close();
            message_box(2, 1, "Le modem ne répond pas"_cp,
                        "Vérifiez le paramétrage du port série"_cp, kOk);
            return Phase::failed;
        }
    }
    dos::delay(100);
    int16_t r = 0;
    // Only silence is retried. An "ERR" gives 2, which ends the loop at once and leads to the
    // failure message, since the same string would be rejected again.
    for (int16_t i = 0; i < kAttempts && r == 0; ++i) {
        if (modem_mode()) {
            com_write_string(config_text(CFG_INIT));
            com_write_string("\r");
        } else {
            com_write_string("RING");
            com_write_string("CONNECT");
        }
        r = wait_for_strings(3, 2, "OK", "ERR");
        if (aborted(r)) return Phase::aborted;
    }
    busy_panel_close();
    if (r != 1) {
        message_box(5, 1, "Echec initialisation du modem",
                    "Sélectionnez le modèle de votre modem dans"_cp,
                    "le menu \"Configuration\" + \"Choix du modem\"",
                    "ou modifiez la chaine \"Initialisation\" dans",
                    "le menu \"Configuration\" + \"Paramétrage modem\""_cp, kOk);
        return Phase::failed;
    }
    return Phase::ok;
}

// Dials both numbers of the service, in an order chosen at random.
bool dial_service() {
    const char* first = config_text(CFG_PHONE1);
    const char* second = config_text(CFG_PHONE2);
    if (dos::rand() % 2) {
        const char* t = first;
        first = second;
        second = t;
    }
    // The second number is dialled only if the first fails. Escape during the first call also
    // counts as a failure, so it moves on to the second number rather than ending the connection
    // attempt.
    if (dial_number(first) || dial_number(second)) return true;
    no_answer_help();
    return false;
}

// Once connected: waits for the greeting, then sends the client's name and
// version until the server welcomes it.
Phase identify() {
    // Only an abort matters here: when the greeting does not come, the loop below still sends the
    // identification.
    int16_t r = wait_for_strings(1, 1, "etablie");
    if (aborted(r)) return Phase::aborted;
    r = 0;
    for (int16_t i = 0; i < kAttempts && r != 2; ++i) {
        com_write_string("DIVEZEDIZO");
        com_write_string(KORVANE_VERSION);
        com_write_string("\r");
        // Seeing "etablie" again gives 1, which is not yet a welcome, so the identification is
        // sent once more; only "bienvenue", 2, ends the loop early.
        r = wait_for_strings(10, 2, "etablie", "bienvenue");
        if (aborted(r)) return Phase::aborted;
    }
    if (r != 2) {
        busy_panel_close();
        tell_exchange_failed();
        return Phase::failed;
    }
    return Phase::ok;
}

// For refused and no_credit the busy panel is closed but nothing has been said, so
// connect_to_service must tell the player. After failed the player already knows, and after
// aborted the panel is still open.
enum class Login { accepted, refused, no_credit, failed, aborted };

// Sends the pseudonym until the password is asked for, then the password;
// the server's answer says whether the player is in.
Login log_in() {
    int16_t r = 0;
    for (int16_t i = 0; i < kAttempts && r != 1; ++i) {
        send_line_command(config_text(CFG_PSEUDO));
        r = wait_for_strings(3, 1, "passe");
        if (aborted(r)) return Login::aborted;
    }
    if (r != 1) {
        busy_panel_close();
        tell_exchange_failed();
        return Login::failed;
    }
    // Unlike the pseudonym, the password is sent once per login; without one of the three answers
    // the login fails.
    send_line_command(config_text(CFG_PASSWORD));
    r = wait_for_strings(5, 3, "Bon fun", "incorrect", "insuffisant");
    if (aborted(r)) return Login::aborted;
    busy_panel_close();
    switch (r) {
        case 1:
            return Login::accepted;
        case 2:
            return Login::refused;
        case 3:
            return Login::no_credit;
        default:
            tell_exchange_failed();
            return Login::failed;
    }
}

// Escape while dialling: the call is hung up and this number fails. A second
// Escape during that hang-up gives up at once.
int16_t abandon_call() {
    leave_phase();
    if (g_dial_abandon) return 0;
    g_dial_abandon = 1;
    busy_panel_show("Interruption appel, patientez ...");
    com_write_string(config_text(CFG_HANGUP));
    com_write_string("\r");
    // A modem that receives characters while dialling drops the call and usually reports NO
    // CARRIER. Reading that report here keeps it from being taken for the result of the next
    // number.
    if (aborted(wait_for_strings_list(2, 6, kResultCodes))) timeout_arm(0);
    busy_panel_close();
    return 0;
}

bool ask_already_connected() {
    beep();
    if (message_box(1, 2, "Le modem signale que vous êtes déjà connecté."_cp,
                    "Ah oui ! C'est vrai"_cp, "Non, c'est faux"_cp) == 1) {
        return true;
    }
    // AT&C1 makes the carrier signal follow the real state of the line instead of staying on. The
    // pause lets it settle before connect_to_service reads carrier() a second time.
    com_write_string("AT&C1\r");
    dos::delay(1000);
    return false;
}

bool player_ready() {
    if (config_byte(CFG_GAME_COUNT) == 0) {
        message_box(3, 1, "Ajoutez au moins un des jeux", "que vous possédez à votre liste"_cp,
                    "personelle avant de vous connecter", kOk);
        return false;
    }
    // The dialog comes back until the password has at least 4 characters and the pseudonym at
    // least 3; cancelling it gives up the connection.
    while (std::strlen(config_text(CFG_PASSWORD)) < 4 || std::strlen(config_text(CFG_PSEUDO)) < 3) {
        beep();
        if (!personal_parameters_dialog()) return false;
    }
    // Both numbers are required because dial_service may start with either one.
    while (config_text(CFG_PHONE1)[0] == 0 || config_text(CFG_PHONE2)[0] == 0) {
        beep();
        if (!server_list_dialog()) return false;
    }
    return true;
}

}  // namespace

int16_t connect_to_service() {
    if (modem_mode() && carrier()) {
        if (ask_already_connected()) return 1;
        if (carrier()) {
            message_box(2, 1, "Vérifiez le paramétrage du port série"_cp,
                        "ou le fil \"Data Carrier Detect\" du cable modem.", kOk);
            return 0;
        }
    }
    // This comes before the lobby is cleared and the line is used, so a player who cancels a
    // dialog here keeps the lists as they were.
    if (!player_ready()) return 0;

    // The lobby of an earlier call is gone.
    lobby_lists_clear();
    term_put(kAlphanumeric);

    if (!went_on(initialise_modem())) return 0;
    if (modem_mode() && !dial_service()) return 0;

    busy_panel_show("Identification en cours ...");
    if (!went_on(identify())) return 0;
    int16_t refusals = 0;
    for (;;) {
        switch (log_in()) {
            case Login::accepted:
                term_cancel_positioning();
                return 1;
            case Login::aborted:
                leave_phase();
                return 0;
            case Login::failed:
                return 0;
            case Login::no_credit:
                // The call is the server's to end.
                tell("Vous devez créditer votre compte"_cp);
                return 0;
            case Login::refused:
                break;
        }
        // The count is tested before it grows: refusals 1 to 3 see 0, 1 and 2 and offer a
        // correction, while the fourth sees 3 and hangs up.
        if (refusals++ >= 3) {
            hang_up();
            return 0;
        }
        int16_t answer =
            message_box(3, 2, "Le pseudo que vous avez choisi appartient déjà à quelqu'un."_cp,
                        "Si c'est bien le vôtre vérifiez votre mot de passe,"_cp,
                        "sinon choisissez un autre pseudo.", "Verifier", " Annuler");
        if (answer != 1) {
            hang_up();
            return 0;
        }
        // The result is not needed: after a cancel the next log_in sends the stored values again,
        // and a new refusal still counts towards the limit.
        personal_parameters_dialog();
        // log_in closed the panel before it returned the refusal, so it is opened again for the
        // next try.
        busy_panel_show("Identification en cours ...");
    }
}

int16_t dial_number(const char* number) {
    g_dial_abandon = 0;
    const char* prefix = config_text(CFG_DIAL_PREFIX);
    char text[64];
    std::snprintf(text, sizeof text, "Appel du %s%s ...", prefix, number);
    busy_panel_show(text);

    char command[64];
    // With method "T", prefix "0" and number "123" the modem receives ATDT0123 and a carriage
    // return.
    std::snprintf(command, sizeof command, "ATD%s%s%s\r", config_text(CFG_DIAL_METHOD), prefix,
                  number);
    com_write_string(command);
    int16_t r = 0;
    // The modem is not dialled again between the waits.
    for (int16_t i = 0; i < kAttempts && r == 0; ++i) {
        r = wait_for_strings_list(25, 6, kResultCodes);
    }
    if (aborted(r)) return abandon_call();
    busy_panel_close();
    switch (r) {
        case kConnect: {
            // CONNECT is usually followed by the speed on the same line. Reading up to the
            // carriage return keeps that remainder out of the wait for the server's greeting.
            int16_t end = wait_for_strings(5, 1, "\r");
            if (aborted(end)) return abandon_call();
            return end == 1 ? 1 : 0;
        }
        case kNoDialtone:
            tell("Pas de tonalité"_cp);
            break;
        case kNoAnswer:
        case kBusy:
            tell("Toutes les lignes sont occupées"_cp);
            break;
        case kDelayed:
            tell("Numéro bloqué: reéssayez dans 1 minute"_cp);
            break;
        case kNoCarrier:
            tell("Incident réseau"_cp);
            break;
        // This is also where r == 0 ends up, when none of the six codes came during the waits.
        default:
            tell("Echec de connexion");
            break;
    }
    return 0;
}

void hang_up() {
    if (modem_mode() && !carrier()) {
        beep();
        return;
    }
    busy_panel_show("Déconnexion en cours ..."_cp);
    send_text_command("*RACR\n");
    // Hayes modems accept the escape sequence only after about a second of silence on the line;
    // sent sooner, it would pass to the far end as data.
    dos::delay(1200);
    if (!modem_mode()) {
        dos::delay(200);
        busy_panel_close();
        return;
    }
    int16_t r = 0;
    for (int16_t i = 0; i < kAttempts && r == 0; ++i) {
        if (i > 0) {
            // The AT line breaks that silence, so each retry has to wait again before the escape.
            com_write_string("AT\r");
            dos::delay(1200);
        }
        com_write_string(config_text(CFG_ESCAPE));
        r = wait_for_strings(3, 2, "OK", "NO CARRIER");
        if (aborted(r)) {
            // Back to the call the player keeps.
            timeout_arm(0);
            com_write_string("ATO\r");
            busy_panel_close();
            return;
        }
    }
    // Either answer lets the hang-up continue: after NO CARRIER the hang-up command is still sent,
    // which also leaves the modem on hook.
    if (r == 0) {
        busy_panel_close();
        tell("Echec retour au mode commande");
        return;
    }
    dos::delay(200);
    // r still holds the answer to the escape; without this reset the loop below would not run and
    // no hang-up command would go out.
    r = 0;
    for (int16_t i = 0; i < kAttempts && r == 0; ++i) {
        com_write_string(config_text(CFG_HANGUP));
        com_write_string("\r");
        r = wait_for_strings(15, 2, "OK", "NO CARRIER");
        if (aborted(r)) {
            timeout_arm(0);
            // The modem is in command mode by now, and ATO takes it back online so that the call
            // goes on.
            com_write_string("ATO\r");
            busy_panel_close();
            return;
        }
    }
    busy_panel_close();
    if (r == 0) tell("Echec raccrochage");
}

// dial_service shows this after both numbers have failed, on top of the message dial_number may
// have given for each.
void no_answer_help() {
    message_box(5, 1, "Si les numéros appelés ne répondent pas, il"_cp,
                "se peut que toutes les lignes soient occupées."_cp,
                "Si vous passez par un standard, vérifiez que vous"_cp,
                "avez bien rajouté les préfixes de numérotation"_cp,
                "dans le menu \"Configuration\" + \"Accès au service\""_cp, kOk);
}

// dial_number clears the same flag when it starts, so a new call does not depend on this.
void dial_reset() {
    g_dial_abandon = 0;
}
