/*
 * Runs the dialogs that edit the player's identity, visiting card and serial port, and saves the
 * settings once the player accepts. The two forms work on local text buffers that the fields point
 * to, so a cancelled form leaves the record as it was. The card is edited through a pointer into
 * the record itself. A new port setting also closes the link and opens it again.
 */
#include "client/lobby/config_dialogs.h"

#include <cstdio>
#include <cstring>

#include "client/core/config.h"
#include "client/core/events.h"
#include "client/gui/draw.h"
#include "client/gui/form.h"
#include "client/gui/message_box.h"
#include "client/lobby/config_file.h"
#include "client/lobby/lobby.h"
#include "client/lobby/send_frame.h"
#include "client/serial/serial.h"
#include "pc/cp437.h"

namespace {

constexpr int16_t kPseudoMin = 3;
constexpr int16_t kPasswordMin = 4;
constexpr uint8_t kCardFrame = 0xC3;

void refuse(const char* first, const char* second) {
    beep();
    message_box(2, 1, first, second, "   OK  ");
}

void refuse_length(const char* first, int16_t minimum) {
    char second[40];
    std::snprintf(second, sizeof second, "de %d caractères minimum"_cp, minimum);
    refuse(first, second);
}

// Copies the full field, so the buffer behind to must hold config_text_size(offset) bytes.
void copy_field(char* to, uint16_t offset) {
    std::memcpy(to, config_text(offset), config_text_size(offset));
}

// Odd ports get IRQ 4 and even ones IRQ 3: COM1 gives 1 + 3, COM2 gives 0 + 3.
uint16_t default_irq(uint16_t port) {
    return static_cast<uint16_t>((port & 1) + 3);
}

}  // namespace

int16_t personal_parameters_dialog() {
    char pseudo[16];
    char password[9];
    copy_field(pseudo, CFG_PSEUDO);
    copy_field(password, CFG_PASSWORD);
    FIELD fields[2] = {
        {"Votre pseudo ", 15, pseudo, 0, 1, FIELD_ANY, 0, 0},
        {"Mot de passe ", 8, password, 0, 1, FIELD_ANY, 0, 0},
    };
    // A refusal goes round again with the typed text still in the buffers, so the player corrects
    // it instead of starting over. Only cancelling or passing all three checks leaves the loop.
    while (form_dialog(2, fields)) {
        if (std::strlen(pseudo) < kPseudoMin) {
            refuse_length("Choisissez un pseudo", kPseudoMin);
        } else if (std::strlen(password) < kPasswordMin) {
            refuse_length("Choisissez un mot de passe", kPasswordMin);
        } else if (std::strcmp(password, pseudo) == 0) {
            refuse("Choisissez un mot de passe", "différent du pseudo"_cp);
        } else {
            config_set_text(CFG_PSEUDO, pseudo);
            config_set_text(CFG_PASSWORD, password);
            config_save();
            return 1;
        }
    }
    return 0;
}

void visiting_card_dialog() {
    char* card = reinterpret_cast<char*>(config_record() + CFG_CARD);
    if (!text_editor("Votre Carte de Visite", CFG_CARD_LINES, CFG_CARD_WIDTH, card)) return;
    if (carrier()) {
        // The + 1 sends the closing NUL along with the text.
        send_frame(kCardFrame, card, static_cast<uint16_t>(std::strlen(card) + 1));
    }
    config_save();
}

int16_t serial_port_dialog() {
    PortSettings ps;
    config_get_port(&ps);
    char port[2], speed[7], irq[3], base[4];
    // The remainders and the mask here keep each number within its buffer, whatever the record
    // holds: two digits and a NUL for irq, for example.
    std::snprintf(port, sizeof port, "%d", ps.port % 10);
    std::snprintf(speed, sizeof speed, "%lu", ps.speed == 0 ? 115200ul : ps.speed * 1ul);
    // An irq or base of 0 means not set, so the form shows the default for the port; accepting it
    // stores that value explicitly.
    std::snprintf(irq, sizeof irq, "%d", (ps.irq == 0 ? default_irq(ps.port) : ps.irq) % 100);
    std::snprintf(base, sizeof base, "%03X",
                  (ps.base == 0 ? com_bios_base(ps.port) : ps.base) & 0xFFFu);
    FIELD fields[4] = {
        {"Numéro du port série utilisé    : COM"_cp, 1, port, 0, 0, FIELD_DECIMAL, 1, 9},
        {"Vitesse liaison  PC <--> modem  :    ", 6, speed, 0, 0, FIELD_DECIMAL, 300, 115200},
        {"Numéro requête d'interruption   : IRQ"_cp, 2, irq, 0, 0, FIELD_DECIMAL, 0, 15},
        {"Adresse de début de la plage d'E/S : "_cp, 3, base, 0, 0, FIELD_HEXADECIMAL, 0, 0xFFF},
    };
    if (!form_dialog(4, fields)) return 0;
    // Done only after the form is accepted, so cancelling leaves a running connection alone.
    link_close();
    // Kept in 32 bits, since 115200 cut to 16 bits would become 49664.
    const int32_t bps = field_decimal_value(speed);
    ps.port = static_cast<uint16_t>(field_decimal_value(port));
    // 115200 does not fit the 16-bit field: 0 stands for it.
    ps.speed = bps >= 65536 ? 0 : static_cast<uint16_t>(bps);
    ps.irq = static_cast<uint16_t>(field_decimal_value(irq));
    ps.base = static_cast<uint16_t>(field_hex_value(base));
    config_set_port(&ps);
    config_save();
    link_open(&ps);
    if (carrier()) {
        show_on_line();
    } else {
        show_local();
    }
    return 1;
}
