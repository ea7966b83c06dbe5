// The installer: its dialogue (destination drive and directory) and the
// installation (copy, AUTOEXEC.BAT backup and PATH line).
#pragma once

#include <cstdint>

// Exit statuses of the program.
inline constexpr int kInstalled = 0;
inline constexpr int kUnderWindows = 1;
inline constexpr int kCancelled = 2;
inline constexpr int kCopyFailed = 3;

// The whole program; argv[0] is the installer's own DOS path. A first
// argument that begins with W skips the Windows test.
int install_main(int argc, char* argv[]);

// Non-zero when Windows runs (multiplex 1600h, then 4680h).
uint16_t windows_check();
// Reads at most length characters, echoed, into buffer (length + 1 bytes);
// Escape is stored and ends the input. Returns the characters stored.
int16_t gets_kb(char* buffer, int16_t length);
// The entry field over menu line 1: sets hd_drive and rep_dest.
void get_hd_rep();
// Draws count menu lines in a window, line `selected` (1-based) highlighted.
void aff_menu(int16_t fenetre, const char* const* lignes, int16_t selected, int16_t count);
// The help text of menu line n (1 or 2) in the help window.
void message(int16_t n);
void cursor_off();
void cursor_on();

// The destination; C and \KORVANE when the program starts.
char hd_drive();
const char* rep_dest();
// Whether a directory can go as it stands into the copy command and the
// PATH line: DOS names of 8 and 3 characters that neither the command
// interpreter nor a batch file reads as anything but a name.
bool rep_dest_valid(const char* dir);
