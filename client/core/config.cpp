/*
 * Keeps the settings record in static memory and reads or writes it by offset, as bytes,
 * little-endian words or bounded texts. Text calls look the offset up in one field table; an
 * offset that is not there reads as an empty text and ignores writes. A caller fills the bytes
 * behind config_record() itself and then runs config_make_sound() before relying on texts or the
 * personal list. The other functions join file names to the stored program directory and move
 * whole files through DOS handles.
 */
#include "client/core/config.h"

#include <cstring>

#include "lib/le.h"
#include "pc/api/dos.h"
#include "pc/api/memory.h"

namespace {

constexpr uint16_t kDirRoom = 80;

struct TextField {
    uint16_t offset;
    uint16_t size;
};
// Sizes count the NUL, so a 21-byte phone field holds at most 20 characters.
constexpr TextField kTexts[] = {
    {CFG_PHONE1, 21},  {CFG_PHONE2, 21}, {CFG_PSEUDO, 16}, {CFG_DIAL_PREFIX, 9},
    {CFG_PASSWORD, 9}, {CFG_CARD, 297},  {CFG_INIT, 41},   {CFG_DIAL_METHOD, 2},
    {CFG_ESCAPE, 4},   {CFG_HANGUP, 11},
};

uint8_t record[CONFIG_SIZE];
char program_dir[kDirRoom];

}  // namespace

uint8_t* config_record() {
    return record;
}

uint8_t config_byte(uint16_t offset) {
    return offset < CONFIG_SIZE ? record[offset] : 0;
}

void config_set_byte(uint16_t offset, uint8_t value) {
    if (offset < CONFIG_SIZE) record[offset] = value;
}

uint16_t config_word(uint16_t offset) {
    // Both bytes must lie inside the record: offset 475 is the last one accepted, as 475 + 1 <
    // 477.
    return offset + 1u < CONFIG_SIZE ? le::get16(record + offset) : 0;
}

void config_set_word(uint16_t offset, uint16_t value) {
    if (offset + 1u < CONFIG_SIZE) le::put16(record + offset, value);
}

void config_make_sound() {
    for (const TextField& f : kTexts) record[f.offset + f.size - 1] = 0;
    if (record[CFG_GAME_COUNT] > CFG_PERSONAL_MAX) record[CFG_GAME_COUNT] = CFG_PERSONAL_MAX;
    // This must follow the clamp: with count 40 and preferred 30, the count becomes 30 and then 30
    // >= 30 resets the position to 0.
    if (record[CFG_PREFERRED] >= record[CFG_GAME_COUNT]) record[CFG_PREFERRED] = 0;
}

uint16_t config_text_size(uint16_t offset) {
    for (const TextField& f : kTexts) {
        if (f.offset == offset) return f.size;
    }
    return 0;
}

const char* config_text(uint16_t offset) {
    if (config_text_size(offset) == 0) return "";
    return reinterpret_cast<const char*>(record + offset);
}

void config_set_text(uint16_t offset, const char* text) {
    const uint16_t size = config_text_size(offset);
    if (size == 0) return;
    size_t n = text ? std::strlen(text) : 0;
    if (n > size - 1u) n = size - 1u;
    // Clearing the whole field supplies the NUL and removes the tail of a longer earlier text. The
    // source must not lie in this field.
    std::memset(record + offset, 0, size);
    if (n) std::memcpy(record + offset, text, n);
}

void config_get_port(PortSettings* out) {
    out->port = config_word(CFG_PORT);
    out->speed = config_word(CFG_SPEED);
    out->irq = config_word(CFG_IRQ);
    out->base = config_word(CFG_BASE);
}

void config_set_port(const PortSettings* in) {
    config_set_word(CFG_PORT, in->port);
    config_set_word(CFG_SPEED, in->speed);
    config_set_word(CFG_IRQ, in->irq);
    config_set_word(CFG_BASE, in->base);
}

void set_program_directory(const char* dir) {
    size_t n = dir ? std::strlen(dir) : 0;
    if (n >= sizeof program_dir) n = sizeof program_dir - 1;
    std::memcpy(program_dir, dir ? dir : "", n);
    program_dir[n] = 0;
}

const char* program_directory() {
    return program_dir;
}

int16_t data_file_path(char* out, uint16_t room, const char* name) {
    const size_t d = std::strlen(program_dir);
    const size_t n = std::strlen(name);
    // Directory, backslash, name and NUL must all fit: lengths 8 and 11 need 21 bytes. On failure
    // out is left untouched.
    if (d + 1 + n + 1 > room) return 0;
    std::memcpy(out, program_dir, d);
    out[d] = '\\';
    std::memcpy(out + d + 1, name, n + 1);
    return 1;
}

uint8_t* read_whole_file(const char* path, uint16_t* length) {
    int h = dos::open(path, dos::of::rdonly | dos::of::binary);
    if (h < 0) return nullptr;
    const int32_t size = dos::filelength(h);
    uint8_t* buffer = nullptr;
    if (size >= 0 && size < 65536) {
        // A zero-length file still gets a block, so that success is not null.
        buffer = static_cast<uint8_t*>(dos::farmalloc(size > 0 ? static_cast<uint32_t>(size) : 1));
    }
    if (buffer) {
        const auto n = static_cast<unsigned>(size);
        // A short read counts as failure: the block is freed and *length keeps its old value.
        if (n > 0 && dos::read(h, buffer, n) != static_cast<int>(n)) {
            dos::farfree(buffer);
            buffer = nullptr;
        } else if (length) {
            *length = static_cast<uint16_t>(n);
        }
    }
    dos::close(h);
    return buffer;
}

int16_t write_whole_file(const char* path, const void* buffer, uint16_t n) {
    int h = dos::open(path, dos::of::wronly | dos::of::creat | dos::of::trunc | dos::of::binary);
    if (h < 0) return 0;
    bool ok = dos::write(h, buffer, n) == n;
    // A failed close also makes the result 0, even after a complete write.
    if (dos::close(h) != 0) ok = false;
    return ok ? 1 : 0;
}

int16_t append_to_file(const char* path, const void* buffer, uint16_t n) {
    // Without the create flag, a file that does not exist makes the open fail.
    int h = dos::open(path, dos::of::wronly | dos::of::append | dos::of::binary);
    if (h < 0) return 0;
    bool ok = dos::write(h, buffer, n) == n;
    if (dos::close(h) != 0) ok = false;
    return ok ? 1 : 0;
}
