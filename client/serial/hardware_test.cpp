/*
 * Walks the I/O addresses from 3F8h down to 100h, prints the type and IRQ of each UART that
 * detect_uart_type finds, then adds the mouse's type and IRQ when mouse_info succeeds.
 */
#include "client/serial/hardware_test.h"

#include "client/core/events.h"
#include "client/serial/uart_probe.h"
#include "client/terminal/terminal.h"
#include "pc/cp437.h"

namespace {

constexpr uint16_t kHighestBase = 0x3F8;
constexpr uint16_t kLowestBase = 0x100;
constexpr uint16_t kStep = 8;
// The video card's registers: reading them as a UART could upset it.
constexpr uint16_t kVideoFirst = 0x3C0;
constexpr uint16_t kVideoLast = 0x3DF;
constexpr char kCancelToEndOfRow = 0x18;

const char* mouse_type_name(uint16_t type) {
    static const char* const kNames[] = {"bus", "série"_cp, "InPort", "PS/2", "HP"};
    // Types count from 1, so 2 gives the second name; hardware_test checks the range 1 to 5 before
    // calling.
    return kNames[type - 1];
}

}  // namespace

void hardware_test() {
    term_printf("\fPORTS DE COMMUNICATION SERIE:\r\n\n");
    // Steps of 8 match a UART's eight registers: 96 addresses, less the four from 3C0h to 3D8h
    // skipped below.
    for (uint16_t base = kHighestBase; base >= kLowestBase; base -= kStep) {
        if (base >= kVideoFirst && base <= kVideoLast) continue;
        int16_t type = detect_uart_type(base);
        if (type == UART_ABSENT) continue;
        uint16_t port = standard_port_of(base);
        // The four standard bases give a single digit, 1 to 4; other bases show '?'.
        term_printf("COM %c: UART %s en %3Xh, IRQ ", port ? static_cast<char>('0' + port) : '?',
                    uart_type_name(type), base);
        int16_t irq = detect_uart_irq(base);
        if (irq < 0) {
            term_printf("?\r\n");
        } else {
            term_printf("%d\r\n", irq);
        }
    }
    term_printf("%c", kCancelToEndOfRow);
    uint16_t type = 0;
    uint16_t irq = 0;
    if (mouse_info(&type, &irq) == 0) {
        if (type >= 1 && type <= 5) term_printf("\nSOURIS type %s", mouse_type_name(type));
        if (irq >= 1 && irq <= 15) term_printf(" utilise IRQ %d", irq);
        term_printf("\r\n\n");
    }
}
