// Stands in for KORVANE when a driver starts it again: says how it was started
// and whether the call is still up.
#include "drivers/common/serial2.h"
#include "lib/console/console.h"
#include "pc/api/program.h"

int program_main(int argc, char*[]) {
    set_sio_base(adrCOM(1));
    tool_printf("KORVANE: %d argument(s), porteuse %s\n", argc - 1,
                testDCD() ? "presente" : "absente");
    return argc == 1 ? 0 : 3;
}
