// The configuration writers: each puts the serial settings the server gives
// on its command line into one game's configuration file. argv[0] is the
// program's own name. The value returned is the exit status: 0 when the file
// was written, 1 when it was left as it was (the player has been told why).
#pragma once

int cfgz_main(int argc, char* argv[]);
int cfgnfs_main(int argc, char* argv[]);
int cfgnfsse_main(int argc, char* argv[]);
int cfgdesc_main(int argc, char* argv[]);
int cfgtriad_main(int argc, char* argv[]);
int cfgconq_main(int argc, char* argv[]);
int cfgredal_main(int argc, char* argv[]);
int cfggen_main(int argc, char* argv[]);
