/*
 * Sends two fixed messages to the server's OPX station over the serial line. The packet output is
 * set to com_write before each send, and the start-up block is loaded once and then kept.
 */
#include "client/lobby/opx_messages.h"

#include <cstring>

#include "client/core/config.h"
#include "client/serial/serial.h"
#include "lib/opx_frame.h"
#include "pc/api/memory.h"

namespace {

constexpr uint8_t kClientStation = 0;
constexpr const char* kNoticeFile = "NOTICE.DAT";
// The same 28 bytes as data/NOTICE.DAT.
constexpr uint8_t kBuiltInNotice[STARTUP_NOTICE_SIZE + 1] = "KORVANELLE 1.3 RETOUR JEU\r\n";

uint8_t g_notice[STARTUP_NOTICE_SIZE];
bool g_notice_loaded = false;

void to_line(const void* p, uint16_t n) {
    com_write(p, n);
}

void send_to_server(const void* data, uint16_t n) {
    set_OPXoutput(to_line);
    send_OPXpacket(OPX_SERVER, kClientStation, data, n);
}

}  // namespace

const uint8_t* startup_notice_block() {
    if (g_notice_loaded) return g_notice;
    // The built-in bytes go in first and are replaced only by a file of exactly 28 bytes, so the
    // block is complete even when the read fails.
    std::memcpy(g_notice, kBuiltInNotice, STARTUP_NOTICE_SIZE);
    char path[128];
    uint16_t length = 0;
    uint8_t* file = nullptr;
    if (data_file_path(path, sizeof path, kNoticeFile)) file = read_whole_file(path, &length);
    if (file && length == STARTUP_NOTICE_SIZE) std::memcpy(g_notice, file, STARTUP_NOTICE_SIZE);
    if (file) dos::farfree(file);
    // Set after a failed read too, so the file is not tried again until a reset.
    g_notice_loaded = true;
    return g_notice;
}

void send_startup_notice() {
    send_to_server(startup_notice_block(), STARTUP_NOTICE_SIZE);
}

void send_ackexec() {
    send_to_server("ACKEXEC", 7);
}

void opx_messages_reset() {
    g_notice_loaded = false;
}
