/*
 * Offers the DOS C library's file, directory, search, environment and process calls on top of the
 * current machine's pc::Dos. The wrappers screen out null pointers and short buffers, convert
 * between C strings or structs and the C++ types of pc::Dos, and leave the work to it. Errors
 * found here are recorded through fail() in the same pc::Dos that errno_value() reads. Calls that
 * start or end a program flush the open streams first.
 */
#include "pc/api/dos.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"

namespace dos {

using pc::Dos;

namespace {

// Looked up on each call and not cached, so the wrappers follow a change of machine.
Dos& the_dos() {
    return pc::Machine::current().dos();
}

// Returns -1 so that a wrapper can record the error and return in one expression.
int fail(int e) {
    the_dos().set_error(e);
    return -1;
}

std::vector<std::string> args_of(const char* const argv[]) {
    std::vector<std::string> out;
    // The loop starts at 1, so an argv whose first entry is already the terminator must be caught
    // here or the loop would read past it.
    if (!argv || !argv[0]) return out;
    // argv[0] is the program's own name and is left out: {"A", "B", "C", null} gives "B", "C". The
    // array must end with a null pointer.
    for (int i = 1; argv[i]; ++i) out.emplace_back(argv[i]);
    return out;
}

void fill_block(ffblk* b, const pc::DosFindEntry& e) {
    b->ff_attrib = e.attrib;
    b->ff_ftime = e.time;
    b->ff_fdate = e.date;
    b->ff_fsize = e.size;
    // Zeroing first and copying at most one byte less than the field keeps the name
    // NUL-terminated, even if it is cut. ff_search is left alone, since findnext() still needs it.
    std::memset(b->ff_name, 0, sizeof b->ff_name);
    std::memcpy(b->ff_name, e.name.data(), std::min(e.name.size(), sizeof b->ff_name - 1));
}

}  // namespace

int errno_value() {
    return the_dos().error();
}

void set_fmode(uint16_t mode) {
    // Of the whole mode just the binary bit counts; without it the default becomes text.
    the_dos().set_default_binary((mode & of::binary) != 0);
}

int open(const char* path, uint16_t flags) {
    if (!path) return fail(err::nofile);
    return the_dos().open(path, flags);
}

int creat(const char* path, uint8_t attrib) {
    if (!path) return fail(err::nofile);
    return the_dos().creat(path, attrib, false);
}

int creatnew(const char* path, uint8_t attrib) {
    if (!path) return fail(err::nofile);
    // The last argument is all that separates this from creat(): it asks for a new file, where
    // creat() accepts an existing one.
    return the_dos().creat(path, attrib, true);
}

int close(int handle) {
    return the_dos().close(handle);
}

int read(int handle, void* buf, unsigned n) {
    // A null buffer is accepted when n is 0, as no byte would be stored.
    if (!buf && n) return fail(err::inval);
    return the_dos().read(handle, buf, n);
}

int write(int handle, const void* buf, unsigned n) {
    if (!buf && n) return fail(err::inval);
    return the_dos().write(handle, buf, n);
}

int32_t lseek(int handle, int32_t offset, int whence) {
    return the_dos().seek(handle, offset, whence);
}

int32_t tell(int handle) {
    return the_dos().tell(handle);
}
int32_t filelength(int handle) {
    return the_dos().length(handle);
}

int chsize(int handle, int32_t size) {
    return the_dos().truncate(handle, size);
}

int eof(int handle) {
    Dos& d = the_dos();
    // The result has three values: 1 at the end, 0 before it, -1 for a handle that is not open.
    // The check comes first so that a bad handle is not reported as either of the others.
    if (!d.is_open(handle)) return fail(err::badf);
    return d.at_eof(handle) ? 1 : 0;
}

int setmode(int handle, uint16_t mode) {
    return the_dos().set_mode(handle, mode);
}

int getftime(int handle, uint16_t* time, uint16_t* date) {
    // Read into locals, so the caller's variables stay unchanged on failure and either pointer may
    // be null.
    uint16_t t = 0, d = 0;
    if (!the_dos().file_time(handle, t, d)) return -1;
    if (time) *time = t;
    if (date) *date = d;
    return 0;
}

int unlink(const char* path) {
    return path ? the_dos().unlink(path) : fail(err::nofile);
}

int rename(const char* from, const char* to) {
    return from && to ? the_dos().rename(from, to) : fail(err::nofile);
}

int mkdir(const char* path) {
    return path ? the_dos().mkdir(path) : fail(err::nofile);
}
int rmdir(const char* path) {
    return path ? the_dos().rmdir(path) : fail(err::nofile);
}
int chdir(const char* path) {
    return path ? the_dos().chdir(path) : fail(err::nofile);
}

int access(const char* path, int mode) {
    return path ? the_dos().access(path, mode) : fail(err::nofile);
}

char* getcwd(char* buf, int len) {
    std::string cwd = the_dos().getcwd();
    // The extra 1 is for the NUL: a path of 8 characters needs a len of at least 9. If it does not
    // fit, buf is not touched.
    if (!buf || len <= 0 || cwd.size() + 1 > static_cast<size_t>(len)) {
        fail(err::range);
        return nullptr;
    }
    std::memcpy(buf, cwd.c_str(), cwd.size() + 1);
    return buf;
}

int getcurdir(int drive, char* dir, int len) {
    Dos& d = the_dos();
    // Callers count drives from 1 with 0 for the current one, pc::Dos counts from 0: drive 3 (C:)
    // becomes 2.
    int which = drive == 0 ? d.current_drive() : drive - 1;
    if (!d.drive_exists(which)) return fail(err::invdrv);
    // Drops the first character, so a root directory of one character comes out as an empty
    // string.
    std::string cur = d.current_dir(which).substr(1);
    if (!dir || len <= 0 || cur.size() + 1 > static_cast<size_t>(len)) return fail(err::range);
    std::memcpy(dir, cur.c_str(), cur.size() + 1);
    return 0;
}

int getdisk() {
    return the_dos().current_drive();
}

int setdisk(int drive) {
    the_dos().set_drive(drive);
    // The number of drive letters, returned whatever drive was asked for; it does not tell whether
    // the change worked.
    return 26;
}

char* mktemp(char* templ) {
    if (!templ) return nullptr;
    std::string name = the_dos().make_temp_name(templ);
    // The name is written over the template, so it must have exactly the same length. Otherwise
    // templ is left as it was.
    if (name.empty() || name.size() != std::strlen(templ)) return nullptr;
    std::memcpy(templ, name.c_str(), name.size() + 1);
    return templ;
}

int findfirst(const char* pattern, ffblk* block, int attrib) {
    if (!pattern || !block) return fail(err::nofile);
    pc::DosFindEntry e;
    uint32_t id = 0;
    if (!the_dos().find_first(pattern, static_cast<uint8_t>(attrib), e, id)) return -1;
    // The search is identified by the block, so a program can run several at once with a block for
    // each.
    block->ff_search = id;
    fill_block(block, e);
    return 0;
}

int findnext(ffblk* block) {
    if (!block) return fail(err::nmfile);
    pc::DosFindEntry e;
    // On failure the block keeps the previous entry.
    if (!the_dos().find_next(block->ff_search, e)) return -1;
    fill_block(block, e);
    return 0;
}

const char* getenv(const char* name) {
    return name ? the_dos().getenv_cstr(name) : nullptr;
}

int putenv(const char* entry) {
    return entry ? the_dos().putenv(entry) : fail(err::inval);
}

namespace {

int start(int mode, const char* path, const char* const argv[], bool search) {
    if (!path) return fail(err::nofile);
    // Done before anything is started, so that the new program finds buffered output already in
    // the files, and because an overlay replaces this program. It happens even if the mode is then
    // rejected.
    flushall();
    if (mode == P_OVERLAY) return the_dos().exec(path, args_of(argv), search);
    if (mode != P_WAIT) return fail(err::inval);
    return the_dos().spawn(path, args_of(argv), search);
}

}  // namespace

int spawnv(int mode, const char* path, const char* const argv[]) {
    return start(mode, path, argv, false);
}

// The p variants differ in the search flag alone, which asks pc::Dos to look for the program
// beyond the given path.
int spawnvp(int mode, const char* path, const char* const argv[]) {
    return start(mode, path, argv, true);
}

int execv(const char* path, const char* const argv[]) {
    return start(P_OVERLAY, path, argv, false);
}
int execvp(const char* path, const char* const argv[]) {
    return start(P_OVERLAY, path, argv, true);
}

int system(const char* command_line) {
    // As on DOS: a null command asks whether there is a command interpreter.
    if (!command_line) return 1;
    flushall();
    return the_dos().system(command_line);
}

void exit(int status) {
    // Buffered output has to be written while the program still exists, so this comes before
    // program_exit().
    flushall();
    pc::Machine::current().program_exit(status);
}

}  // namespace dos
