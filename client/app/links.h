// The links by which the lower layers reach the upper ones at run time, all
// set here: the event source to the serial driver and the lobby, a modal
// window to the dispatcher, the terminal to the bell, the page buttons, the
// line and the server's text commands.
#pragma once

void install_client_links();
