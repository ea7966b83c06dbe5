// The entry of one writer program; the build says which (KORV_WRITER_MAIN).
#include "pc/api/program.h"
#include "tools/config/writers.h"

int program_main(int argc, char* argv[]) {
    return KORV_WRITER_MAIN(argc, argv);
}
