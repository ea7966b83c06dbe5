// Dialling the service, logging in, and hanging up.
#pragma once

#include <cstdint>

// 1 when logged in (or the player confirms an existing call is the service).
int16_t connect_to_service();
// 1 when the modem reported CONNECT and the end of its line; 0 after telling
// the player why not.
int16_t dial_number(const char* number);
void hang_up();
// Forgets a dialling the player abandoned: the unit as the program loads it.
void dial_reset();
void no_answer_help();
