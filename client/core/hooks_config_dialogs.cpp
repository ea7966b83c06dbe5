#include "client/core/config_dialogs.h"

// The three dialogs arrive with the configuration file and player profile.
int16_t personal_parameters_dialog() { return 0; }
void visiting_card_dialog() {}
int16_t serial_port_dialog() { return 0; }
