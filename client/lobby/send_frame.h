// Sending one link frame to the server.
#pragma once

#include "client/lobby/frames.h"
