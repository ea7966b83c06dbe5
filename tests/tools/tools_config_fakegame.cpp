// A stand-in for a game (and for KORVANE) in the launchers' tests: it adds a
// line to C:\RUNLOG.TXT with the DOS path it was started as, its arguments
// and how deep it runs (1 for a program the test started or one that took
// its place, 2 for that program's child), and ends with status 0.
#include "pc/api/dos.h"
#include "pc/api/program.h"
#include "pc/dos.h"
#include "pc/machine.h"

int program_main(int argc, char* argv[]) {
    dos::File* f = dos::fopen("C:\\RUNLOG.TXT", "ab");
    if (!f) return 99;
    dos::fprintf(f, "%s", argv[0]);
    for (int i = 1; i < argc; ++i) dos::fprintf(f, " %s", argv[i]);
    dos::fprintf(f, " @%d\n", pc::Machine::current().dos().depth());
    dos::fclose(f);
    return 0;
}
