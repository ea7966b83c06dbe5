#include "tools/config/textfile.h"

#include <cstring>
#include <vector>

#include "tools/config/game_dir.h"
#include "tools/config/trouble.h"

namespace {

// Eight characters: a name DOS lists, so a file left behind can be seen and
// deleted.
constexpr const char* kTempTemplate = "TMPXXXXX";

bool new_temp_name(char* name) {
    std::strcpy(name, kTempTemplate);
    return dos::mktemp(name) != nullptr;
}

// DOS does not rename onto an existing file: the old one steps aside and
// comes back if the new one cannot take its place.
bool put_in_place(const char* fresh, const char* path, bool had_old) {
    char aside[16];
    if (had_old) {
        if (!new_temp_name(aside) || dos::rename(path, aside) != 0) return false;
    }
    if (dos::rename(fresh, path) != 0) {
        if (had_old) dos::rename(aside, path);
        return false;
    }
    if (had_old) dos::unlink(aside);
    return true;
}

}  // namespace

bool read_only_file(const char* path) {
    // A pattern would list some other file.
    if (std::strpbrk(path, "*?")) return false;
    dos::ffblk ff;
    if (dos::findfirst(path, &ff, 0) != 0) return false;
    return (ff.ff_attrib & dos::FA_RDONLY) != 0;
}

int rewrite_open(Rewrite* rw, const char* path, bool may_be_missing) {
    rw->path = path;
    if (!inside_game_dir(path)) {
        report_trouble(path, FileTrouble::outside, 0);
        return 0;
    }
    // A read-only file must not change, and the renames would not stop at it.
    if (read_only_file(path)) {
        report_trouble(path, FileTrouble::locked, dos::err::access);
        return 0;
    }
    rw->in = dos::fopen(path, "rb");
    if (!rw->in) {
        const int error = dos::errno_value();
        // Only a file that is not there may be made anew; one that cannot be
        // read would lose its contents.
        if (!(may_be_missing && error == dos::err::nofile)) {
            report_trouble(path, trouble_of_open(error), error);
            return 0;
        }
    }
    if (new_temp_name(rw->temp)) rw->out = dos::fopen(rw->temp, "wb");
    if (!rw->out) {
        if (rw->in) dos::fclose(rw->in);
        rw->in = nullptr;
        report_trouble(path, FileTrouble::unwritten, 0);
        return 0;
    }
    return 1;
}

int read_piece(Rewrite* rw, char* buf, int max) {
    if (!rw->in) return 0;
    int n = 0;
    while (n < max) {
        const int c = dos::fgetc(rw->in);
        if (c == dos::kEof) break;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    return n;
}

void put_piece(Rewrite* rw, const char* piece, int n) {
    if (n <= 0 || rw->write_failed) return;
    if (dos::fwrite(piece, 1, static_cast<size_t>(n), rw->out) != static_cast<size_t>(n))
        rw->write_failed = true;
}

void put_texts(Rewrite* rw, std::initializer_list<const char*> texts) {
    for (const char* t : texts) put_piece(rw, t, static_cast<int>(std::strlen(t)));
}

int rewrite_finish(Rewrite* rw) {
    const bool had_old = rw->in != nullptr;
    bool ok = !rw->write_failed;
    if (rw->in && dos::ferror(rw->in)) ok = false;
    if (rw->in) dos::fclose(rw->in);
    rw->in = nullptr;
    if (dos::fclose(rw->out) != 0) ok = false;
    rw->out = nullptr;
    if (ok) ok = put_in_place(rw->temp, rw->path, had_old);
    if (!ok) {
        dos::unlink(rw->temp);
        report_trouble(rw->path, FileTrouble::unwritten, 0);
        return 0;
    }
    return 1;
}

int rewrite_settings(const char* path, int max, PieceFateFn fate, PutSettingsFn put, char* argv[]) {
    Rewrite rw;
    if (!rewrite_open(&rw, path, false)) return 1;
    bool written = false;
    std::vector<char> piece(static_cast<size_t>(max));
    for (int n; (n = read_piece(&rw, piece.data(), max)) > 0;) {
        switch (fate(piece.data(), n, written)) {
            case PieceFate::keep:
                put_piece(&rw, piece.data(), n);
                break;
            case PieceFate::settings:
                put(&rw, argv);
                written = true;
                break;
            case PieceFate::drop:
                break;
        }
    }
    if (!written) {
        put_texts(&rw, {"\r\n"});
        put(&rw, argv);
    }
    return rewrite_finish(&rw) ? 0 : 1;
}

bool begins_with(const char* piece, int n, const char* key) {
    const size_t k = std::strlen(key);
    return static_cast<size_t>(n) >= k && std::memcmp(piece, key, k) == 0;
}

bool is_exactly(const char* piece, int n, const char* text) {
    return static_cast<size_t>(n) == std::strlen(text) &&
           std::memcmp(piece, text, static_cast<size_t>(n)) == 0;
}
