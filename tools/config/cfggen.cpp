// Any game with a text configuration: each argument key=line replaces the
// first line that begins with its key, or is added at the end.
#include <cstring>
#include <vector>

#include "tools/config/textfile.h"
#include "tools/config/trouble.h"
#include "tools/config/writers.h"

namespace {

constexpr int kLineMax = 999;

struct Replacement {
    const char* key;
    size_t key_length;
    const char* line;
    bool used;
};

// Leading '=' are skipped; the key runs to the next '='; the line is what
// follows it. False for an argument with no key.
bool split_argument(const char* arg, Replacement* out) {
    while (*arg == '=') ++arg;
    if (*arg == '\0') return false;
    const char* eq = std::strchr(arg, '=');
    out->key = arg;
    out->key_length = eq ? static_cast<size_t>(eq - arg) : std::strlen(arg);
    out->line = eq ? eq + 1 : "";
    out->used = false;
    return true;
}

Replacement* first_unused_match(std::vector<Replacement>& reps, const char* piece, int n) {
    for (Replacement& r : reps) {
        if (r.used || static_cast<size_t>(n) < r.key_length) continue;
        if (std::memcmp(piece, r.key, r.key_length) == 0) return &r;
    }
    return nullptr;
}

}  // namespace

int cfggen_main(int argc, char* argv[]) {
    if (argc < 2) {
        report_short_command_line();
        return 1;
    }
    std::vector<Replacement> reps;
    for (int i = 2; i < argc; ++i) {
        Replacement r;
        if (split_argument(argv[i], &r)) reps.push_back(r);
    }
    Rewrite rw;
    if (!rewrite_open(&rw, argv[1], true)) return 1;
    char piece[kLineMax];
    for (int n; (n = read_piece(&rw, piece, kLineMax)) > 0;) {
        Replacement* r = first_unused_match(reps, piece, n);
        if (!r) {
            put_piece(&rw, piece, n);
            continue;
        }
        put_texts(&rw, {r->line, "\r\n"});
        r->used = true;
    }
    for (const Replacement& r : reps)
        if (!r.used) put_texts(&rw, {r.line, "\r\n"});
    return rewrite_finish(&rw) ? 0 : 1;
}
