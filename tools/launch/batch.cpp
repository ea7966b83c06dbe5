/*
 * Opens a batch file and yields its lines in upper case, so that line_begins_with, which compares
 * case exactly, works with prefixes in capitals.
 */
#include "tools/launch/batch.h"

#include <cstring>

#include "lib/console/console.h"

namespace {

// Counts the zero: fgets stores at most 199 characters, and a longer line arrives in pieces over
// several calls.
constexpr int kBatchRead = 200;

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

dos::File* open_batch(const char* name) {
    dos::File* f = dos::fopen(name, "r");
    if (!f) {
        tool_printf("ERREUR: Fichier %s manquant\n", name);
        press_a_key();
    }
    return f;
}

bool read_batch_line(dos::File* f, char line[kBatchLineRoom]) {
    std::memset(line, 0, kBatchLineRoom);
    if (!dos::fgets(line, kBatchRead, f)) return false;
    for (char* p = line; *p; ++p) *p = upper(*p);
    return true;
}

bool line_begins_with(const char* line, const char* prefix) {
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}
