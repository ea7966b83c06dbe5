/*
 * Collects small edits in memory, then writes them over an existing file in one pass. The edits
 * are kept in the order they were added, and their furthest end gives the length the file must
 * have before the first byte is written. Applying a patch only returns a result; the message is a
 * separate call, so a caller can show its own for some results.
 */
#include "tools/config/patch.h"

#include <cstdlib>
#include <cstring>

#include "lib/le.h"
#include "pc/api/dos.h"
#include "tools/config/game_dir.h"
#include "tools/config/textfile.h"
#include "tools/config/trouble.h"

int32_t arg_long(const char* s) {
    if (!s) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(std::strtol(s, nullptr, 10)));
}

void patch_bytes(Patch* p, int32_t offset, const void* data, unsigned n) {
    // An edit too many or too long is left out whole and the caller is not told, so writers must
    // stay within both limits.
    if (p->count >= kPatchEdits || n > kPatchEditBytes) return;
    Edit& e = p->edits[p->count++];
    e.offset = offset;
    e.size = static_cast<uint8_t>(n);
    std::memcpy(e.data, data, n);
}

void patch_le(Patch* p, int32_t offset, uint32_t value, unsigned size) {
    uint8_t b[4];
    // With the low byte first, the first size bytes are the low ones: 0x3F8 with size 2 gives F8
    // 03.
    le::put32(b, value);
    patch_bytes(p, offset, b, size > 4 ? 4 : size);
}

int32_t patch_end(const Patch* p) {
    int32_t end = 0;
    for (int i = 0; i < p->count; ++i) {
        const int32_t e = p->edits[i].offset + p->edits[i].size;
        if (e > end) end = e;
    }
    return end;
}

PatchResult apply_patch(const char* path, const Patch* p, int* open_error) {
    if (!inside_game_dir(path)) return PatchResult::outside;
    if (read_only_file(path)) {
        *open_error = dos::err::access;
        return PatchResult::cannot_open;
    }
    // Without the creat flag a missing file is an error and is not made.
    const int h = dos::open(path, dos::of::wronly | dos::of::binary);
    if (h < 0) {
        *open_error = dos::errno_value();
        return PatchResult::cannot_open;
    }
    // Writing past the end would pad the file with zeros: not a file the game made.
    if (dos::filelength(h) < patch_end(p)) {
        dos::close(h);
        return PatchResult::too_short;
    }
    bool ok = true;
    // The first failure stops the loop, but the edits before it stay in the file.
    for (int i = 0; ok && i < p->count; ++i) {
        const Edit& e = p->edits[i];
        ok = dos::lseek(h, e.offset, dos::seek_set) == e.offset &&
             dos::write(h, e.data, e.size) == static_cast<int>(e.size);
    }
    // A failed close counts as a failed write, even when each edit seemed to succeed.
    if (dos::close(h) != 0) ok = false;
    return ok ? PatchResult::done : PatchResult::write_failed;
}

void report_patch(const char* path, PatchResult r, int open_error) {
    switch (r) {
        case PatchResult::done:
            return;
        case PatchResult::outside:
            report_trouble(path, FileTrouble::outside, 0);
            return;
        case PatchResult::cannot_open:
            report_trouble(path, trouble_of_open(open_error), open_error);
            return;
        case PatchResult::too_short:
            report_trouble(path, FileTrouble::damaged, 0);
            return;
        case PatchResult::write_failed:
            report_trouble(path, FileTrouble::cut_short, 0);
            return;
    }
}
