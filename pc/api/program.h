// The entry point of a DOS program. argv[0] is the full DOS path of the
// program ("C:\KORVANE\KORVANE.EXE"), as DOS gives it; the value returned is
// the program's exit status.
#pragma once

int program_main(int argc, char* argv[]);
