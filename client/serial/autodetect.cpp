/*
 * Searches the four standard serial addresses for a modem by opening each UART at falling speeds
 * and sending AT until OK comes back. autodetect_modem first asks for the mouse's IRQ, lets
 * list_uarts print and collect the usable UARTs, then runs try_at on those outside the mouse's
 * line. The first answer wins and leaves the link open with the settings filled in; Escape or a
 * full round of silence puts the saved settings back.
 */
#include "client/serial/autodetect.h"

#include "client/serial/serial.h"
#include "client/serial/uart_probe.h"
#include "client/terminal/terminal.h"
#include "pc/api/sound.h"
#include "pc/cp437.h"

namespace {

constexpr uint16_t kMouseSerial = 2;
constexpr int kMaxFound = 4;
constexpr uint16_t kBases[] = {0x3F8, 0x3E8, 0x2F8, 0x2E8};
constexpr uint16_t kSpeeds[] = {38400, 28800, 19200, 9600};
constexpr int kTries = 3;
// A negative time counts single ticks in wait_for_strings_list, so a try waits 5 ticks; +5 would
// wait 250.
constexpr int16_t kAnswerTicks = -5;
constexpr unsigned kSettleMs = 20;
// Any base outside the four standard ones.
constexpr uint16_t kOtherPort = 5;

struct Found {
    uint16_t base;
    uint16_t irq;
};

// The serial mouse's line, 0 for any other mouse or none.
uint16_t serial_mouse_irq() {
    uint16_t type = 0;
    uint16_t irq = 0;
    if (mouse_info(&type, &irq) != 0 || type != kMouseSerial) return 0;
    return irq;
}

// A UART whose IRQ can't be found is printed but left out of the result, as the interrupt-driven
// link needs a line.
int list_uarts(Found* found, uint16_t mouse_irq) {
    int n = 0;
    for (uint16_t base : kBases) {
        int16_t type = detect_uart_type(base);
        if (type == UART_ABSENT) continue;
        term_printf("UART %s en %3Xh, IRQ ", uart_type_name(type), base);
        int16_t irq = detect_uart_irq(base);
        if (irq < 0) {
            term_printf("%s", "non détectée\r\n"_cp);
            continue;
        }
        if (n < kMaxFound) found[n++] = Found{base, static_cast<uint16_t>(irq)};
        term_printf("%d %s\r\n", irq, static_cast<uint16_t>(irq) == mouse_irq ? "(Souris)" : "");
    }
    return n;
}

enum class Answer { ok, silent, aborted };

// On ok the link stays open at this speed for the caller; silent and aborted close it, so the next
// try starts from a closed link.
Answer try_at(PortSettings* settings, uint16_t speed) {
    settings->speed = speed;
    link_open(settings);
    dos::delay(kSettleMs);
    for (int i = 0; i < kTries; ++i) {
        com_write_string("AT\r");
        term_printf(".");
        int16_t r = wait_for_strings(kAnswerTicks, 1, "OK");
        if (r == 1) return Answer::ok;
        if (r == SERIAL_ABORTED) {
            link_close();
            return Answer::aborted;
        }
    }
    link_close();
    term_printf("-");
    return Answer::silent;
}

}  // namespace

int16_t autodetect_modem(PortSettings* settings) {
    PortSettings saved = *settings;
    uint16_t mouse_irq = serial_mouse_irq();
    // The mouse's port cannot be the modem's.
    if (mouse_irq == 3 && saved.port == 2) saved.port = 1;
    // Only the copy changes here, and it reaches the caller when the search fails: with the mouse
    // on IRQ 4, a configured COM1 comes back as COM2.
    if (mouse_irq == 4 && saved.port == 1) saved.port = 2;

    term_printf("AUTO-DETECTION DES PORTS SERIES\r\n");
    Found found[kMaxFound];
    int n = list_uarts(found, mouse_irq);

    term_printf("\r\nAUTO-DETECTION DU MODEM EN COURS\r\n");
    term_printf("%s", "Vérifiez que votre modem est allumé\r\n"_cp);
    term_printf("ATTENTION:\r\n");
    term_printf("%s", "Si le système se bloque, relancez et"_cp);
    term_printf("choisissez la configuration manuelle\r\n\n");

    for (int i = 0; i < n; ++i) {
        if (found[i].irq == mouse_irq) continue;
        settings->base = found[i].base;
        settings->irq = found[i].irq;
        for (uint16_t speed : kSpeeds) {
            Answer a = try_at(settings, speed);
            if (a == Answer::aborted) {
                // Escape gives up the whole search.
                *settings = saved;
                return 0;
            }
            if (a == Answer::silent) continue;
            uint16_t port = standard_port_of(found[i].base);
            settings->port = port ? port : kOtherPort;
            term_printf("\f\r\nModem sur COM%d à %u bauds\r\n\n"_cp, settings->port, speed);
            return 1;
        }
    }
    *settings = saved;
    return 0;
}
