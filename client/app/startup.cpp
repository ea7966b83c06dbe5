/*
 * Brings the client up step by step, runs its event loop and shuts the line and the screen down
 * again. The order matters: the links come first, then the program directory, the line mode, the
 * graphics and the Windows check, and only then the settings, the port and the warnings that need
 * them. main_loop takes one event at a time and offers it to the fixed keys, the line, the menus,
 * the buttons and the default handler in turn. g_quit joins the parts: the Windows check or
 * set_quit_flag sets it, and the loop tests it between events.
 */
#include "client/app/startup.h"

#include <cstring>

#include "client/app/links.h"
#include "client/app/main_menus.h"
#include "client/app/quit.h"
#include "client/app/quit_flag.h"
#include "client/core/config.h"
#include "client/core/events.h"
#include "client/core/version.h"
#include "client/core/windows_indicator.h"
#include "client/gui/buttons.h"
#include "client/gui/draw.h"
#include "client/gui/listbox.h"
#include "client/gui/menus.h"
#include "client/gui/message_box.h"
#include "client/lobby/catalogue.h"
#include "client/lobby/config_dialogs.h"
#include "client/lobby/config_file.h"
#include "client/lobby/default_event.h"
#include "client/lobby/dial.h"
#include "client/lobby/dispatch.h"
#include "client/lobby/frames.h"
#include "client/lobby/launch.h"
#include "client/lobby/list_dialogs.h"
#include "client/lobby/lobby.h"
#include "client/lobby/lobby_lists.h"
#include "client/lobby/main_bar.h"
#include "client/lobby/opx_messages.h"
#include "client/lobby/refresh.h"
#include "client/serial/autodetect.h"
#include "client/serial/serial.h"
#include "client/terminal/term_bgi.h"
#include "client/terminal/term_keys.h"
#include "client/terminal/terminal.h"
#include "lib/console/console.h"
#include "pc/api/conio.h"
#include "pc/api/cpu.h"
#include "pc/api/dos.h"
#include "pc/api/memory.h"
#include "pc/api/runtime.h"
#include "pc/api/sound.h"
#include "pc/api/time.h"
#include "pc/cp437.h"

namespace {

uint16_t g_quit = 0;

// Used only before the graphics are opened, while messages still go to the console.
[[noreturn]] void press_a_key_and_exit() {
    tool_print("Tapez une touche pour continuer\n");
    conio::getch();
    dos::exit(0);
}

// Returns 0 without Windows. The first multiplex call answers AL = 00h or 80h when enhanced mode
// is absent; any other AL is the major version with the minor in AH, so Windows 3.10 gives 0A03h.
// The second call looks for the other modes: AL still at 80h means that nobody answered.
uint16_t check_windows() {
    dos::Regs r;
    r.ax = 0x1600;
    dos::int86(0x2F, r);
    if (r.al() != 0x00 && r.al() != 0x80) return r.ax;
    r.ax = 0x4680;
    dos::int86(0x2F, r);
    return r.al() == 0x80 ? 0 : 0x8003;
}

// The terminal draws on the screen, the pointer out of its way.
void connect_terminal() {
    term_use_bgi(mouse_hide, mouse_show);
}

void open_stored_link() {
    PortSettings ps;
    config_get_port(&ps);
    link_open(&ps);
}

// Asks for the identity first, then the port, then the modem. message_box numbers its buttons from
// 1, so 1 is "Automatique". Detected settings are stored and saved; if detection fails or the
// manual dialog returns 0, the port is opened with the settings already in the record.
void first_run() {
    term_printf("%s",
                "Choisissez un Pseudo et un mot de\r\npasse qui vous identifieront de\r\n"
                "manière unique sur le serveur.\r\n"_cp);
    personal_parameters_dialog();
    term_printf("\f");
    int16_t how =
        message_box(1, 2, "Configuration du port série du modem"_cp, "Automatique", "Manuelle");
    if (how == 1) {
        PortSettings ps;
        config_get_port(&ps);
        if (autodetect_modem(&ps)) {
            config_set_port(&ps);
            config_save();
        } else {
            message_box(1, 1, "ATTENTION: Aucun modem détecté"_cp, "   OK  ");
            term_printf("\f");
            open_stored_link();
        }
    } else if (!serial_port_dialog()) {
        open_stored_link();
    }
    term_printf("%s", "Sélectionnez votre modem\r\ndans la liste ci-dessous:"_cp);
    modem_list_dialog();
    term_printf("\f");
}

void ask_for_server() {
    term_printf("\f");
    term_printf("%s", "Sélectionnez un serveur dans la\r\nliste ci-dessous:\r\n\n"_cp);
    server_list_dialog();
    term_printf("\f");
}

// A resident IPX driver answers this multiplex call with AL = FFh.
bool ipx_resident() {
    dos::Regs r;
    r.ax = 0x7A00;
    dos::int86(0x2F, r);
    return r.al() == 0xFF;
}

void main_loop() {
    Event e;
    while (g_quit == 0) {
        wait_event(&e);
        // Inside the switch, continue goes back to the quit test, while break lets the event fall
        // through to the menus and buttons below. Escape, F9, F10 and Shift+F9 therefore never
        // reach a menu from here.
        switch (e.type) {
            case EV_KEY:
                switch (e.key()) {
                    case KEY_ESCAPE:
                    case KEY_F10:
                        quit_dialog();
                        continue;
                    case KEY_F9:
                        connect_to_service();
                        continue;
                    case KEY_SHIFT_F9:
                        hang_up();
                        continue;
                    default:
                        break;
                }
                break;
            case EV_SERIAL_BYTE: {
                auto b = static_cast<uint8_t>(e.value());
                // A byte that inband_feed takes is not shown; the rest go to the terminal.
                if (!inband_feed(b)) term_put(b);
                continue;
            }
            case EV_SERVER_COMMAND: {
                ServerCommand c = e.command();
                dispatch_server_command(&c);
                continue;
            }
            default:
                break;
        }
        if (menu_bar_event(&e)) continue;
        if (menu_event(&e)) continue;
        // Enter is kept from the button bar, so once the menus have declined it, it goes to
        // default_event.
        if (!(e.type == EV_KEY && e.key() == KEY_ENTER) && button_bar_event(&e)) continue;
        default_event(&e);
    }
}

}  // namespace

void set_quit_flag() {
    g_quit = 1;
}

void clear_quit_flag() {
    g_quit = 0;
}

namespace {

// The program directory, and whether the installation put it on the path.
void find_program_directory(const char* program) {
    size_t n = std::strlen(program);
    auto* dir = static_cast<char*>(dos::farmalloc(static_cast<uint32_t>(n + 1)));
    if (!dir) {
        tool_print("Mémoire insuffisante\n"_cp);
        press_a_key_and_exit();
    }
    // The copy includes the NUL. Cutting at the last backslash turns "C:\KORV\K.EXE" into
    // "C:\KORV", the form data_file_path expects.
    std::memcpy(dir, program, n + 1);
    char* cut = std::strrchr(dir, '\\');
    if (cut) {
        *cut = 0;
    } else {
        dir[0] = 0;
    }
    set_program_directory(dir);
    set_client_program(program);
    const char* path = dos::getenv("PATH");
    if (!path || !std::strstr(path, dir)) {
        char line[80];
        std::snprintf(line, sizeof line, "Korvanelle %s n'est pas installé, éxécutez INSTALL\n"_cp,
                      KORVANE_VERSION);
        tool_print(line);
        press_a_key_and_exit();
    }
}

// Binary files, a seeded generator, no temporary file of an earlier run, and
// the line mode the command line asks for.
void prepare_run(int argc, char* argv[]) {
    // Files opened without an explicit mode then get no CR LF translation.
    dos::set_fmode(dos::of::binary);
    dos::srand(static_cast<uint32_t>(dos::time(nullptr)));
    dos::system("del tmp*.$$$");
    // Only the first letter of a sole argument counts, and it must be a capital. This has to
    // precede open_line, since link_open reads the mode when it sets the data bits and parity.
    if (argc == 2 && argv[1][0] == 'L') set_line_mode(8);
    if (argc == 2 && argv[1][0] == 'M') set_line_mode(7);
}

// The graphics must be open before anything is drawn, and the terminal connected before
// term_clear. mouse_reset leaves the pointer hidden; it first appears at the end of
// load_settings_and_lists.
void open_lobby_window() {
    open_graphics();
    set_panel_colour(6);
    connect_terminal();
    draw_lobby();
    mouse_reset();
    term_clear();
}

// Only " Continuer" goes on under Windows.
void check_for_windows() {
    set_windows_indicator(check_windows());
    if (windows_indicator() != 0 && windows_warning() != 1) set_quit_flag();
}

void load_settings_and_lists() {
    // The load comes first, or it would overwrite the two fields set next. The player number
    // starts at 0 because the server gives it.
    config_load();
    config_set_word(CFG_PLAYER_NUMBER, 0);
    config_set_byte(CFG_STARTED, 1);
    install_main_menus();
    install_main_button_bar();
    show_catalogue();
    attach_lobby_lists();
    mouse_show();
}

// The stored port, or the first run's questions; then the service's numbers.
void open_line() {
    // An empty pseudo or password marks a first run. The phone numbers are tested afterwards, so
    // either path can lead to the server list.
    if (config_text(CFG_PSEUDO)[0] != 0 && config_text(CFG_PASSWORD)[0] != 0) {
        open_stored_link();
    } else {
        first_run();
    }
    if (config_text(CFG_PHONE1)[0] == 0 || config_text(CFG_PHONE2)[0] == 0) ask_for_server();
}

// A call already on line is the service's: it hears of the restart.
void greet_existing_call() {
    // Setting the indicator here spares the event source from doing it at its first poll.
    if (carrier()) {
        show_on_line();
        send_startup_notice();
        dos::delay(3000);
        send_refresh_requests();
    } else {
        show_local();
    }
}

void give_start_warnings() {
    if (ipx_resident()) {
        // The first two arguments count the text lines and the buttons, and the strings follow in
        // that order: here four lines and one button.
        message_box(4, 1, "ATTENTION !!! Risque de conflit",
                    "Un gestionnaire de réseau IPX est déjà chargé en mémoire."_cp,
                    "Vous devez IMPERATIVEMENT le désactiver",
                    "pour pouvoir jouer en réseau sur Korvanelle."_cp, "   OK  ");
    }
    if (config_byte(CFG_GAME_COUNT) == 0) {
        message_box(3, 1, "N'oubliez pas d'ajouter les jeux", "que vous possédez à votre liste"_cp,
                    "personelle avant de vous connecter", "   OK  ");
    }
}

}  // namespace

int korvane_main(int argc, char* argv[]) {
    install_client_links();
    find_program_directory(argv[0]);
    prepare_run(argc, argv);
    open_lobby_window();
    check_for_windows();
    // Refusing to go on under Windows skips the settings, the line and the loop. link_close then
    // finds no open link and returns at once.
    if (g_quit == 0) {
        load_settings_and_lists();
        open_line();
        greet_existing_call();
        give_start_warnings();
        main_loop();
    }
    link_close();
    close_graphics();
    return 0;
}
