// Dialling the service, logging in, and hanging up.
#pragma once

#include <cstdint>

// 1 when logged in (or the player confirms an existing call is the service).
int16_t connect_to_service();
void hang_up();
