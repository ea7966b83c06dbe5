#include "client/serial/dial.h"

// Dialling and login arrive with the modem dialogue work.
int16_t connect_to_service() { return 0; }

// Hanging up arrives with the modem dialogue work.
void hang_up() {}
