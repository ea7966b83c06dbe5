// Asking the server for the lobby state again.
#pragma once

// When the line is up: the frames C8h, C0h and C9h without data.
void send_refresh_requests();
