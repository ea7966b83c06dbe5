// Finding the modem's port, UART and IRQ by itself.
#pragma once

#include <cstdint>

#include "client/core/events.h"

// 1 when a modem answered; the settings then hold its port and the link is open.
int16_t autodetect_modem(PortSettings* settings);
