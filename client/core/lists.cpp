/*
 * Reads fixed-length rows by number from an open table and cuts them into NUL-terminated texts
 * inside the caller's buffer. Both row readers share one helper that clears the buffer before
 * seeking, so an absent or partial row leaves empty texts.
 */
#include "client/core/lists.h"

#include <cstring>

#include "pc/api/dos.h"

namespace {

bool read_row(int handle, uint16_t k, uint16_t size, char* row) {
    std::memset(row, 0, size);
    if (k == 0) return false;
    // Rows count from 1: row 3 of an 82-byte table starts at byte 164.
    const int32_t at = int32_t{k - 1} * size;
    if (dos::lseek(handle, at, dos::seek_set) != at) return false;
    if (dos::read(handle, row, size) != size) {
        std::memset(row, 0, size);
        return false;
    }
    return true;
}

// A NUL at end, and the spaces before it turned into NULs back to the last
// character that is not a space.
void cut_at(char* row, uint16_t end, uint16_t start) {
    row[end] = 0;
    for (uint16_t i = end; i > start && row[i - 1] == ' '; --i) row[i - 1] = 0;
}

}  // namespace

uint16_t list_file_rows(int handle, uint16_t row_size) {
    const int32_t length = dos::filelength(handle);
    if (length <= 0 || row_size == 0) return 0;
    const int32_t rows = length / row_size;
    return rows > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(rows);
}

int16_t read_modem_row(int handle, uint16_t k, char* row) {
    if (!read_row(handle, k, MODEM_ROW_SIZE, row)) return 0;
    row[39] = 0;
    cut_at(row, 80, MODEM_INIT);
    return 1;
}

int16_t read_server_row(int handle, uint16_t k, char* row) {
    if (!read_row(handle, k, SERVER_ROW_SIZE, row)) return 0;
    // The NUL lands on the byte between the two numbers. Trimming stops at the first number's
    // start, so spaces padding the name remain.
    cut_at(row, 40, SERVER_PHONE1);
    cut_at(row, 61, SERVER_PHONE2);
    return 1;
}
