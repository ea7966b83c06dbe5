/*
 * Runs a program through the DOS spawn or exec calls and turns a failed start into a message and a
 * key press. The error number travels from start_program through the caller to the report.
 */
#include "tools/launch/start.h"

#include "lib/console/console.h"
#include "pc/api/dos.h"
#include "pc/cp437.h"

void report_start_failure(const StartMessages& m, const char* name, int dos_error) {
    switch (dos_error) {
        case dos::err::nofile:
            tool_printf(m.not_found, name);
            break;
        case dos::err::nomem:
            tool_printf(m.no_memory, name);
            break;
        case dos::err::noexec:
            tool_printf(m.bad_format, name);
            break;
        default:
            // The arguments must match the format: runz's "other" text holds only %d, so its flag
            // is false and the name is left out.
            if (m.other_names_it)
                tool_printf(m.other, name, dos_error);
            else
                tool_printf(m.other, dos_error);
            break;
    }
    press_a_key();
}

int start_program(StartMode mode, bool search, const char* const argv[], int* dos_error) {
    // An empty name names no program at all.
    if (argv[0][0] == '\0') {
        *dos_error = dos::err::nofile;
        return 0;
    }
    int status;
    if (mode == StartMode::wait) {
        status = search ? dos::spawnvp(dos::P_WAIT, argv[0], argv)
                        : dos::spawnv(dos::P_WAIT, argv[0], argv);
    } else {
        status = search ? dos::execvp(argv[0], argv) : dos::execv(argv[0], argv);
    }
    // A waited-for program that exits with 3 gives status 3 and still counts as started; a
    // replacing call that comes back at all has failed.
    if (mode == StartMode::wait && status >= 0) return 1;
    *dos_error = dos::errno_value();
    return 0;
}

void back_to_korvane() {
    const char* const argv[] = {"KORVANE", nullptr};
    int error = 0;
    // The result needs no test, since a replacing start returns only on failure.
    start_program(StartMode::replace, true, argv, &error);
    // The player is left at the DOS prompt, with the line still up.
    tool_printf("ERREUR %d: KORVANE ne peut pas être relancé, tapez KORVANE\n"_cp, error);
}
