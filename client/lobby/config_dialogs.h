// The player's settings dialogs (menu "Configuration").
#pragma once

#include <cstdint>

// 1 when new values were stored, 0 when cancelled.
int16_t personal_parameters_dialog();
void visiting_card_dialog();
// 1 when confirmed, 0 when cancelled.
int16_t serial_port_dialog();
