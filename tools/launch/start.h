// Starting the game and coming back to KORVANE, with the launchers' messages
// when a program cannot be started.
#pragma once

// The four messages a launcher gives when a start fails: %s is the program's
// name, %d the DOS error ("other" has the name first when other_names_it).
struct StartMessages {
    const char* not_found;
    const char* no_memory;
    const char* bad_format;
    const char* other;
    bool other_names_it;
};

// The message for the DOS error of the failed start, then the key press.
void report_start_failure(const StartMessages& m, const char* name, int dos_error);

enum class StartMode { wait, replace };
// Starts the program with argv (argv[0] its name, null-terminated); with
// search, also along the PATH. Returns 1 when a waited-for program has ended,
// 0 when it could not be started (the DOS error in *dos_error). A replacing
// start returns only when it failed.
int start_program(StartMode mode, bool search, const char* const argv[], int* dos_error);

// KORVANE in place of the launcher, by its name along the PATH, with no
// argument. Returns only when it could not be started, after saying so.
void back_to_korvane();
