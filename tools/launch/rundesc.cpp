// Descent brings its own serial code and comes in three programs: the
// launchers start whichever is installed in the current directory.
#include <cstring>

#include "lib/console/console.h"
#include "pc/api/dos.h"
#include "pc/cp437.h"
#include "tools/launch/launchers.h"
#include "tools/launch/start.h"

namespace {

constexpr int kPrograms = 3;
constexpr const char* kRundesc[kPrograms] = {"DESCENT.EXE", "DESCENTR.EXE", "DCNTSHR.EXE"};
constexpr const char* kRundesc2[kPrograms] = {"DESCENTR.EXE", "DCNTSHR.EXE", "DESCENT.EXE"};

// rundesc's messages add ".EXE" to a name given without it.
const StartMessages kRundescMessages = {
    "ERREUR: %s.EXE introuvable\n", "Pas assez de mémoire pour %s.EXE\n"_cp,
    "ERREUR format %s.EXE\n", "ERREUR execution %s n° %d\n"_cp, true};
const StartMessages kRundesc2Messages = {"ERREUR: %s introuvable\n",
                                         "Pas assez de mémoire pour %s\n"_cp, "ERREUR format %s\n",
                                         "ERREUR execution %s n° %d\n"_cp, true};

// The last entries of the table are looked for; the first is taken unseen.
const char* installed_program(const char* const table[kPrograms]) {
    for (int i = kPrograms - 1; i > 0; --i)
        if (dos::access(table[i], 0) == 0) return table[i];
    return table[0];
}

}  // namespace

int rundesc_main(int, char*[]) {
    sign_up("1.0ds");
    const char* program = installed_program(kRundesc);
    const char* const argv[] = {program, nullptr};
    int error = 0;
    if (!start_program(StartMode::wait, true, argv, &error)) {
        char name[16] = {};
        std::strncpy(name, program, std::strcspn(program, "."));
        report_start_failure(kRundescMessages, name, error);
    }
    back_to_korvane();
    return 1;
}

int rundesc2_main(int, char*[]) {
    const char* program = installed_program(kRundesc2);
    const char* const argv[] = {program, nullptr};
    int error = 0;
    start_program(StartMode::replace, true, argv, &error);
    report_start_failure(kRundesc2Messages, program, error);
    return 1;
}
