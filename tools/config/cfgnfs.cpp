// Need for Speed and its Special Edition keep the port in their data files.
#include <cstring>

#include "lib/console/console.h"
#include "pc/cp437.h"
#include "tools/config/patch.h"
#include "tools/config/trouble.h"
#include "tools/config/writers.h"

namespace {

// Together with its terminator a name takes at most 9 bytes, which fits the 16 that one edit
// holds.
constexpr size_t kNameMax = 8;
constexpr const char* kSpecialEditionFile = "gamedata/config/config.dat";

}  // namespace

int cfgnfs_main(int argc, char* argv[]) {
    if (argc < 5) {
        report_short_command_line();
        return 1;
    }
    Patch p;
    // The argument counts ports from 1 and the file from 0, so an argument of 2 is stored as 1.
    patch_le(&p, 25378, static_cast<uint32_t>(arg_long(argv[2]) - 1), 1);
    patch_le(&p, 25380, static_cast<uint32_t>(arg_long(argv[4])), 1);
    patch_le(&p, 25384, 0x01, 1);
    int error = 0;
    const PatchResult r = apply_patch(argv[1], &p, &error);
    report_patch(argv[1], r, error);
    return r == PatchResult::done ? 0 : 1;
}

int cfgnfsse_main(int argc, char* argv[]) {
    if (argc != 4) return 1;
    // The array is zeroed and one byte longer than strncpy may fill, so the name stays terminated
    // even when it is cut to 8 characters.
    char name[kNameMax + 1] = {};
    std::strncpy(name, argv[3], kNameMax);
    Patch p;
    // The terminator is written too: "ABC" changes bytes 0 to 3, and what follows keeps its old
    // contents.
    patch_bytes(&p, 0, name, static_cast<unsigned>(std::strlen(name) + 1));
    patch_le(&p, 24226, static_cast<uint32_t>(arg_long(argv[1]) - 1), 1);
    patch_le(&p, 24228, static_cast<uint32_t>(arg_long(argv[2])), 1);
    patch_le(&p, 24232, 0x01, 1);
    int error = 0;
    const PatchResult r = apply_patch(kSpecialEditionFile, &p, &error);
    // The path is fixed and relative, so a failed open gets a message about the directory in place
    // of report_patch's.
    if (r == PatchResult::cannot_open) {
        tool_printf("ERREUR %d: Répertoire de NEED FOR SPEED Special Edition non conforme\n"_cp,
                    error);
        press_a_key();
    } else {
        report_patch(kSpecialEditionFile, r, error);
    }
    return r == PatchResult::done ? 0 : 1;
}
