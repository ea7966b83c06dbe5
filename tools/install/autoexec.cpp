#include "tools/install/autoexec.h"

#include <cstdio>
#include <cstring>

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

// Where the text goes: before the run of Ctrl-Z that ends the file, if any.
int32_t end_of_text(int handle, int32_t length) {
    int32_t pos = length;
    char c = 0;
    while (pos > 0 && dos::lseek(handle, pos - 1, dos::seek_set) == pos - 1 &&
           dos::read(handle, &c, 1) == 1 && c == kCtrlZ)
        --pos;
    return pos;
}

// Puts the file back as it was: its length, and the Ctrl-Z written over.
void restore(int handle, int32_t length, int32_t from) {
    dos::chsize(handle, length);
    if (dos::lseek(handle, from, dos::seek_set) != from) return;
    const char run[16] = {kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ,
                          kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ};
    for (int32_t left = length - from; left > 0;) {
        const unsigned n = left < 16 ? static_cast<unsigned>(left) : 16u;
        if (dos::write(handle, run, n) != static_cast<int>(n)) return;
        left -= static_cast<int32_t>(n);
    }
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
    const unsigned n = static_cast<unsigned>(std::strlen(text));
    bool ok = length >= 0 && dos::lseek(h, from, dos::seek_set) == from &&
              dos::write(h, text, n) == static_cast<int>(n);
    if (!ok && length >= 0) restore(h, length, from);
    if (dos::close(h) != 0) ok = false;
    if (!ok && made) dos::unlink(file);
    return ok ? 1 : 0;
}
