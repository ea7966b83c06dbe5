#include "client/lobby/about.h"

#include <cstdio>

#include "client/core/config.h"
#include "client/core/version.h"
#include "client/gui/help.h"
#include "client/gui/message_box.h"
#include "pc/cp437.h"

namespace {

// Longer than any program directory; the viewer refuses a path of more than
// 100 characters itself, so a cut name is never opened.
constexpr int kPathBuffer = 260;

}  // namespace

void show_about() {
    char version[32];
    std::snprintf(version, sizeof version, "Version %s", KORVANE_VERSION);
    message_box(8, 1, "KORVANELLE", version, "", "(c) Korvanelle, tous droits réservés"_cp, "", "",
                "Jeux en réseau par modem"_cp, "pour tous les joueurs de France", "   OK  ");
}

void show_help_topic(const char* name) {
    char path[kPathBuffer];
    std::snprintf(path, sizeof path, "%s\\%s", program_directory(), name);
    show_help(0, 24, 35, 76, path);
}
