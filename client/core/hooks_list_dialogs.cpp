#include "client/core/list_dialogs.h"

// The four dialogs arrive with the modem and server lists.
void modem_list_dialog() {}
int16_t server_list_dialog() { return 0; }
int16_t modem_settings_dialog() { return 0; }
int16_t service_access_dialog() { return 0; }
