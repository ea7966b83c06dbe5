// The links by which the lower layers reach the upper ones at run time: the
// event source to the serial driver and the lobby, a modal window to the
// dispatcher.
#pragma once

void install_client_links();
