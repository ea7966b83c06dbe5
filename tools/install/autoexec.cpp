#include "tools/install/autoexec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pc/api/dos.h"

namespace {

constexpr char kBatch[] = "C:\\AUTOEXEC.BAT";
constexpr char kBackup[] = "C:\\AUTOEXEC.KRV";
constexpr char kCtrlZ = 0x1A;

// Size of a file, or -1 when there is none.
int32_t file_size(const char* path) {
    dos::ffblk f;
    if (dos::findfirst(path, &f, 0) != 0) return -1;
    return static_cast<int32_t>(f.ff_fsize);
}

// What follows the text the command interpreter reads is kept after the line,
// up to this size; a file with more there gets its line by hand.
constexpr int32_t kTailMax = 16384;

// Where the text goes: at the first Ctrl-Z, where the command interpreter
// stops reading; the file's length when there is none.
int32_t end_of_text(int handle, int32_t length) {
    if (dos::lseek(handle, 0, dos::seek_set) != 0) return -1;
    char buf[512];
    for (int32_t pos = 0; pos < length;) {
        const int n = dos::read(handle, buf, sizeof buf);
        if (n <= 0) return -1;
        if (const void* z = std::memchr(buf, kCtrlZ, static_cast<size_t>(n)))
            return pos + static_cast<int32_t>(static_cast<const char*>(z) - buf);
        pos += n;
    }
    return length;
}

bool only_ctrl_z(const std::vector<char>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == kCtrlZ; });
}

bool write_all(int handle, const char* data, size_t n) {
    return n == 0 || dos::write(handle, data, static_cast<unsigned>(n)) == static_cast<int>(n);
}

// Puts the file back as it was: its length, and the bytes from the text's
// place on.
void restore(int handle, int32_t length, int32_t from, const std::vector<char>& tail) {
    dos::chsize(handle, length);
    if (dos::lseek(handle, from, dos::seek_set) == from)
        write_all(handle, tail.data(), tail.size());
}

}  // namespace

void path_line(char* out, size_t size, char drive, const char* dir) {
    std::snprintf(out, size, "\r\nPATH %%PATH%%;%c:%s\r\n", drive, dir);
}

int16_t backup_autoexec() {
    if (dos::access(kBackup, 0) == 0) return 0;
    const int32_t size = file_size(kBatch);
    if (size < 0) return 0;
    dos::system("copy c:\\autoexec.bat c:\\autoexec.krv");
    if (file_size(kBackup) == size) return 1;
    dos::unlink(kBackup);
    return -1;
}

int16_t add_path_line(const char* file, const char* text) {
    bool made = false;
    int h = dos::open(file, dos::of::rdwr | dos::of::binary);
    if (h < 0 && dos::errno_value() == dos::err::nofile) {
        h = dos::open(file, dos::of::rdwr | dos::of::creat | dos::of::excl | dos::of::binary);
        made = h >= 0;
    }
    if (h < 0) return 0;
    const int32_t length = dos::filelength(h);
    const int32_t from = length > 0 ? end_of_text(h, length) : 0;
    std::vector<char> tail;
    bool ok = length >= 0 && from >= 0 && length - from <= kTailMax;
    if (ok) {
        tail.resize(static_cast<size_t>(length - from));
        ok = dos::lseek(h, from, dos::seek_set) == from &&
             dos::read(h, tail.data(), static_cast<unsigned>(tail.size())) ==
                 static_cast<int>(tail.size());
    }
    if (ok) {
        // A run of Ctrl-Z that ends the file is written over; anything else
        // after the first Ctrl-Z follows the line, as unread as it was.
        const bool keep_tail = !only_ctrl_z(tail);
        ok = dos::lseek(h, from, dos::seek_set) == from && write_all(h, text, std::strlen(text)) &&
             (!keep_tail || write_all(h, tail.data(), tail.size()));
        if (!ok) restore(h, length, from, tail);
    }
    if (dos::close(h) != 0) ok = false;
    if (!ok && made) dos::unlink(file);
    return ok ? 1 : 0;
}
