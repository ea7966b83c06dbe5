#include "client/lobby/refresh.h"

// The requests arrive with the server link frames.
void send_refresh_requests() {}
