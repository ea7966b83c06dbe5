// The modem and access-point dialogs (menu "Configuration").
#pragma once

#include <cstdint>

void modem_list_dialog();
// Each: 1 when a choice or new values were saved, 0 otherwise.
int16_t server_list_dialog();
int16_t modem_settings_dialog();
int16_t service_access_dialog();
