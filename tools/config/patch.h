// The binary writers' changes: a few bytes at fixed offsets of a game's file,
// gathered first and then written in place. The file keeps its length, its
// other bytes and its host attributes (a patched game program stays runnable).
#pragma once

#include <cstdint>

constexpr int kPatchEdits = 8;
constexpr unsigned kPatchEditBytes = 16;

struct Edit {
    int32_t offset = 0;
    uint8_t size = 0;
    uint8_t data[kPatchEditBytes] = {};
};

struct Patch {
    Edit edits[kPatchEdits];
    int count = 0;
};

// A decimal argument as the runtime's atol reads it, kept to 32 bits.
int32_t arg_long(const char* s);

// n bytes (at most kPatchEditBytes) at an absolute offset.
void patch_bytes(Patch* p, int32_t offset, const void* data, unsigned n);
// The low size bytes of value, low byte first.
void patch_le(Patch* p, int32_t offset, uint32_t value, unsigned size);
// One past the last byte the patch changes.
int32_t patch_end(const Patch* p);

enum class PatchResult { done, outside, cannot_open, too_short, write_failed };

// Writes the patch into the existing file. Nothing is written to a file that
// is outside the game's directory, read-only, cannot be opened or is too short to hold every edit;
// *open_error gets the DOS error of a failed open.
PatchResult apply_patch(const char* path, const Patch* p, int* open_error);
// The player's message for a result other than done (see trouble.h).
void report_patch(const char* path, PatchResult r, int open_error);
