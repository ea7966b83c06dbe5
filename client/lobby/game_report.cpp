/*
 * Builds and sends the report: row count, personal count and preferred position, then pairs of id
 * and mark, personal games first and the remaining catalogue ids after them. The second loop skips
 * ids already in the personal list, so it does not repeat a game.
 */
#include "client/lobby/game_report.h"

#include "client/core/config.h"
#include "client/lobby/catalogue.h"
#include "client/lobby/frames.h"

namespace {

// Head, then a pair for each personal game and each other catalogue id.
constexpr uint16_t kMaxReport = 3 + 2 * (255 + 30);

uint8_t server_mark(uint8_t id) {
    const uint8_t* row = catalogue_row(id);
    return row ? row[ROW_SERVER_MARK] : 0;
}

bool in_personal(uint8_t id) {
    const uint8_t* ids = personal_ids();
    for (uint8_t i = 0; ids && i < personal_count(); ++i) {
        if (ids[i] == id) return true;
    }
    return false;
}

}  // namespace

uint16_t game_report_build(uint8_t* out, uint16_t room) {
    const auto rows = static_cast<uint8_t>(config_word(CFG_ROWS) & 0xFF);
    const uint8_t count = personal_count();
    const uint8_t* ids = personal_ids();
    uint16_t n = 0;
    // Counts past room without writing, so the final test can tell that the report did not fit.
    auto put = [&](uint8_t b) {
        if (n < room) out[n] = b;
        ++n;
    };
    put(rows);
    put(count);
    put(config_byte(CFG_PREFERRED));
    for (uint8_t i = 0; ids && i < count; ++i) {
        put(ids[i]);
        put(server_mark(ids[i]));
    }
    // With 3 rows and personal game 2, the pairs run 2, 1, 3: 9 bytes in all. The 16-bit id lets
    // the loop end when rows is 255.
    for (uint16_t id = 1; id <= rows; ++id) {
        if (in_personal(static_cast<uint8_t>(id))) continue;
        put(static_cast<uint8_t>(id));
        put(server_mark(static_cast<uint8_t>(id)));
    }
    return n <= room ? n : 0;
}

void send_game_report() {
    uint8_t report[kMaxReport];
    const uint16_t n = game_report_build(report, kMaxReport);
    if (n) send_frame(FRAME_GAME_REPORT, report, n);
}
