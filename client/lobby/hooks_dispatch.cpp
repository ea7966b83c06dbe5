#include "client/lobby/dispatch.h"
#include "pc/api/memory.h"

// The command table and its handlers arrive with the server command dispatch.
void dispatch_server_command(const ServerCommand* command) {
    if (!command->payload.is_null()) {
        dos::farfree(dos::MK_FP(command->payload.seg, command->payload.off));
    }
}
