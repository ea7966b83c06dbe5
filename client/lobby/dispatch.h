// The dispatcher of the server's commands.
#pragma once

#include "client/core/events.h"

// Runs the command's handler, then frees its payload.
void dispatch_server_command(const ServerCommand* command);
