// Need for Speed brings its own serial code: runnfs finds the TNFS command of
// the player's NFS.BAT, runs it and comes back to KORVANE.
#include <cstring>

#include "lib/console/console.h"
#include "pc/api/dos.h"
#include "pc/cp437.h"
#include "tools/launch/batch.h"
#include "tools/launch/launchers.h"
#include "tools/launch/start.h"

namespace {

constexpr const char* kProgram = "TNFS";
// TNFS, one character, then the parameter.
constexpr size_t kParameterAt = 5;

const StartMessages kMessages = {"ERREUR: %s.EXE introuvable\n",
                                 "Pas assez de mémoire pour %s.EXE\n"_cp, "ERREUR format %s.EXE\n",
                                 "ERREUR execution n° %d\n"_cp, false};

// The parameter of the first TNFS line; false when there is none (or no
// NFS.BAT, which the player has been told).
bool find_tnfs(bool* have_line, char* parameter, size_t room) {
    *have_line = false;
    parameter[0] = '\0';
    dos::File* f = open_batch("NFS.BAT");
    if (!f) return false;
    char line[kBatchLineRoom];
    while (read_batch_line(f, line)) {
        if (!line_begins_with(line, kProgram)) continue;
        *have_line = true;
        if (std::strlen(line) > kParameterAt) {
            const char* p = line + kParameterAt;
            size_t n = std::strcspn(p, " \r\n");
            if (n >= room) n = room - 1;
            std::memcpy(parameter, p, n);
            parameter[n] = '\0';
        }
        break;
    }
    dos::fclose(f);
    return true;
}

}  // namespace

int runnfs_main(int, char*[]) {
    sign_up("1.0n");
    bool have_line = false;
    char parameter[kBatchLineRoom];
    if (find_tnfs(&have_line, parameter, sizeof parameter)) {
        // Without a TNFS line there is no program to name.
        const char* program = have_line ? kProgram : "";
        tool_printf("%s %s\n\n", program, parameter);
        const char* const argv[] = {program, parameter[0] ? parameter : nullptr, nullptr};
        int error = 0;
        if (!start_program(StartMode::wait, true, argv, &error))
            report_start_failure(kMessages, program, error);
    }
    back_to_korvane();
    return 1;
}
