/*
 * Hands the serial, lobby and modal functions to the line, terminal and modal code as callbacks,
 * so those layers need not name them. Arguments go by position and must follow each struct's
 * order.
 */
#include "client/app/links.h"

#include "client/core/events.h"
#include "client/gui/draw.h"
#include "client/gui/modal.h"
#include "client/lobby/catalogue.h"
#include "client/lobby/dispatch.h"
#include "client/lobby/frames.h"
#include "client/lobby/lobby.h"
#include "client/lobby/main_bar.h"
#include "client/lobby/page_buttons.h"
#include "client/serial/serial.h"
#include "client/terminal/term_keys.h"
#include "client/terminal/terminal.h"

namespace {

// Adapter: the link passes uint16_t, while set_echo_flag takes int16_t.
void set_echo(uint16_t on) {
    set_echo_flag(static_cast<int16_t>(on));
}

}  // namespace

void install_client_links() {
    set_line_links(LineLinks{com_open, com_close, com_get_byte, com_bios_base, carrier,
                             frame_receive_byte, indicator_on_line, show_on_line, show_local});
    set_modal_dispatcher(dispatch_server_command);
    term_set_links(TermLinks{beep, page_buttons_clear});
    term_set_line_links(TermLineLinks{com_put_byte, send_text_command, set_echo});
    set_games_list_shown(follow_games_list);
}
