// What a DOS C program does with DOS: files by handle and by stream, the
// current drive and directory, directory listings, the environment, and
// running programs. Paths are DOS paths ("C:\KORVANE\KORVANE.CFG"); texts are
// code page 437 bytes. Calls that fail return -1 (or null) and leave the
// reason in errno_value().
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

// errno values of the DOS C runtime (the host's E* names are macros, so
// these live in their own namespace).
namespace err {
constexpr int nofile = 2;  // file not found
constexpr int nopath = 3;  // path not found
constexpr int mfile = 4;   // too many open files
constexpr int access = 5;  // access denied
constexpr int badf = 6;    // bad handle
constexpr int nomem = 8;   // not enough memory
constexpr int invdrv = 15;
constexpr int curdir = 16;  // the current directory cannot be removed
constexpr int notsam = 17;  // not the same drive
constexpr int nmfile = 18;  // no more files
constexpr int inval = 19;
constexpr int toobig = 20;  // argument list too long
constexpr int noexec = 21;  // not a program
constexpr int range = 34;
constexpr int exist = 35;
}  // namespace err

int errno_value();

// Open flags.
namespace of {
constexpr uint16_t rdonly = 0x0001;
constexpr uint16_t wronly = 0x0002;
constexpr uint16_t rdwr = 0x0004;
constexpr uint16_t creat = 0x0100;
constexpr uint16_t trunc = 0x0200;
constexpr uint16_t excl = 0x0400;
constexpr uint16_t append = 0x0800;
constexpr uint16_t owner_only = 0x1000;  // created readable by its host owner only
constexpr uint16_t text = 0x4000;        // CR LF <-> LF, Ctrl-Z ends the file
constexpr uint16_t binary = 0x8000;      // bytes as they are
}  // namespace of

// File attributes.
constexpr uint8_t FA_NORMAL = 0x00;
constexpr uint8_t FA_RDONLY = 0x01;
constexpr uint8_t FA_HIDDEN = 0x02;
constexpr uint8_t FA_SYSTEM = 0x04;
constexpr uint8_t FA_LABEL = 0x08;
constexpr uint8_t FA_DIREC = 0x10;
constexpr uint8_t FA_ARCH = 0x20;

// Seek origins.
constexpr int seek_set = 0;
constexpr int seek_cur = 1;
constexpr int seek_end = 2;

// Translation of files opened without of::text or of::binary (text at start).
void set_fmode(uint16_t mode);

// Handles.
int open(const char* path, uint16_t flags);
// Creates or truncates a file for reading and writing.
int creat(const char* path, uint8_t attrib);
// Creates a file that must not exist yet (err::exist otherwise).
int creatnew(const char* path, uint8_t attrib);
int close(int handle);
// Bytes read (0 at the end), or -1.
int read(int handle, void* buf, unsigned n);
int write(int handle, const void* buf, unsigned n);
int32_t lseek(int handle, int32_t offset, int whence);
int32_t tell(int handle);
int32_t filelength(int handle);
// Cuts or extends (with zeros) the file to size bytes; the position stays.
int chsize(int handle, int32_t size);
// 1 at the end of the file, 0 before it, -1 for a bad handle.
int eof(int handle);
// of::text or of::binary; returns the previous one, or -1.
int setmode(int handle, uint16_t mode);
// DOS packed time and date of the file's last change.
int getftime(int handle, uint16_t* time, uint16_t* date);

int unlink(const char* path);
int rename(const char* from, const char* to);
int mkdir(const char* path);
int rmdir(const char* path);
int chdir(const char* path);
// mode: 0 exists, 2 write, 4 read, 6 both. 0 when allowed.
int access(const char* path, int mode);
// "C:\KORVANE" into buf; null when it does not fit.
char* getcwd(char* buf, int len);
// Directory of a drive (0 current, 1 = A) without drive and leading backslash.
int getcurdir(int drive, char* dir, int len);
// Current drive, 0 = A.
int getdisk();
// Makes a drive current (no effect on a drive that does not exist); returns
// the number of drive letters.
int setdisk(int drive);
// Replaces the trailing X's of a template with a name that no file has in the
// current directory; null when none is free.
char* mktemp(char* templ);

struct ffblk {
    uint32_t ff_search = 0;  // the machine's search
    uint8_t ff_attrib = 0;
    uint16_t ff_ftime = 0;
    uint16_t ff_fdate = 0;
    uint32_t ff_fsize = 0;
    char ff_name[13] = {};
};
// 0 when a match is found. Directories are listed only with FA_DIREC.
int findfirst(const char* pattern, ffblk* block, int attrib);
int findnext(ffblk* block);

// Environment. The value stays valid until the environment changes.
const char* getenv(const char* name);
// "NAME=value"; "NAME=" removes.
int putenv(const char* entry);

// Programs. argv is null-terminated; argv[0] is ignored, since a DOS program
// gets its own full path there. P_WAIT returns the exit status; P_OVERLAY
// returns only when the program could not be started.
constexpr int P_WAIT = 0;
constexpr int P_OVERLAY = 2;
// The path as given (.COM, .EXE, .BAT tried when it has no extension).
int spawnv(int mode, const char* path, const char* const argv[]);
// Also along the PATH when the name has no directory.
int spawnvp(int mode, const char* path, const char* const argv[]);
int execv(const char* path, const char* const argv[]);
int execvp(const char* path, const char* const argv[]);
// The command interpreter: "del", "copy", a batch file or a program.
int system(const char* command_line);
// Ends the program with this status.
[[noreturn]] void exit(int status);

// Streams.
struct File;
constexpr int kEof = -1;

// Modes "r", "w", "a", with "+" and "b" or "t".
File* fopen(const char* path, const char* mode);
// A new file of temporary name in the current directory, opened for binary
// update and removed when it is closed.
File* tmpfile();
int fclose(File* f);
size_t fread(void* buf, size_t size, size_t count, File* f);
size_t fwrite(const void* buf, size_t size, size_t count, File* f);
// Reads a line (the '\n' kept) of at most n - 1 bytes; null at the end.
char* fgets(char* buf, int n, File* f);
int fputs(const char* s, File* f);
int fgetc(File* f);
int fputc(int c, File* f);
int fprintf(File* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
int fseek(File* f, int32_t offset, int whence);
int32_t ftell(File* f);
void rewind(File* f);
int feof(File* f);
int ferror(File* f);
int fflush(File* f);
int fileno(File* f);
// Flushes every open stream; returns how many are open.
int flushall();

}  // namespace dos
