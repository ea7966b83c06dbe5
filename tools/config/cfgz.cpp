// Z keeps its serial settings in a binary file at fixed offsets.
#include <cstring>

#include "lib/console/console.h"
#include "lib/htoi.h"
#include "pc/cp437.h"
#include "tools/config/patch.h"
#include "tools/config/trouble.h"
#include "tools/config/writers.h"

namespace {

struct RateCode {
    uint16_t rate;  // low 16 bits of the rate
    uint8_t code;
};
constexpr RateCode kRates[] = {{4800, 6},  {9600, 7},   {19200, 8},
                               {38400, 9}, {57600, 10}, {static_cast<uint16_t>(115200), 11}};

// The game's name field ends where the UART base begins, at offset 171.
constexpr size_t kNameMax = 15;

// 0 when the game has no code for the rate.
uint8_t speed_code(int32_t rate) {
    const auto low = static_cast<uint16_t>(rate);
    for (const RateCode& r : kRates)
        if (r.rate == low) return r.code;
    return 0;
}

void warn_rate(int32_t rate) {
    tool_printf("Vitesse du port série incorrecte: %d bauds\n"_cp,
                static_cast<int16_t>(static_cast<uint16_t>(rate)));
    tool_print("Pour jouer à Z, configurez votre port série avec l'une de ces vitesses:\n"_cp);
    tool_print("4800\n9600\n19200\n38400\n57600\n115200\n");
    press_a_key();
}

}  // namespace

int cfgz_main(int argc, char* argv[]) {
    sign_up("1.0z");
    if (argc < 7) {
        report_short_command_line();
        return 1;
    }
    const int32_t rate = arg_long(argv[5]);
    const uint8_t code = speed_code(rate);
    if (code == 0) warn_rate(rate);
    char name[kNameMax + 1] = {};
    std::strncpy(name, argv[6], kNameMax);
    Patch p;
    patch_le(&p, 53, 0x00, 1);
    patch_le(&p, 55, 0x02, 1);
    patch_le(&p, 58, static_cast<uint32_t>(arg_long(argv[4])), 1);
    patch_le(&p, 59, static_cast<uint32_t>(arg_long(argv[2]) - 1), 1);
    // Without a code of its own the game keeps the speed it had.
    if (code != 0) patch_le(&p, 60, code, 1);
    patch_bytes(&p, 155, name, static_cast<unsigned>(std::strlen(name) + 1));
    patch_le(&p, 171, static_cast<uint16_t>(htoi(argv[3])), 2);
    int error = 0;
    const PatchResult r = apply_patch(argv[1], &p, &error);
    report_patch(argv[1], r, error);
    return r == PatchResult::done ? 0 : 1;
}
