/*
 * Fills two sets of callbacks in one call. LineLinks is filled by position, so the nine functions
 * must stay in its field order.
 */
#include "client/app/links.h"

#include "client/core/events.h"
#include "client/gui/modal.h"
#include "client/lobby/dispatch.h"
#include "client/lobby/frames.h"
#include "client/lobby/lobby.h"
#include "client/serial/serial.h"

void install_client_links() {
    set_line_links(LineLinks{com_open, com_close, com_get_byte, com_bios_base, carrier,
                             frame_receive_byte, indicator_on_line, show_on_line, show_local});
    set_modal_dispatcher(dispatch_server_command);
}
