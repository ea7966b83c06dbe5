// The last handler of the main loop.
#pragma once

#include <cstdint>

#include "client/core/events.h"

void default_event(const Event* e);
