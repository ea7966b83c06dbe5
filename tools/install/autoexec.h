// The boot file's side of the installation: the PATH line, the one backup of
// C:\AUTOEXEC.BAT and the line added at its end.
#pragma once

#include <cstddef>
#include <cstdint>

// "\r\nPATH %PATH%;D:DIR\r\n" into out (size bytes, cut to fit).
void path_line(char* out, size_t size, char drive, const char* dir);

// Copies C:\AUTOEXEC.BAT to C:\AUTOEXEC.KRV through the command interpreter
// unless the backup exists already: 1 when a backup was made now, 0 when none
// was needed (one exists, or there is no AUTOEXEC.BAT), -1 when the copy
// failed (a partial backup is removed, so that a later run tries again).
int16_t backup_autoexec();

// Writes text where the command interpreter stops reading a batch file (made
// when missing): at its first Ctrl-Z. A run of Ctrl-Z that ends the file is
// written over; other bytes after the first Ctrl-Z follow the text. 1 on success; 0 when it cannot
// be written, the file then being as it was (or gone again, when this call made it).
int16_t add_path_line(const char* file, const char* text);
