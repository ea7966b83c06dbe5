// DOS of the emulated PC: drive letters mapped to host directories, DOS paths,
// file handles, directory listings, the environment and program execution.
// A program started by a program continues its DOS state (drive, directories,
// environment) through the host environment.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/settings.h"

namespace pc {

class Machine;
struct DosboxRun;

// Error numbers as the DOS C runtime's errno gives them.
namespace doserr {
constexpr int kNone = 0;
constexpr int kInvalidFunction = 1;
constexpr int kNoFile = 2;  // file not found
constexpr int kNoPath = 3;  // path not found
constexpr int kTooManyOpen = 4;
constexpr int kAccess = 5;  // access denied
constexpr int kBadHandle = 6;
constexpr int kNoMemory = 8;
constexpr int kInvalidDrive = 15;
constexpr int kCurrentDir = 16;  // the current directory cannot be removed
constexpr int kNotSameDevice = 17;
constexpr int kNoMoreFiles = 18;
constexpr int kInvalidArg = 19;
constexpr int kArgListTooBig = 20;
constexpr int kBadFormat = 21;  // not a program
constexpr int kExists = 35;
}  // namespace doserr

// Open modes (the C runtime's values).
namespace dosmode {
constexpr uint16_t kRead = 0x0001;
constexpr uint16_t kWrite = 0x0002;
constexpr uint16_t kReadWrite = 0x0004;
constexpr uint16_t kAccessMask = 0x0007;
constexpr uint16_t kCreate = 0x0100;
constexpr uint16_t kTruncate = 0x0200;
constexpr uint16_t kExclusive = 0x0400;
constexpr uint16_t kAppend = 0x0800;
// A file created for a secret: only its owner on the host may read it.
constexpr uint16_t kOwnerOnly = 0x1000;
constexpr uint16_t kText = 0x4000;
constexpr uint16_t kBinary = 0x8000;
}  // namespace dosmode

// File attributes.
namespace dosattr {
constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kLabel = 0x08;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;
}  // namespace dosattr

struct DosFindEntry {
    std::string name;  // upper case, as DOS shows it
    uint8_t attrib = 0;
    uint16_t time = 0;  // DOS packed time and date of the last change
    uint16_t date = 0;
    uint32_t size = 0;
};

// A DOS path resolved on the host.
struct DosResolved {
    int drive = 0;
    std::string dos;    // canonical: "C:\KORVANE\KORVANE.CFG"
    std::string host;   // the host path it names
    std::string entry;  // the host's directory entry: a link itself, not what it points to
    bool exists = false;
    bool is_dir = false;
};

class Dos {
  public:
    static constexpr int kMaxHandles = 20;
    static constexpr int kFirstFileHandle = 5;  // 0..4 are the standard devices
    static constexpr int kMaxDepth = 8;         // programs nested by spawn

    // host: a program of the installation (named by its stub on the drive);
    // dos: a genuine DOS program, run in the DOS emulator.
    enum class ProgramKind { host, batch, dos };
    struct Program {
        std::string dos;
        std::string host;
        ProgramKind kind = ProgramKind::host;
    };

    explicit Dos(Machine& machine);
    // A DOS with no machine around it (a child that powers off is only noted).
    explicit Dos(const Settings& settings);
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // errno of the last call that failed.
    int error() const { return errno_; }
    void set_error(int e) { errno_ = e; }

    // Drives and directories. Drives count from 0 = A.
    bool drive_exists(int drive) const;
    int current_drive() const { return drive_; }
    // No effect on a drive that does not exist.
    void set_drive(int drive);
    // "\KORVANE" (root: "\"), the current directory of a drive.
    std::string current_dir(int drive) const;
    // "C:\KORVANE".
    std::string getcwd() const;
    // Changes the current directory of the path's drive (not the current drive).
    int chdir(std::string_view path);
    int mkdir(std::string_view path);
    int rmdir(std::string_view path);

    bool resolve(std::string_view path, DosResolved& out);
    // The DOS path of a host path on a mapped drive, or empty.
    std::string dos_path_of_host(const std::string& host) const;

    // Files. Results are -1 on failure with error() set.
    int open(std::string_view path, uint16_t mode);
    // Creates or truncates; with must_be_new an existing file is an error.
    int creat(std::string_view path, uint8_t attrib, bool must_be_new);
    // A new file of unique name "TMPnnnnn.$$$" in a directory (current when
    // empty), for update in binary mode, removed when it is closed.
    int temp_file(std::string_view dir, std::string* dos_name = nullptr);
    int close(int handle);
    int32_t read(int handle, void* buf, uint32_t n);
    int32_t write(int handle, const void* buf, uint32_t n);
    // whence: 0 start, 1 current, 2 end. Returns the new position.
    int32_t seek(int handle, int32_t offset, int whence);
    int32_t tell(int handle);
    int32_t length(int handle);
    // Cuts or extends (with zeros) the file to size bytes; the position stays.
    int truncate(int handle, int32_t size);
    bool at_eof(int handle);
    // Text or binary translation of an open handle; returns the old mode or -1.
    int set_mode(int handle, uint16_t mode);
    bool file_time(int handle, uint16_t& time, uint16_t& date);
    bool is_open(int handle) const;
    void close_all();
    // Default translation of files opened without kText or kBinary.
    void set_default_binary(bool binary) { default_binary_ = binary; }
    bool default_binary() const { return default_binary_; }

    int unlink(std::string_view path);
    int rename(std::string_view from, std::string_view to);
    // mode 0 exists, 2 writable, 4 readable, 6 both. Returns 0 or -1.
    int access(std::string_view path, int mode);
    // A name made from a template whose trailing X's are replaced so that no
    // file of that name exists in the current directory; empty when none is free.
    std::string make_temp_name(std::string_view templ);

    // Listing. The search id goes with the caller's find block.
    bool find_first(std::string_view pattern, uint8_t attrib, DosFindEntry& out,
                    uint32_t& search_id);
    bool find_next(uint32_t search_id, DosFindEntry& out);
    // Every match, in listing order; dir_dos receives the directory searched
    // ("C:\KORVANE\").
    bool list(std::string_view pattern, uint8_t attrib, std::vector<DosFindEntry>& out,
              std::string* dir_dos = nullptr);

    // Environment: "NAME=value" strings.
    const std::vector<std::string>& environment() const { return env_; }
    std::optional<std::string> getenv(std::string_view name) const;
    // The value's storage, valid until the environment next changes.
    const char* getenv_cstr(std::string_view name) const;
    // "NAME=value" sets, "NAME=" removes.
    int putenv(std::string_view entry);
    void setenv(std::string_view name, std::string_view value);

    // Programs. The search order of DOS: a name with a directory is looked up
    // there only; else the current directory then each PATH entry (unless
    // search_path is false); .COM, .EXE, .BAT in turn when no extension is given.
    bool find_program(std::string_view name, bool search_path, Program& out);
    // Runs as a child and waits; the child's exit status, or -1.
    int spawn(std::string_view name, const std::vector<std::string>& args, bool search_path);
    // Replaces this program; returns -1 only on failure.
    int exec(std::string_view name, const std::vector<std::string>& args, bool search_path);
    // The command interpreter: an internal command, a batch file or a program.
    int system(std::string_view command_line);
    // The DOS path of this program (argv[0] of DOS).
    const std::string& program_path() const { return program_; }
    void set_program_path(std::string dos_path) { program_ = std::move(dos_path); }
    int depth() const { return depth_; }
    // Started by another program of the machine (spawn or exec), which passed its
    // DOS state on; false for the first program of a run.
    bool started_by_program() const { return started_by_program_; }

    // Host path of the pc binary, which runs batch files for children.
    void set_interpreter(std::string host_path) { interpreter_ = std::move(host_path); }
    const std::string& interpreter() const { return interpreter_; }
    // Adjusts each run of a genuine DOS program in the emulator before it starts.
    void set_dosbox_prepare(std::function<void(DosboxRun&)> fn) { dosbox_prepare_ = std::move(fn); }
    // Settings that children get (default: the machine's own).
    void set_child_settings(const Settings& s) { child_settings_ = s; }

    // Console output of the machine's commands (DOS messages, ECHO).
    using ConsoleFn = std::function<void(std::string_view)>;
    void set_console(ConsoleFn fn) { console_ = std::move(fn); }
    void console(std::string_view text);
    // Waits for a key (PAUSE); returns false when there is no keyboard.
    bool wait_key();

    // The machine is going away: open files are closed (temporary ones removed).
    void shutdown() { close_all(); }
    // The machine calls this when it is switched off (not at a program's own
    // exit), so that a parent waiting for it goes off too.
    void notify_power_off(int status);
    // Status with which the last spawned child switched the machine off, or -1.
    int child_power_off() const { return child_off_; }

  private:
    struct OpenFile;
    struct Search {
        std::vector<DosFindEntry> entries;
        size_t next = 0;
    };

    void boot(const Settings& settings);
    void inherit();
    void read_autoexec();
    bool resolve_components(int drive, const std::vector<std::string>& comps, DosResolved& out);
    bool parse_path(std::string_view path, int& drive, std::vector<std::string>& comps);
    // An existing directory, its drive and components; false with kNoFile otherwise.
    bool resolve_dir(std::string_view path, int& drive, std::vector<std::string>& comps,
                     DosResolved& r);
    // An existing file or directory; false with the error set otherwise.
    bool resolve_existing(std::string_view path, DosResolved& r);
    int alloc_handle();
    OpenFile* file(int handle);
    int open_host(const DosResolved& r, int host_flags, uint16_t mode, bool temp);
    static unsigned host_mode(uint16_t mode) { return (mode & dosmode::kOwnerOnly) ? 0600 : 0666; }
    bool check_program(Program& p);
    int run_genuine(const Program& p, const std::vector<std::string>& args);
    std::vector<std::string> child_environment(const std::string& program, int depth,
                                               int off_fd) const;
    int run_batch_here(const Program& p, const std::vector<std::string>& args);

    Machine* machine_ = nullptr;
    Settings child_settings_;
    std::array<std::string, 26> roots_;  // real host paths of the drives
    std::array<std::vector<std::string>, 26> cwd_;
    int drive_ = 2;
    int errno_ = 0;
    bool default_binary_ = false;
    std::vector<std::unique_ptr<OpenFile>> files_;
    std::map<uint32_t, Search> searches_;
    uint32_t next_search_ = 1;
    std::vector<std::string> env_;
    std::string program_;
    std::string interpreter_;
    int depth_ = 0;
    bool started_by_program_ = false;
    int off_fd_ = -1;  // where to say that the machine went off
    int child_off_ = -1;
    uint32_t temp_counter_ = 0;
    ConsoleFn console_;
    std::function<void(DosboxRun&)> dosbox_prepare_;
};

}  // namespace pc
