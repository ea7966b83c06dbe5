// Buffered streams over the machine's file handles. Text translation is done
// here on the raw bytes, so that ftell stays an offset in the file.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc/api/dos.h"
#include "pc/dos.h"
#include "pc/dos_text.h"
#include "pc/machine.h"

namespace dos {

// At most one of in and out holds data at a time: fill() flushes out before it reads ahead, and
// put_bytes() gives back in before it queues output. The handle therefore stands either past the
// program's place by the unread part of in, or before it by the size of out.
struct File {
    int handle = -1;
    bool text = false;
    bool readable = false;
    bool writable = false;
    bool at_end = false;
    bool failed = false;
    std::vector<uint8_t> in;  // raw bytes read ahead
    // Index in in of the next byte to hand over; bytes before it are used up but stay until fill()
    // or a seek removes them.
    size_t pos = 0;
    std::string out;  // bytes waiting to be written (already translated)
};

namespace {

constexpr size_t kBuffer = 4096;

pc::Dos& the_dos() {
    return pc::Machine::current().dos();
}

// Streams of this program, so that they can be flushed before it starts
// another one.
std::vector<File*>& streams() {
    static std::vector<File*> open_streams;
    return open_streams;
}

bool flush_out(File* f) {
    if (f->out.empty()) return true;
    int32_t n = the_dos().write(f->handle, f->out.data(), static_cast<uint32_t>(f->out.size()));
    // Emptied before the result is looked at, so a failed write is not tried again; the failure
    // stays in failed.
    f->out.clear();
    if (n < 0) {
        f->failed = true;
        return false;
    }
    return true;
}

// Gives back the bytes read ahead, so that the handle is where the program is.
void drop_in(File* f) {
    size_t ahead = f->in.size() - f->pos;
    // The count is in raw bytes. With 100 read ahead and 30 used, the handle moves back 70.
    if (ahead) the_dos().seek(f->handle, -static_cast<int32_t>(ahead), seek_cur);
    f->in.clear();
    f->pos = 0;
}

// At least `need` raw bytes ahead unless the file ends first.
bool fill(File* f, size_t need) {
    if (f->in.size() - f->pos >= need) return true;
    flush_out(f);
    // Only used bytes go; unread ones move to the front. When a CR is the last of 4096 bytes,
    // fill(f, 2) keeps it at index 0 and reads the next block behind it, so a CR LF pair split
    // between blocks is still seen whole.
    f->in.erase(f->in.begin(), f->in.begin() + static_cast<std::ptrdiff_t>(f->pos));
    f->pos = 0;
    size_t have = f->in.size();
    f->in.resize(have + kBuffer);
    int32_t n = the_dos().read(f->handle, f->in.data() + have, kBuffer);
    if (n < 0) {
        f->failed = true;
        n = 0;
    }
    // Cuts the buffer to what arrived. After a failed read n is 0, and the bytes held before
    // remain readable.
    f->in.resize(have + static_cast<size_t>(n));
    return f->in.size() >= need;
}

int next_byte(File* f) {
    if (!f->readable) {
        f->failed = true;
        return kEof;
    }
    if (!fill(f, 1)) {
        f->at_end = true;
        return kEof;
    }
    uint8_t c = f->in[f->pos];
    if (f->text) {
        // pos stays on the Ctrl-Z, so further reads stop here again until a seek moves away.
        if (c == pc::dostext::kCtrlZ) {
            f->at_end = true;
            return kEof;
        }
        // fill() may shift the buffer and reset pos, so the pair is looked up through pos
        // afterwards. A CR without LF, or as the last byte of the file, is passed on as it is.
        if (c == '\r' && fill(f, 2) && f->in[f->pos + 1] == '\n') {
            f->pos += 2;
            return '\n';
        }
    }
    ++f->pos;
    return c;
}

bool put_bytes(File* f, const uint8_t* data, size_t n) {
    if (!f->writable) {
        f->failed = true;
        return false;
    }
    // Without this the output would land after the bytes read ahead, not after the last one the
    // program took.
    if (!f->in.empty()) drop_in(f);
    if (f->text) {
        f->out += pc::dostext::translate_out(data, n);
    } else {
        f->out.append(reinterpret_cast<const char*>(data), n);
    }
    // The limit is tested after appending, so out may pass kBuffer: 4000 waiting bytes and 5000
    // new ones go out in one write.
    if (f->out.size() >= kBuffer) return flush_out(f);
    return true;
}

}  // namespace

File* fopen(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    uint16_t flags = 0;
    bool plus = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
        case 'r':
            flags = plus ? of::rdwr : of::rdonly;
            break;
        case 'w':
            flags = (plus ? of::rdwr : of::wronly) | of::creat | of::trunc;
            break;
        case 'a':
            flags = (plus ? of::rdwr : of::wronly) | of::creat | of::append;
            break;
        default:
            the_dos().set_error(err::inval);
            return nullptr;
    }
    pc::Dos& d = the_dos();
    // A 't' wins over a 'b'; with neither, the default that set_fmode() controls decides.
    bool text = std::strchr(mode, 't')   ? true
                : std::strchr(mode, 'b') ? false
                                         : !d.default_binary();
    // The handle is opened binary even for a text stream, since translating there as well would do
    // it twice and upset the offsets.
    int h = d.open(path, flags | of::binary);
    if (h < 0) return nullptr;
    auto* f = new File;
    f->handle = h;
    f->text = text;
    f->readable = mode[0] == 'r' || plus;
    f->writable = mode[0] != 'r' || plus;
    streams().push_back(f);
    return f;
}

File* tmpfile() {
    int h = the_dos().temp_file("");
    if (h < 0) return nullptr;
    auto* f = new File;
    f->handle = h;
    f->readable = f->writable = true;
    streams().push_back(f);
    return f;
}

int fclose(File* f) {
    if (!f) return kEof;
    bool ok = flush_out(f);
    // The handle is closed and the File freed even when the flush failed, so f is invalid after a
    // kEof result too.
    if (the_dos().close(f->handle) != 0) ok = false;
    std::erase(streams(), f);
    delete f;
    return ok ? 0 : kEof;
}

size_t fread(void* buf, size_t size, size_t count, File* f) {
    if (!f || !buf || size == 0) return 0;
    size_t total = size * count;
    auto* out = static_cast<uint8_t*>(buf);
    size_t got = 0;
    // Binary data is copied in blocks. Text, and streams not open for reading, go through
    // next_byte(), which translates or sets failed.
    if (!f->text && f->readable) {
        while (got < total) {
            if (!fill(f, 1)) {
                f->at_end = true;
                break;
            }
            size_t take = std::min(total - got, f->in.size() - f->pos);
            std::memcpy(out + got, f->in.data() + f->pos, take);
            f->pos += take;
            got += take;
        }
        // Counts whole items. With size 4 and 10 bytes left the result is 2, though the last 2
        // bytes are also in buf and used up.
        return got / size;
    }
    while (got < total) {
        int c = next_byte(f);
        if (c == kEof) break;
        out[got++] = static_cast<uint8_t>(c);
    }
    return got / size;
}

size_t fwrite(const void* buf, size_t size, size_t count, File* f) {
    if (!f || !buf || size == 0) return 0;
    if (!put_bytes(f, static_cast<const uint8_t*>(buf), size * count)) return 0;
    // The data may still be waiting in out; an error in writing it shows later, in ferror() or the
    // result of fclose().
    return count;
}

char* fgets(char* buf, int n, File* f) {
    if (!f || !buf || n <= 0) return nullptr;
    int i = 0;
    while (i < n - 1) {
        int c = next_byte(f);
        if (c == kEof) break;
        buf[i++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[i] = 0;
    return i == 0 ? nullptr : buf;
}

int fputs(const char* s, File* f) {
    if (!f || !s) return kEof;
    return put_bytes(f, reinterpret_cast<const uint8_t*>(s), std::strlen(s)) ? 0 : kEof;
}

int fgetc(File* f) {
    return f ? next_byte(f) : kEof;
}

int fputc(int c, File* f) {
    if (!f) return kEof;
    uint8_t b = static_cast<uint8_t>(c);
    // Returns the byte as 0 to 255, so writing 0xFF gives 255 and not kEof.
    return put_bytes(f, &b, 1) ? b : kEof;
}

int fprintf(File* f, const char* format, ...) {
    if (!f || !format) return -1;
    va_list ap;
    va_start(ap, format);
    va_list ap2;
    // The measuring pass uses up ap, so the formatting pass needs its own copy.
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    if (n < 0) {
        va_end(ap2);
        return -1;
    }
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, ap2);
    va_end(ap2);
    text.resize(static_cast<size_t>(n));
    // n counts characters before translation: "a\n" returns 2 on a text stream, though CR LF makes
    // it 3 bytes in the file.
    return put_bytes(f, reinterpret_cast<const uint8_t*>(text.data()), text.size()) ? n : -1;
}

int fseek(File* f, int32_t offset, int whence) {
    if (!f) return -1;
    flush_out(f);
    // The handle is ahead of the program by the unread bytes. At handle position 4096 with pos
    // 100, a move of +10 becomes 10 - 3996 = -3986, which lands on 110.
    if (whence == seek_cur) offset -= static_cast<int32_t>(f->in.size() - f->pos);
    f->in.clear();
    f->pos = 0;
    if (the_dos().seek(f->handle, offset, whence) < 0) return -1;
    f->at_end = false;
    return 0;
}

int32_t ftell(File* f) {
    if (!f) return -1;
    // Waiting output must reach the file first, or tell() would not count it.
    flush_out(f);
    int32_t pos = the_dos().tell(f->handle);
    if (pos < 0) return -1;
    return pos - static_cast<int32_t>(f->in.size() - f->pos);
}

void rewind(File* f) {
    if (!f) return;
    fseek(f, 0, seek_set);
    // fseek() clears only at_end; the error mark needs this.
    f->failed = false;
}

int feof(File* f) {
    return f && f->at_end ? 1 : 0;
}
int ferror(File* f) {
    return f && f->failed ? 1 : 0;
}

int fflush(File* f) {
    if (!f) return flushall() >= 0 ? 0 : kEof;
    return flush_out(f) ? 0 : kEof;
}

int fileno(File* f) {
    return f ? f->handle : -1;
}

int flushall() {
    for (File* f : streams()) flush_out(f);
    return static_cast<int>(streams().size());
}

}  // namespace dos
