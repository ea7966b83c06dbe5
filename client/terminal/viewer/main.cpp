// VDTVIEW: shows a file of videotex bytes in the lobby's terminal window and
// waits for Escape. "/P" shows it in page mode (rows wrap from the bottom to
// the top, as on line), "/S" in scroll mode (the default, as when the client
// starts).
#include "client/terminal/terminal.h"
#include "client/terminal/viewer/vdt_view.h"
#include "pc/api/bgi.h"
#include "pc/api/conio.h"
#include "pc/api/dos.h"
#include "pc/api/program.h"
#include "pc/cp437.h"

namespace {

constexpr int kEscape = 27;

bool is_flag(const char* arg, char letter) {
    return (arg[0] == '/' || arg[0] == '-') && (arg[1] == letter || arg[1] == letter + 32) &&
           arg[2] == '\0';
}

int usage() {
    conio::cputs(
        "Usage : VDTVIEW [/P | /S] FICHIER\r\n"
        "  /P  mode page (en ligne)\r\n"
        "  /S  mode rouleau (local, par défaut)\r\n"_cp);
    return 1;
}

int unreadable(const char* path) {
    conio::cputs("Fichier illisible : ");
    conio::cputs(path);
    conio::cputs("\r\n");
    return 1;
}

void wait_for_escape() {
    for (;;) {
        int c = conio::getch();
        if (c == kEscape) return;
        // An extended key comes as 0 and its scan code.
        if (c == 0) conio::getch();
    }
}

}  // namespace

int program_main(int argc, char* argv[]) {
    uint16_t mode = 1;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (is_flag(argv[i], 'P')) {
            mode = 0;
        } else if (is_flag(argv[i], 'S')) {
            mode = 1;
        } else if (!path && argv[i][0] != '/') {
            path = argv[i];
        } else {
            return usage();
        }
    }
    if (!path) return usage();

    if (dos::access(path, 4) != 0) return unreadable(path);

    int driver = bgi::VGA, graphics_mode = bgi::VGAHI;
    bgi::registerfarbgidriver(&bgi::egavga_driver);
    bgi::initgraph(&driver, &graphics_mode, "");
    if (bgi::graphresult() != bgi::grOk) {
        conio::cputs("Mode graphique VGA indisponible.\r\n");
        return 1;
    }
    vdt_open_window();
    scroll_mode = mode;
    if (!vdt_feed_file(path)) {
        bgi::closegraph();
        return unreadable(path);
    }
    wait_for_escape();
    bgi::closegraph();
    return 0;
}
