// The game launchers: each finds out how one game is started here, starts it,
// and (but rundesc2) starts KORVANE again afterwards. argv[0] is the program's
// own name; the value returned is the exit status when the launcher ends by
// itself (a launcher that gives its place to another program never returns).
#pragma once

int runz_main(int argc, char* argv[]);
int runnfs_main(int argc, char* argv[]);
int rundesc_main(int argc, char* argv[]);
int rundesc2_main(int argc, char* argv[]);
