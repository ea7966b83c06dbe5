/*
 * Serves DOS file, directory, environment and program calls from the host's file system, with each
 * drive letter mapped to a host directory. A DOS path goes through parse_path, which turns it into
 * a drive and name components, and then resolve_components, which walks these on the host and
 * yields a DosResolved for the calls that open, list, rename or delete. Failing calls return -1 or
 * false and leave a DOS error code in errno_. Programs are located by find_program, classified by
 * check_program, and then started as a child, put in this process's place, or handed to the DOS
 * emulator. Drive, directories, DOS environment and depth reach a child through host environment
 * variables, which inherit reads back during boot.
 */
#include "pc/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "host/installation.h"
#include "host/program_file.h"
#include "pc/cpu.h"
#include "pc/dos_names.h"
#include "pc/dos_shell.h"
#include "pc/dos_text.h"
#include "pc/dosbox.h"
#include "pc/exec_report.h"
#include "pc/ipx_bridge.h"
#include "pc/machine.h"
#include "pc/net_bridge.h"
#include "pc/resident.h"
#include "pc/script.h"
#include "pc/uart.h"
#include "pc/video.h"

// The host environment of this process; child_environment copies it into what a started program
// receives.
extern char** environ;

namespace pc {

namespace {

// Host environment names that carry the DOS state to a child.
constexpr const char* kEnvDrive = "KORVPC_DRIVE";
// One entry per existing drive, such as C:\GAMES, packed into one string by dosname::encode_list
// and unpacked in inherit.
constexpr const char* kEnvDirs = "KORVPC_DIRS";
// The whole DOS environment, kept in a single host variable so that DOS names such as PATH cannot
// collide with the host's own.
constexpr const char* kEnvDosEnv = "KORVPC_ENV";
// DOS path of the program being started; the child takes it as its program_ instead of working it
// out from its executable.
constexpr const char* kEnvProgram = "KORVPC_PROGRAM";
// Nesting level. spawn passes depth_ + 1, while exec passes depth_ unchanged, because the new
// program replaces this one instead of sitting below it.
constexpr const char* kEnvDepth = "KORVPC_DEPTH";
// Host path of the program that runs batch files; it is left out when interpreter_ is empty.
constexpr const char* kEnvPc = "KORVPC_PC";
// Number of the inherited descriptor on which a child tells its parent that the machine was
// powered off.
constexpr const char* kEnvOffFd = "KORVPC_OFF_FD";
// child_environment drops every inherited name with this prefix before adding its own, so values
// meant for this process do not leak to its children.
constexpr std::string_view kEnvPrefix = "KORVPC_";

// Ceiling on searches kept open at once; find_first erases from the front of searches_ to make
// room, so a 33rd search costs an earlier one.
constexpr size_t kMaxSearches = 32;

// Canonical host path with all links followed, or an empty string when the path does not resolve.
// Callers treat empty as "not there".
std::string real_path(const std::string& p) {
    char buf[PATH_MAX];
    if (!::realpath(p.c_str(), buf)) return {};
    return buf;
}

// Tells whether p is root or lies below it by comparing text, so both must be canonical. The check
// for '/' right after the prefix matters: root /srv/c accepts /srv/c/x but not /srv/cd.
bool under_root(const std::string& root, const std::string& p) {
    // "/" already ends in its separator, so the boundary check below would look at the 'h' of
    // /home and refuse it.
    if (root == "/") return true;
    return p == root || (p.size() > root.size() && p.compare(0, root.size(), root) == 0 &&
                         p[root.size()] == '/');
}

// Maps a host errno to the DOS code a program expects. Whatever has no entry here, such as a
// permission error, becomes kAccess.
int errno_from_host(int e) {
    switch (e) {
        case ENOENT:
            return doserr::kNoFile;
        case ENOTDIR:
            return doserr::kNoPath;
        case EMFILE:
        case ENFILE:
            return doserr::kTooManyOpen;
        case EEXIST:
            return doserr::kExists;
        case ENOMEM:
        case EAGAIN:
            return doserr::kNoMemory;
        case ENOEXEC:
            return doserr::kBadFormat;
        case E2BIG:
            return doserr::kArgListTooBig;
        case EXDEV:
            return doserr::kNotSameDevice;
        case EINVAL:
            return doserr::kInvalidArg;
        default:
            return doserr::kAccess;
    }
}

// Packs a host time, in local time, into the two 16-bit words DOS uses. 13:45:30 gives 13 << 11 |
// 45 << 5 | 15 = 28079.
void pack_time(time_t t, uint16_t& time, uint16_t& date) {
    struct tm tmv {};
    localtime_r(&t, &tmv);
    // tm_year counts from 1900 and the DOS year field from 1980, so an earlier year would go
    // negative; such times become midnight on the first day DOS can express.
    if (tmv.tm_year < 80) {
        time = 0;
        date = (1 << 5) | 1;  // 1 January 1980
        return;
    }
    // Only five bits are left for the seconds, so they are stored in steps of two and an odd
    // second is rounded down.
    time = static_cast<uint16_t>((tmv.tm_hour << 11) | (tmv.tm_min << 5) | (tmv.tm_sec / 2));
    date = static_cast<uint16_t>(((tmv.tm_year - 80) << 9) | ((tmv.tm_mon + 1) << 5) | tmv.tm_mday);
}

// Names that DOS can show in a listing: 8.3, no leading dot.
bool listable(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    if (!dosname::valid_component(name)) return false;
    size_t dot = name.find('.');
    // Without a dot the whole name is the base part, which may have eight characters.
    if (dot == std::string::npos) return name.size() <= 8;
    if (name.find('.', dot + 1) != std::string::npos) return false;
    // The dot's position equals the length of the base. README.TXT has its dot at 6 and 10 - 6 - 1
    // = 3 characters after it, so it passes; A.JPEG has four and does not.
    return dot >= 1 && dot <= 8 && name.size() - dot - 1 <= 3;
}

// Looks at the owner's write bit, the same bit that list reports as the read-only attribute. A
// file that cannot be examined counts as not read-only.
bool read_only(const std::string& host) {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

// The first bytes of a program file, which tell what it is; false with the
// host's errno when it cannot be read.
bool file_head(const std::string& host, std::string& head) {
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    head.assign(program_file::kHeadSize, '\0');
    ssize_t n = ::read(fd, head.data(), head.size());
    // close may overwrite errno, and the caller turns the errno of the failed read into a DOS
    // code, so it is saved first.
    int e = errno;
    ::close(fd);
    if (n < 0) {
        errno = e;
        return false;
    }
    // A file shorter than kHeadSize gives a shorter head, and an empty file an empty one; both
    // still count as success.
    head.resize(static_cast<size_t>(n));
    return true;
}

// Host path of the running executable, or empty on failure. readlink does not terminate its
// result, hence the byte held back and the zero written at buf[n].
std::string self_exe() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return buf;
}

// Strict decimal parse for values from the environment: null, empty text, trailing characters as
// in "12x" and numbers outside int all give the fallback.
int parse_int(const char* s, int fallback) {
    if (!s || !*s) return fallback;
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (*end || v < INT_MIN || v > INT_MAX) return fallback;
    return static_cast<int>(v);
}

}  // namespace

// The host file behind one DOS handle. It has no destructor that closes fd, so an entry has to
// leave files_ through Dos::close, or the descriptor stays open.
struct Dos::OpenFile {
    int fd = -1;
    bool readable = false;
    bool writable = false;
    // Text mode: read and write pass the data through dostext's translation. set_mode can switch
    // it while the file is open.
    bool text = false;
    // Set for files made by temp_file; close then deletes the host file.
    bool temp = false;
    // Resolved host path, kept so that close can delete a temporary file by name.
    std::string host;
};

// The delegated constructor runs boot first, so machine_ is not yet set while drives are mapped
// and AUTOEXEC.BAT is applied.
Dos::Dos(Machine& machine) : Dos(machine.settings()) {
    machine_ = &machine;
    // A game in the emulator reaches an IPX or Doom-net driver of this machine
    // through a bridge.
    dosbox_prepare_ = [this](DosboxRun& run) {
        // The hook captures this and reads machine_ when the emulator is started, so this object
        // must stay at its address for as long as the hook can be called.
        ipx_bridge_prepare(*machine_, run);
        net_bridge_prepare(*machine_, run);
    };
}

Dos::Dos(const Settings& settings) : child_settings_(settings) {
    // The table needs its full size before boot, because read_autoexec already opens a file and
    // alloc_handle indexes up to kMaxHandles.
    files_.resize(kMaxHandles);
    boot(settings);
}

// Closing through close_all also deletes the temporary files that are still open.
Dos::~Dos() {
    close_all();
}

// Builds the starting state: the drive map first, since everything after it resolves paths, then
// either the state passed on by a parent or a fresh one from AUTOEXEC.BAT.
void Dos::boot(const Settings& settings) {
    for (int d = 0; d < 26; ++d) {
        if (settings.drives[d].empty()) continue;
        // Roots are stored in canonical form because under_root compares them as text with
        // canonical paths. A setting that does not lead to a directory leaves its root empty, and
        // the drive then does not exist.
        std::string real = real_path(settings.drives[d]);
        struct stat st {};
        if (!real.empty() && ::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            roots_[d] = real;
    }
    // Drive numbers start at 0 for A, so 2 is C. Without a C drive the first existing one is
    // taken; with no drives at all it stays 2, and path calls fail with kNoPath.
    drive_ = 2;
    if (!drive_exists(drive_)) {
        for (int d = 0; d < 26; ++d) {
            if (drive_exists(d)) {
                drive_ = d;
                break;
            }
        }
    }
    // This variable is present when another program of this kind started us. Its environment
    // already reflects AUTOEXEC.BAT, so the file is not applied a second time.
    if (std::getenv(kEnvDrive)) {
        inherit();
    } else {
        // Set before AUTOEXEC.BAT is applied, so that the file finds COMSPEC in place and an
        // assignment there replaces this one.
        env_.push_back("COMSPEC=C:\\COMMAND.COM");
        read_autoexec();
        interpreter_ = installation::command("pc");
    }
    // Nobody passed a program name on: use the executable's DOS path if it lies on a mapped drive,
    // otherwise just its file name in upper case.
    if (program_.empty()) {
        std::string self = self_exe();
        program_ = dos_path_of_host(self);
        if (program_.empty()) program_ = dosname::upper(dosname::base_name(self));
    }
}

// Takes over the state a parent put into the environment. Each value is checked on its own, and
// one that is missing or does not fit leaves the default in place.
void Dos::inherit() {
    started_by_program_ = true;
    int d = dosname::drive_of(std::string(std::getenv(kEnvDrive)) + ":");
    if (d >= 0 && drive_exists(d)) drive_ = d;
    if (const char* dirs = std::getenv(kEnvDirs)) {
        for (const std::string& dir : dosname::decode_list(dirs)) {
            int dd = dosname::drive_of(dir);
            if (dd < 0 || !drive_exists(dd)) continue;
            std::vector<std::string> comps = dosname::split(dosname::strip_drive(dir));
            DosResolved r;
            // The directory may have vanished or its drive may be mapped differently by now; then
            // that drive simply stays at its root.
            if (resolve_components(dd, comps, r) && r.exists && r.is_dir) {
                // cwd_ holds upper-case names throughout, which rmdir relies on when it compares a
                // directory with the current one.
                for (auto& c : comps) c = dosname::upper(c);
                cwd_[dd] = comps;
            }
        }
    }
    if (const char* e = std::getenv(kEnvDosEnv)) env_ = dosname::decode_list(e);
    if (const char* p = std::getenv(kEnvProgram)) program_ = p;
    // Clamping keeps a damaged value from producing a negative depth or one beyond the limit that
    // spawn checks.
    depth_ = std::clamp(parse_int(std::getenv(kEnvDepth), 0), 0, kMaxDepth);
    if (const char* pc = std::getenv(kEnvPc)) interpreter_ = pc;
    int fd = parse_int(std::getenv(kEnvOffFd), -1);
    // Numbers 0 to 2 are the standard streams and are never taken for the power-off pipe; F_GETFD
    // fails when the number is not an open descriptor.
    if (fd > 2 && ::fcntl(fd, F_GETFD) != -1) {
        off_fd_ = fd;
        // Only this program (and what replaces it) speaks on it.
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

// Reads the file through the DOS calls of this class, so drive mapping and case-insensitive lookup
// apply to it as to any other path.
void Dos::read_autoexec() {
    int h = open("C:\\AUTOEXEC.BAT", dosmode::kRead | dosmode::kBinary);
    if (h < 0) {
        // Having no AUTOEXEC.BAT is normal; without this reset the program would start with a
        // leftover error code.
        errno_ = 0;
        return;
    }
    std::string text;
    char buf[4096];
    for (;;) {
        int32_t n = read(h, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(h);
    dosshell::apply_autoexec(*this, text);
}

// ---------------------------------------------------------------- paths

bool Dos::drive_exists(int drive) const {
    return drive >= 0 && drive < 26 && !roots_[static_cast<size_t>(drive)].empty();
}

// A drive that does not exist is ignored without an error, and the current drive stays as it was.
void Dos::set_drive(int drive) {
    if (drive_exists(drive)) drive_ = drive;
}

// Directory of one drive without its letter: GAMES and SAVE give \GAMES\SAVE, and an empty list or
// an invalid drive gives a single backslash.
std::string Dos::current_dir(int drive) const {
    if (drive < 0 || drive >= 26) return "\\";
    std::string out;
    for (const auto& c : cwd_[static_cast<size_t>(drive)]) out += "\\" + c;
    return out.empty() ? "\\" : out;
}

std::string Dos::getcwd() const {
    return std::string(1, static_cast<char>('A' + drive_)) + ":" + current_dir(drive_);
}

// Works on the text alone and does not look at the host. With C:\GAMES\SAVE current, ..\DATA
// becomes drive 2 with the components GAMES and DATA. Components keep the case they were typed in.
bool Dos::parse_path(std::string_view path, int& drive, std::vector<std::string>& comps) {
    if (path.empty()) {
        errno_ = doserr::kNoFile;
        return false;
    }
    int d = dosname::drive_of(path);
    drive = d >= 0 ? d : drive_;
    if (!drive_exists(drive)) {
        errno_ = doserr::kNoPath;
        return false;
    }
    std::string_view rest = dosname::strip_drive(path);
    comps.clear();
    // Each drive has its own current directory, so D:FILE starts from D's directory even while C
    // is the current drive.
    if (rest.empty() || !dosname::is_separator(rest[0])) comps = cwd_[static_cast<size_t>(drive)];
    for (std::string& c : dosname::split(rest)) {
        if (c == ".") continue;
        if (c == "..") {
            // As on DOS, ".." at the root stays at the root.
            if (!comps.empty()) comps.pop_back();
            continue;
        }
        // "." and ".." were dealt with above; any other name made only of dots, such as "...", is
        // refused here.
        if (!dosname::valid_component(c) || c.find_first_not_of('.') == std::string::npos) {
            errno_ = doserr::kNoFile;
            return false;
        }
        comps.push_back(std::move(c));
    }
    return true;
}

// Walks from the drive's root one component at a time, matching names without regard to case. A
// missing last component is still a success with exists false, so that open and mkdir can create
// it at out.host; a missing component before it is a failure.
bool Dos::resolve_components(int drive, const std::vector<std::string>& comps, DosResolved& out) {
    const std::string& root = roots_[static_cast<size_t>(drive)];
    std::string host = root;
    out.drive = drive;
    out.exists = true;
    out.is_dir = true;
    out.dos = std::string(1, static_cast<char>('A' + drive)) + ":";
    if (comps.empty()) out.dos += "\\";
    for (size_t i = 0; i < comps.size(); ++i) {
        const std::string& c = comps[i];
        bool last = i + 1 == comps.size();
        out.dos += "\\" + dosname::upper(c);
        // The exact name first, then any name that differs only in case (the
        // smallest, so that the choice does not depend on the host's order).
        std::string found;
        struct stat st {};
        if (::lstat((host + "/" + c).c_str(), &st) == 0) {
            found = c;
        } else if (DIR* dir = ::opendir(host.c_str())) {
            while (dirent* e = ::readdir(dir)) {
                std::string n = e->d_name;
                if (n == "." || n == "..") continue;
                if (dosname::equal_nocase(n, c) && (found.empty() || n < found)) found = n;
            }
            ::closedir(dir);
        }
        if (found.empty()) {
            // A gap in the middle means that the directory itself is missing, which DOS reports
            // differently from a missing file.
            if (!last) {
                errno_ = doserr::kNoPath;
                return false;
            }
            // New files get upper-case names on the host. The caller creates the entry; nothing is
            // made here.
            host += "/" + dosname::upper(c);
            out.exists = false;
            out.is_dir = false;
            break;
        }
        std::string p = host + "/" + found;
        // Needed again after a directory scan, since st must describe the name that was found and
        // not the failed attempt with the typed case.
        if (::lstat(p.c_str(), &st) != 0) {
            errno_ = doserr::kNoPath;
            return false;
        }
        // entry names the directory entry itself and host what it leads to. They differ for a
        // link, where unlink and rename must act on the link.
        if (last) out.entry = p;
        if (S_ISLNK(st.st_mode)) {
            std::string real = real_path(p);
            if (real.empty()) {
                // A dangling link: nothing there, and nothing may be created through it.
                errno_ = last ? doserr::kNoFile : doserr::kNoPath;
                return false;
            }
            // A link may lead elsewhere on the same drive but not out of its root; otherwise a DOS
            // path could reach host files that no drive shows.
            if (!under_root(root, real)) {
                errno_ = doserr::kAccess;
                return false;
            }
            // Carrying on with the real target means the remaining components are looked up there,
            // and open_host, which refuses links, receives a path without one.
            p = real;
            if (::stat(p.c_str(), &st) != 0) {
                errno_ = doserr::kNoPath;
                return false;
            }
        }
        bool is_dir = S_ISDIR(st.st_mode);
        if (!last && !is_dir) {
            errno_ = doserr::kNoPath;
            return false;
        }
        host = p;
        out.is_dir = is_dir;
    }
    out.host = host;
    // For a name that does not exist yet, and for the root itself, there is no separate directory
    // entry to tell apart.
    if (!out.exists || comps.empty()) out.entry = host;
    return true;
}

bool Dos::resolve(std::string_view path, DosResolved& out) {
    int drive = 0;
    std::vector<std::string> comps;
    if (!parse_path(path, drive, comps)) return false;
    return resolve_components(drive, comps, out);
}

// Resolves a path that must name an existing directory. Whatever went wrong is reported as
// kNoFile, replacing the finer code of the steps inside.
bool Dos::resolve_dir(std::string_view path, int& drive, std::vector<std::string>& comps,
                      DosResolved& r) {
    if (!parse_path(path, drive, comps) || !resolve_components(drive, comps, r) || !r.exists ||
        !r.is_dir) {
        errno_ = doserr::kNoFile;
        return false;
    }
    return true;
}

// Unlike resolve, this turns a missing last component into an error; codes that resolve itself set
// are left alone.
bool Dos::resolve_existing(std::string_view path, DosResolved& r) {
    if (!resolve(path, r)) return false;
    if (!r.exists) {
        errno_ = doserr::kNoFile;
        return false;
    }
    return true;
}

// The reverse of resolve: with C at /srv/c, the host path /srv/c/games/a.exe becomes
// C:\GAMES\A.EXE. When roots are nested, the lowest drive letter that contains the path wins.
// Empty means no drive shows it.
std::string Dos::dos_path_of_host(const std::string& host) const {
    std::string real = real_path(host);
    if (real.empty()) return {};
    for (int d = 0; d < 26; ++d) {
        const std::string& root = roots_[static_cast<size_t>(d)];
        if (root.empty() || !under_root(root, real)) continue;
        std::string rest = root == "/" ? real : real.substr(root.size());
        std::string out = std::string(1, static_cast<char>('A' + d)) + ":";
        for (const std::string& c : dosname::split(rest)) out += "\\" + dosname::upper(c);
        // Only the letter and colon were produced, so the path is the root and needs its
        // backslash.
        if (out.size() == 2) out += "\\";
        return out;
    }
    return {};
}

// Changes the directory of the drive named in the path but not the current drive, and leaves the
// host process's own directory alone.
int Dos::chdir(std::string_view path) {
    int drive = 0;
    std::vector<std::string> comps;
    DosResolved r;
    if (!resolve_dir(path, drive, comps, r)) return -1;
    for (auto& c : comps) c = dosname::upper(c);
    cwd_[static_cast<size_t>(drive)] = std::move(comps);
    return 0;
}

int Dos::mkdir(std::string_view path) {
    DosResolved r;
    if (!resolve(path, r)) {
        errno_ = doserr::kNoFile;
        return -1;
    }
    // An existing name is reported as kAccess here, whereas an exclusive open reports kExists.
    if (r.exists) {
        errno_ = doserr::kAccess;
        return -1;
    }
    if (::mkdir(r.host.c_str(), 0777) != 0) {
        errno_ = errno_from_host(errno);
        return -1;
    }
    return 0;
}

int Dos::rmdir(std::string_view path) {
    int drive = 0;
    std::vector<std::string> comps;
    DosResolved r;
    if (!resolve_dir(path, drive, comps, r)) return -1;
    // No components means the root of the drive, which cannot be removed.
    if (comps.empty()) {
        errno_ = doserr::kAccess;
        return -1;
    }
    // cwd_ is kept in upper case while comps has the caller's spelling, so without this step
    // "games" would not be recognised as the current directory GAMES.
    std::vector<std::string> upper_comps;
    for (auto& c : comps) upper_comps.push_back(dosname::upper(c));
    if (cwd_[static_cast<size_t>(drive)] == upper_comps) {
        errno_ = doserr::kCurrentDir;
        return -1;
    }
    if (::rmdir(r.host.c_str()) != 0) {
        errno_ = doserr::kAccess;
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- files

int Dos::alloc_handle() {
    // Hands out the lowest free handle, or -1 when the table is full. Handles below
    // kFirstFileHandle are the standard ones and never have an entry.
    for (int h = kFirstFileHandle; h < kMaxHandles; ++h) {
        if (!files_[static_cast<size_t>(h)]) return h;
    }
    return -1;
}

// Gives null for the standard handles too, so calls that rely on it, such as seek, length and
// truncate, answer kBadHandle for them.
Dos::OpenFile* Dos::file(int handle) {
    if (handle < kFirstFileHandle || handle >= kMaxHandles) return nullptr;
    return files_[static_cast<size_t>(handle)].get();
}

bool Dos::is_open(int handle) const {
    if (handle >= 0 && handle < kFirstFileHandle) return true;
    if (handle < 0 || handle >= kMaxHandles) return false;
    return files_[static_cast<size_t>(handle)] != nullptr;
}

int Dos::open_host(const DosResolved& r, int host_flags, uint16_t mode, bool temp) {
    // The slot is found before the host file is touched; with a full table the open would
    // otherwise create or empty a file and then fail.
    int h = alloc_handle();
    if (h < 0) {
        errno_ = doserr::kTooManyOpen;
        return -1;
    }
    // O_CLOEXEC keeps these descriptors out of started programs. Links were already replaced by
    // their targets, so O_NOFOLLOW only matters if a link has turned up at the last name since.
    int fd = ::open(r.host.c_str(), host_flags | O_CLOEXEC | O_NOFOLLOW, host_mode(mode));
    if (fd < 0) {
        errno_ = errno_from_host(errno);
        return -1;
    }
    auto f = std::make_unique<OpenFile>();
    f->fd = fd;
    int acc = host_flags & O_ACCMODE;
    f->readable = acc == O_RDONLY || acc == O_RDWR;
    f->writable = acc == O_WRONLY || acc == O_RDWR;
    // An explicit text flag wins over an explicit binary one; with neither, default_binary_
    // decides.
    f->text = (mode & dosmode::kText) ? true : (mode & dosmode::kBinary) ? false : !default_binary_;
    f->temp = temp;
    f->host = r.host;
    files_[static_cast<size_t>(h)] = std::move(f);
    return h;
}

int Dos::open(std::string_view path, uint16_t mode) {
    DosResolved r;
    if (!resolve(path, r)) return -1;
    // DOS does not open directories as files, though the host would allow it for reading.
    if (r.is_dir) {
        errno_ = doserr::kAccess;
        return -1;
    }
    bool create = mode & dosmode::kCreate;
    if (!r.exists && !create) {
        errno_ = doserr::kNoFile;
        return -1;
    }
    if (r.exists && create && (mode & dosmode::kExclusive)) {
        errno_ = doserr::kExists;
        return -1;
    }
    int flags = O_RDONLY;
    switch (mode & dosmode::kAccessMask) {
        case dosmode::kWrite:
            flags = O_WRONLY;
            break;
        case dosmode::kReadWrite:
            flags = O_RDWR;
            break;
        default:
            break;
    }
    // The read-only attribute is the host mode without write bits, and DOS
    // keeps to it even where the host would let the writer through (root).
    if (r.exists && (flags != O_RDONLY || (mode & dosmode::kTruncate)) && read_only(r.host)) {
        errno_ = doserr::kAccess;
        return -1;
    }
    if (create) flags |= O_CREAT;
    if (mode & dosmode::kTruncate) flags |= O_TRUNC;
    if (mode & dosmode::kExclusive) flags |= O_EXCL;
    if (mode & dosmode::kAppend) flags |= O_APPEND;
    return open_host(r, flags, mode, false);
}

// Opens for reading and writing and empties an existing file, or fails with kExists when
// must_be_new is set. Neither text nor binary is requested, so default_binary_ applies.
int Dos::creat(std::string_view path, uint8_t /*attrib*/, bool must_be_new) {
    uint16_t mode = dosmode::kReadWrite | dosmode::kCreate | dosmode::kTruncate;
    if (must_be_new) mode |= dosmode::kExclusive;
    return open(path, mode);
}

int Dos::temp_file(std::string_view dir, std::string* dos_name) {
    std::string base(dir);
    // An empty directory, one that ends in a separator, and a bare "C:" can take the name
    // directly; adding a backslash to "C:" would change the current directory into the root.
    if (!base.empty() && !dosname::is_separator(base.back()) && base.back() != ':') base += "\\";
    // Starting from the process number makes programs that run side by side begin at different
    // names: process 123456 starts with TMP23456.$$$.
    if (temp_counter_ == 0) temp_counter_ = static_cast<uint32_t>(::getpid()) % 100000u;
    for (int tries = 0; tries < 1000; ++tries) {
        char name[16];
        std::snprintf(name, sizeof name, "TMP%05u.$$$", temp_counter_ % 100000u);
        temp_counter_ = (temp_counter_ + 1) % 100000u;
        DosResolved r;
        if (!resolve(base + name, r)) return -1;
        if (r.exists) continue;
        int h = open_host(r, O_RDWR | O_CREAT | O_EXCL, dosmode::kBinary, true);
        // Another process took the name between the lookup and the exclusive create; the next
        // number is tried.
        if (h < 0 && errno_ == doserr::kExists) continue;
        if (h >= 0 && dos_name) *dos_name = r.dos;
        return h;
    }
    errno_ = doserr::kExists;
    return -1;
}

int Dos::close(int handle) {
    OpenFile* f = file(handle);
    if (!f) {
        // Closing a standard handle succeeds and does nothing.
        if (handle >= 0 && handle < kFirstFileHandle) return 0;
        errno_ = doserr::kBadHandle;
        return -1;
    }
    ::close(f->fd);
    if (f->temp) ::unlink(f->host.c_str());
    files_[static_cast<size_t>(handle)].reset();
    return 0;
}

void Dos::close_all() {
    for (int h = kFirstFileHandle; h < kMaxHandles; ++h) {
        if (files_[static_cast<size_t>(h)]) close(h);
    }
}

int32_t Dos::read(int handle, void* buf, uint32_t n) {
    if (handle >= 0 && handle < kFirstFileHandle) return 0;  // no console input here
    OpenFile* f = file(handle);
    if (!f) {
        errno_ = doserr::kBadHandle;
        return -1;
    }
    if (!f->readable) {
        errno_ = doserr::kAccess;
        return -1;
    }
    // The byte count is returned as a signed 32-bit value, so a larger request is cut to what that
    // can express.
    n = std::min<uint32_t>(n, INT32_MAX);
    auto* out = static_cast<uint8_t*>(buf);
    if (!f->text) {
        ssize_t got;
        do {
            got = ::read(f->fd, out, n);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            errno_ = doserr::kAccess;
            return -1;
        }
        return static_cast<int32_t>(got);
    }
    // In text mode the host bytes and the delivered bytes can differ in number, so the loop reads
    // raw blocks and translates until n bytes are delivered or the input ends.
    uint32_t produced = 0;
    uint8_t raw[4096];
    while (produced < n) {
        // One byte more than room is left, so that a CR at the end can be decided.
        size_t want = std::min<size_t>(sizeof raw, n - produced + 1);
        ssize_t got;
        do {
            got = ::read(f->fd, raw, want);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            errno_ = doserr::kAccess;
            return -1;
        }
        if (got == 0) break;
        // A read that returns less than was asked for is taken as the end of the file.
        bool at_eof = static_cast<size_t>(got) < want;
        auto res = dostext::translate_in(raw, static_cast<size_t>(got), at_eof, out + produced,
                                         n - produced);
        produced += static_cast<uint32_t>(res.produced);
        // Raw bytes the translation did not use are given back by seeking backwards, so the next
        // read or tell starts right after the last one used: with 11 read and 10 consumed, it goes
        // back by 1.
        off_t unused = got - static_cast<off_t>(res.consumed);
        if (unused > 0) ::lseek(f->fd, -unused, SEEK_CUR);
        // Stopping when nothing was consumed prevents an endless loop over the same bytes.
        if (res.end || at_eof || res.consumed == 0) break;
    }
    return static_cast<int32_t>(produced);
}

// Output goes to the first target present: the console_ hook, then the machine's screen one
// character at a time, then the host's standard output.
void Dos::console(std::string_view text) {
    if (console_) {
        console_(text);
    } else if (machine_) {
        for (char c : text) machine_->video().teletype(static_cast<uint8_t>(c));
    } else {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t w = ::write(1, text.data() + done, text.size() - done);
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
    }
}

int32_t Dos::write(int handle, const void* buf, uint32_t n) {
    n = std::min<uint32_t>(n, INT32_MAX);
    // Both standard output and standard error go to the console, and the full count is reported
    // whatever the console did with the text.
    if (handle == 1 || handle == 2) {
        console(std::string_view(static_cast<const char*>(buf), n));
        return static_cast<int32_t>(n);
    }
    OpenFile* f = file(handle);
    if (!f) {
        errno_ = doserr::kBadHandle;
        return -1;
    }
    if (!f->writable) {
        errno_ = doserr::kAccess;
        return -1;
    }
    std::string translated;
    const uint8_t* data = static_cast<const uint8_t*>(buf);
    size_t len = n;
    // The translated text may have another length than the caller's data, so the loop below counts
    // in len while the result is still reported in the caller's own n bytes.
    if (f->text) {
        translated = dostext::translate_out(data, n);
        data = reinterpret_cast<const uint8_t*>(translated.data());
        len = translated.size();
    }
    size_t done = 0;
    while (done < len) {
        ssize_t w = ::write(f->fd, data + done, len - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            errno_ = doserr::kAccess;
            if (done == 0) return -1;
            break;
        }
        done += static_cast<size_t>(w);
    }
    // A write that stopped part of the way is reported as a failure, but the bytes already written
    // stay in the file.
    if (done < len) return -1;
    return static_cast<int32_t>(n);
}

int32_t Dos::seek(int handle, int32_t offset, int whence) {
    OpenFile* f = file(handle);
    if (!f) {
        errno_ = doserr::kBadHandle;
        return -1;
    }
    // DOS counts start, current position and end as 0, 1 and 2; any other value is an invalid
    // argument.
    int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : -1;
    if (w < 0) {
        errno_ = doserr::kInvalidArg;
        return -1;
    }
    off_t pos = ::lseek(f->fd, offset, w);
    if (pos < 0 || pos > INT32_MAX) {
        errno_ = doserr::kInvalidArg;
        return -1;
    }
    return static_cast<int32_t>(pos);
}

int32_t Dos::tell(int handle) {
    return seek(handle, 0, 1);
}

int32_t Dos::length(int handle) {
    OpenFile* f = file(handle);
    struct stat st {};
    if (!f || ::fstat(f->fd, &st) != 0) {
        errno_ = doserr::kBadHandle;
        return -1;
    }
    // Files too long for the signed result report the largest value it can hold.
    return static_cast<int32_t>(std::min<off_t>(st.st_size, INT32_MAX));
}

int Dos::truncate(int handle, int32_t size) {
    OpenFile* f = file(handle);
    if (!f) {
        errno_ = doserr::kBadHandle;
        return -1;
    }
    if (!f->writable || size < 0) {
        errno_ = f->writable ? doserr::kInvalidArg : doserr::kAccess;
        return -1;
    }
    // Sets the size in either direction: growing the file fills the new part with zeros. The
    // current position does not move.
    if (::ftruncate(f->fd, size) != 0) {
        errno_ = errno_from_host(errno);
        return -1;
    }
    return 0;
}

// Compares the position with the length, so it is already true before a read has come back empty.
// A bad handle also counts as the end, which lets read loops stop.
bool Dos::at_eof(int handle) {
    int32_t pos = tell(handle);
    int32_t len = length(handle);
    return pos < 0 || len < 0 || pos >= len;
}

int Dos::set_mode(int handle, uint16_t mode) {
    OpenFile* f = file(handle);
    if (!f || !(mode & (dosmode::kText | dosmode::kBinary))) {
        errno_ = f ? doserr::kInvalidArg : doserr::kBadHandle;
        return -1;
    }
    // Returns the previous mode so that a caller can restore it; if both flags are given, text
    // wins.
    int old = f->text ? dosmode::kText : dosmode::kBinary;
    f->text = (mode & dosmode::kText) != 0;
    return old;
}

bool Dos::file_time(int handle, uint16_t& time, uint16_t& date) {
    OpenFile* f = file(handle);
    struct stat st {};
    if (!f || ::fstat(f->fd, &st) != 0) {
        errno_ = doserr::kBadHandle;
        return false;
    }
    pack_time(st.st_mtime, time, date);
    return true;
}

int Dos::unlink(std::string_view path) {
    DosResolved r;
    if (!resolve_existing(path, r)) return -1;
    // DOS deletes the name: a link goes, what it points to stays.
    if (r.is_dir || ::unlink(r.entry.c_str()) != 0) {
        errno_ = doserr::kAccess;
        return -1;
    }
    return 0;
}

int Dos::rename(std::string_view from, std::string_view to) {
    DosResolved a, b;
    if (!resolve_existing(from, a)) return -1;
    if (!resolve(to, b)) return -1;
    // Checked by drive letter before the host is asked, so a move between drives fails even when
    // both roots lie on one host file system.
    if (a.drive != b.drive) {
        errno_ = doserr::kNotSameDevice;
        return -1;
    }
    // DOS never replaces a file by renaming onto it.
    if (b.exists) {
        errno_ = doserr::kAccess;
        return -1;
    }
    // The name moves, not the file a link points to.
    if (::rename(a.entry.c_str(), b.host.c_str()) != 0) {
        errno_ = errno_from_host(errno);
        return -1;
    }
    return 0;
}

int Dos::access(std::string_view path, int mode) {
    DosResolved r;
    if (!resolve_existing(path, r)) return -1;
    // The mode has 2 for writing and 4 for reading, so 6 asks for both and 0 only whether the name
    // exists. Directories pass without a permission check.
    int want = ((mode & 2) ? W_OK : 0) | ((mode & 4) ? R_OK : 0);
    if (want && !r.is_dir && ::access(r.host.c_str(), want) != 0) {
        errno_ = doserr::kAccess;
        return -1;
    }
    return 0;
}

// Replaces the trailing X characters by the first number whose name is free: FILEXX tries FILE00
// up to FILE99. It creates nothing, so the name can be taken before the caller uses it. Empty
// means there was no X or no free name.
std::string Dos::make_temp_name(std::string_view templ) {
    size_t xs = 0;
    while (xs < templ.size() && templ[templ.size() - 1 - xs] == 'X') ++xs;
    if (xs == 0) return {};
    std::string prefix(templ.substr(0, templ.size() - xs));
    uint64_t limit = 1;
    // The number of tries is ten to the power of the X count, but at most a million, so a long run
    // of X does not search without end.
    for (size_t i = 0; i < xs && limit < 1000000; ++i) limit *= 10;
    for (uint64_t i = 0; i < limit; ++i) {
        std::string digits = std::to_string(i);
        if (digits.size() > xs) break;
        std::string name = prefix + std::string(xs - digits.size(), '0') + digits;
        DosResolved r;
        if (!resolve(name, r)) return {};
        if (!r.exists) return name;
    }
    return {};
}

// ---------------------------------------------------------------- listing

bool Dos::list(std::string_view pattern, uint8_t attrib, std::vector<DosFindEntry>& out,
               std::string* dir_dos) {
    // Fills out with the matching entries of one directory. Finding no match is still a success
    // with an empty list; a directory that does not resolve is the failure.
    out.clear();
    std::string_view base = dosname::base_name(pattern);
    std::string dir(dosname::dir_part(pattern));
    std::string pat = base.empty() ? std::string("*.*") : std::string(base);
    // A pattern of "." or ".." names a directory, so its contents are listed instead of looking
    // for a file called that.
    if (pat == "." || pat == "..") {
        dir += pat;
        pat = "*.*";
    }
    DosResolved r;
    // parse_path refuses an empty path and "C:" alone means that drive's current directory, so "."
    // is added to make either one a directory path.
    if (!resolve(dir.empty() || dir.back() == ':' ? dir + "." : dir, r) || !r.exists || !r.is_dir) {
        errno_ = doserr::kNoPath;
        return false;
    }
    if (dir_dos) *dir_dos = r.dos.back() == '\\' ? r.dos : r.dos + "\\";
    const std::string& root = roots_[static_cast<size_t>(r.drive)];
    std::vector<std::string> names;
    if (DIR* d = ::opendir(r.host.c_str())) {
        while (dirent* e = ::readdir(d)) names.push_back(e->d_name);
        ::closedir(d);
    }
    // In name order as DOS shows the names, whatever order the host keeps.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return dosname::upper(a) < dosname::upper(b);
    });
    // The root of a DOS drive has no "." and ".." entries, though the host directory behind it
    // does.
    bool at_root = r.host == root;
    for (const std::string& n : names) {
        bool dot_entry = n == "." || n == "..";
        if (dot_entry ? at_root : !listable(n)) continue;
        std::string shown = dosname::upper(n);
        if (!dosname::wildcard_match(pat, shown)) continue;
        std::string p = r.host + "/" + n;
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            std::string real = real_path(p);
            // Same rule as in resolve_components: dangling links and links out of the drive are
            // left out, since they could not be opened either.
            if (real.empty() || !under_root(root, real) || ::stat(real.c_str(), &st) != 0) continue;
        }
        DosFindEntry fe;
        fe.name = shown;
        if (S_ISDIR(st.st_mode)) {
            // Directories appear only on request, while files are listed whatever attributes were
            // asked for.
            if (!(attrib & dosattr::kDirectory)) continue;
            fe.attrib = dosattr::kDirectory;
        } else if (S_ISREG(st.st_mode)) {
            fe.attrib = dosattr::kArchive;
            if (!(st.st_mode & S_IWUSR)) fe.attrib |= dosattr::kReadOnly;
            fe.size = static_cast<uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
        } else {
            // Sockets, pipes and devices of the host have no counterpart in a DOS listing.
            continue;
        }
        pack_time(st.st_mtime, fe.time, fe.date);
        out.push_back(std::move(fe));
    }
    // "." and ".." come first, as DOS keeps them at the head of a directory.
    std::stable_partition(out.begin(), out.end(),
                          [](const DosFindEntry& e) { return e.name == "." || e.name == ".."; });
    return true;
}

bool Dos::find_first(std::string_view pattern, uint8_t attrib, DosFindEntry& out,
                     uint32_t& search_id) {
    // The whole listing is taken now and find_next only steps through it, so files that come or go
    // during the search do not disturb it.
    Search s;
    if (!list(pattern, attrib, s.entries)) {
        errno_ = doserr::kNoFile;
        return false;
    }
    if (s.entries.empty()) {
        errno_ = doserr::kNoFile;
        return false;
    }
    out = s.entries[0];
    s.next = 1;
    // A program may abandon a search at any point: only the last few are kept.
    while (searches_.size() >= kMaxSearches) searches_.erase(searches_.begin());
    search_id = next_search_++;
    // When the counter wraps round, 0 is skipped and never given out as a search id.
    if (next_search_ == 0) next_search_ = 1;
    searches_[search_id] = std::move(s);
    return true;
}

bool Dos::find_next(uint32_t search_id, DosFindEntry& out) {
    auto it = searches_.find(search_id);
    // An exhausted search is dropped on the call that finds nothing more; later calls with its id
    // get the same kNoMoreFiles as an unknown id.
    if (it == searches_.end() || it->second.next >= it->second.entries.size()) {
        if (it != searches_.end()) searches_.erase(it);
        errno_ = doserr::kNoMoreFiles;
        return false;
    }
    out = it->second.entries[it->second.next++];
    return true;
}

// ---------------------------------------------------------------- environment

std::optional<std::string> Dos::getenv(std::string_view name) const {
    for (const std::string& e : env_) {
        // The size is tested first so that the index is within the entry, and the '=' must follow
        // directly, so PATH does not match PATHEXT=. Case counts.
        if (e.size() > name.size() && e[name.size()] == '=' && e.compare(0, name.size(), name) == 0)
            return e.substr(name.size() + 1);
    }
    return std::nullopt;
}

// The pointer leads into env_ itself and goes stale once the environment is changed, for example
// by setenv or putenv; getenv returns a copy instead.
const char* Dos::getenv_cstr(std::string_view name) const {
    for (const std::string& e : env_) {
        if (e.size() > name.size() && e[name.size()] == '=' && e.compare(0, name.size(), name) == 0)
            return e.c_str() + name.size() + 1;
    }
    return nullptr;
}

int Dos::putenv(std::string_view entry) {
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) {
        errno_ = doserr::kInvalidArg;
        return -1;
    }
    setenv(entry.substr(0, eq), entry.substr(eq + 1));
    return 0;
}

void Dos::setenv(std::string_view name, std::string_view value) {
    auto it = std::find_if(env_.begin(), env_.end(), [&](const std::string& e) {
        return e.size() > name.size() && e[name.size()] == '=' &&
               e.compare(0, name.size(), name) == 0;
    });
    // As with SET NAME= on DOS, an empty value removes the variable, so env_ gets no entry without
    // a value through here.
    if (value.empty()) {
        if (it != env_.end()) env_.erase(it);
        return;
    }
    std::string entry = std::string(name) + "=" + std::string(value);
    if (it != env_.end()) {
        *it = std::move(entry);
    } else {
        env_.push_back(std::move(entry));
    }
}

// ---------------------------------------------------------------- programs

bool Dos::find_program(std::string_view name, bool search_path, Program& out) {
    if (name.empty()) {
        errno_ = doserr::kNoFile;
        return false;
    }
    // A name with a drive or directory is looked up just there; PATH is for bare names.
    bool has_dir =
        dosname::drive_of(name) >= 0 || name.find_first_of("\\/") != std::string_view::npos;
    // The name as given comes first, so the current directory is searched before PATH.
    std::vector<std::string> places{std::string(name)};
    if (!has_dir && search_path) {
        if (auto path = getenv("PATH")) {
            size_t start = 0;
            while (start <= path->size()) {
                size_t semi = path->find(';', start);
                std::string dir = path->substr(
                    start, semi == std::string::npos ? std::string::npos : semi - start);
                if (!dir.empty()) {
                    if (!dosname::is_separator(dir.back()) && dir.back() != ':') dir += "\\";
                    places.push_back(dir + std::string(name));
                }
                if (semi == std::string::npos) break;
                start = semi + 1;
            }
        }
    }
    std::vector<std::string> exts{""};
    // All three extensions are tried in one place before the next, so GAME.BAT in the current
    // directory is found ahead of GAME.COM on the PATH.
    if (!dosname::has_extension(name)) exts = {".COM", ".EXE", ".BAT"};
    for (const std::string& place : places) {
        for (const std::string& ext : exts) {
            DosResolved r;
            if (!resolve(place + ext, r) || !r.exists || r.is_dir) continue;
            out.dos = r.dos;
            out.host = r.host;
            std::string_view b = dosname::base_name(r.dos);
            bool bat = b.size() > 4 && dosname::equal_nocase(b.substr(b.size() - 4), ".BAT");
            // A first guess from the extension; check_program reads the file and settles what
            // anything but a batch file really is.
            out.kind = bat ? ProgramKind::batch : ProgramKind::host;
            return true;
        }
    }
    errno_ = doserr::kNoFile;
    return false;
}

bool Dos::check_program(Program& p) {
    if (p.kind == ProgramKind::batch) return true;
    std::string_view b = dosname::base_name(p.dos);
    // A .COM program has no signature of its own, so the extension is passed along with the first
    // bytes to identify it.
    bool com = b.size() > 4 && dosname::equal_nocase(b.substr(b.size() - 4), ".COM");
    std::string head;
    if (!file_head(p.host, head)) {
        errno_ = errno_from_host(errno);
        return false;
    }
    program_file::Identity id = program_file::identify(head, com);
    switch (id.kind) {
        case program_file::Kind::system:
            // Host code comes from the installation only, never from the drive.
            // A stub naming a program this installation lacks is refused.
            p.host = installation::program(id.name);
            if (p.host.empty()) {
                errno_ = doserr::kAccess;
                return false;
            }
            p.kind = ProgramKind::host;
            return true;
        case program_file::Kind::dos:
            p.kind = ProgramKind::dos;
            return true;
        case program_file::Kind::bad:
            break;
    }
    errno_ = doserr::kBadFormat;
    return false;
}

// Runs a real DOS program in the emulator with this machine's drives, current directories and
// current drive, and waits for its exit status. Returns -1 with errno_ set when it could not be
// run.
int Dos::run_genuine(const Program& p, const std::vector<std::string>& args) {
    DosboxRun run;
    run.command = child_settings_.dosbox;
    run.confined = child_settings_.dosbox_confine == Settings::ConfineKind::required;
    run.drives = roots_;
    for (int d = 0; d < 26; ++d) {
        if (drive_exists(d)) run.dirs[static_cast<size_t>(d)] = current_dir(d);
    }
    run.drive = drive_;
    run.program = p.dos;
    run.args = args;
    // The emulator gets a window only when this machine shows one itself.
    run.headless = child_settings_.display != Settings::DisplayKind::sdl;
    if (dosbox_prepare_) dosbox_prepare_(run);
    DosboxResult r = run_dosbox(run);
    // A negative status means the run failed, as opposed to a program that ended with an error
    // status, which is returned as it is.
    if (r.status < 0) {
        if (!r.message.empty()) std::fprintf(stderr, "pc: %s\n", r.message.c_str());
        errno_ = r.dos_error;
        return -1;
    }
    return r.status;
}

// Builds the NAME=value list for execve from the host environment plus the state inherit reads. It
// changes nothing here, so a failed start leaves this process as it was.
std::vector<std::string> Dos::child_environment(const std::string& program, int depth,
                                                int off_fd) const {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string_view v(*e);
        if (v.substr(0, kEnvPrefix.size()) != kEnvPrefix) out.emplace_back(v);
    }
    std::vector<std::string> dirs;
    for (int d = 0; d < 26; ++d) {
        if (drive_exists(d))
            dirs.push_back(std::string(1, static_cast<char>('A' + d)) + ":" + current_dir(d));
    }
    out.push_back(std::string(kEnvDrive) + "=" + static_cast<char>('A' + drive_));
    out.push_back(std::string(kEnvDirs) + "=" + dosname::encode_list(dirs));
    out.push_back(std::string(kEnvDosEnv) + "=" + dosname::encode_list(env_));
    out.push_back(std::string(kEnvProgram) + "=" + program);
    out.push_back(std::string(kEnvDepth) + "=" + std::to_string(depth));
    if (!interpreter_.empty()) out.push_back(std::string(kEnvPc) + "=" + interpreter_);
    if (off_fd >= 0) out.push_back(std::string(kEnvOffFd) + "=" + std::to_string(off_fd));
    return out;
}

namespace {

// Makes the null-terminated pointer array that execve takes. The pointers lead into the strings of
// v, so v must outlive the array and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

int Dos::run_batch_here(const Program& p, const std::vector<std::string>& args) {
    // Runs as a child would: what the batch file changes does not come back.
    int drive = drive_;
    auto cwd = cwd_;
    auto env = env_;
    // The first argument is the batch file's own path, followed by the caller's arguments.
    std::vector<std::string> bargs{p.dos};
    bargs.insert(bargs.end(), args.begin(), args.end());
    // Counting the level here lets spawn's depth check stop batch files that keep calling each
    // other within this process.
    ++depth_;
    int status = dosshell::run_batch(*this, p.dos, bargs);
    --depth_;
    drive_ = drive;
    cwd_ = std::move(cwd);
    env_ = std::move(env);
    return status;
}

// Starts a program, waits for it and returns its exit status, or -1 with errno_ set when it did
// not start. Batch files run through the interpreter or in this process, DOS programs in the
// emulator, and the rest as a child process.
int Dos::spawn(std::string_view name, const std::vector<std::string>& args, bool search_path) {
    Program p;
    if (!find_program(name, search_path, p) || !check_program(p)) return -1;
    // Checked before anything is started, so that programs which start themselves end in an error
    // instead of filling the host with processes.
    if (depth_ + 1 > kMaxDepth) {
        errno_ = doserr::kNoMemory;
        return -1;
    }
    if (p.kind == ProgramKind::batch && interpreter_.empty()) return run_batch_here(p, args);
    if (p.kind == ProgramKind::dos) return run_genuine(p, args);

    std::vector<std::string> argv;
    std::string host = p.kind == ProgramKind::batch ? interpreter_ : p.host;
    argv.push_back(host);
    if (p.kind == ProgramKind::batch) argv.push_back(p.dos);
    argv.insert(argv.end(), args.begin(), args.end());

    // Carries the errno of a failed execve back. Being close-on-exec, the child's end vanishes
    // when execve succeeds, and the parent sees the pipe end with nothing in it.
    int err_pipe[2];
    // Carries the child's power-off message, which notify_power_off writes at the other end.
    int off_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        errno_ = doserr::kNoMemory;
        return -1;
    }
    if (::pipe2(off_pipe, O_CLOEXEC) != 0) {
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        errno_ = doserr::kNoMemory;
        return -1;
    }
    // The child reads on from the script's current line.
    if (machine_ && machine_->script()) machine_->script()->hand_over();
    // child_environment copies environ, so the exported settings have to be in place before it is
    // called.
    child_settings_.export_to_environment();
    std::vector<std::string> env = child_environment(p.dos, depth_ + 1, off_pipe[1]);
    // A program with vectors on its own code stays reachable by the child.
    resident::Offer offer;
    bool shared = machine_ && resident::offer(*machine_, offer);
    if (shared) resident::add_environment(offer, env);
    // The pointers are taken only after the last addition to argv and env, since growing either
    // vector could move its strings. It is also done before the fork, which leaves the child
    // little to do before execve.
    std::vector<char*> argp = pointers(argv);
    std::vector<char*> envp = pointers(env);

    pid_t pid = ::fork();
    if (pid == 0) {
        ::fcntl(off_pipe[1], F_SETFD, 0);
        if (shared) resident::keep_in_child(offer);
        ::execve(host.c_str(), argp.data(), envp.data());
        exec_report::failed(err_pipe[1]);
    }
    ::close(err_pipe[1]);
    ::close(off_pipe[1]);
    if (shared) resident::child_started(offer);
    // No child exists, so both read ends are closed and the offer is taken back before the error
    // is returned.
    if (pid < 0) {
        ::close(err_pipe[0]);
        ::close(off_pipe[0]);
        if (shared) resident::withdraw(offer);
        errno_ = doserr::kNoMemory;
        return -1;
    }
    // Waits until the child has either failed to start, giving its errno, or begun to run the
    // program, giving 0.
    int exec_errno = exec_report::wait(err_pipe[0]);
    if (shared) {
        // Serving comes before waitpid because the child may call into this program's handlers for
        // as long as it runs.
        if (exec_errno)
            resident::withdraw(offer);
        else
            resident::serve(*machine_, offer);
    }
    int wstatus = 0;
    // Repeated when a signal interrupts it. It is also reached after a failed execve, so that the
    // dead child is collected and does not linger.
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (exec_errno) {
        ::close(off_pipe[0]);
        errno_ = errno_from_host(exec_errno);
        return -1;
    }
    char marker[16] = {};
    ::fcntl(off_pipe[0], F_SETFL, O_NONBLOCK);
    // Read without blocking, since most children send nothing and a process the child left behind
    // could still hold the write end open.
    ssize_t m = ::read(off_pipe[0], marker, sizeof marker - 1);
    ::close(off_pipe[0]);
    // A child killed by a signal ends like a program that crashed.
    int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 255;
    // Cleared for each child, so that an earlier child's power-off is not taken for this one's.
    child_off_ = -1;
    if (m > 0) {
        std::string said(marker, static_cast<size_t>(m));
        if (said.back() == '\n') said.pop_back();
        // The message is a status and a newline, so "3\n" gives 3; if it does not parse, the exit
        // status stands in. Passing it to power_off switches this machine off as well.
        child_off_ = parse_int(said.c_str(), status);
        if (machine_) machine_->power_off(child_off_);
    }
    return status;
}

// Replaces this program with another, so it returns only on failure, with -1 and errno_ set.
int Dos::exec(std::string_view name, const std::vector<std::string>& args, bool search_path) {
    Program p;
    if (!find_program(name, search_path, p) || !check_program(p)) return -1;
    // Without an interpreter there is no host program that could take this one's place and run the
    // batch file.
    if (p.kind == ProgramKind::batch && interpreter_.empty()) {
        errno_ = doserr::kNoFile;
        return -1;
    }
    if (p.kind == ProgramKind::dos) {
        // The emulator takes this program's place; the machine ends with it.
        int status = run_genuine(p, args);
        if (status < 0) return -1;
        if (machine_) machine_->program_exit(status);
        std::exit(status);
    }
    std::vector<std::string> argv;
    std::string host = p.kind == ProgramKind::batch ? interpreter_ : p.host;
    argv.push_back(host);
    if (p.kind == ProgramKind::batch) argv.push_back(p.dos);
    argv.insert(argv.end(), args.begin(), args.end());
    if (machine_ && machine_->script()) machine_->script()->hand_over();
    // The call outlives the program: what it sent last must not go with it.
    if (machine_) hand_over_serial_ports(*machine_);
    child_settings_.export_to_environment();
    // The depth and the power-off descriptor are passed on unchanged: the new program has the same
    // parent and reports to it in the same way.
    std::vector<std::string> env = child_environment(p.dos, depth_, off_fd_);
    resident::add_inherited_environment(env);
    std::vector<char*> argp = pointers(argv);
    std::vector<char*> envp = pointers(env);
    // The descriptor is normally close-on-exec, which would cut the new program off from the
    // parent, so the flag is lifted just for this call.
    if (off_fd_ >= 0) ::fcntl(off_fd_, F_SETFD, 0);
    ::execve(host.c_str(), argp.data(), envp.data());
    // Reached only when execve failed. errno is saved before fcntl can change it, and the flag is
    // then put back, because this program goes on running.
    int e = errno;
    if (off_fd_ >= 0) ::fcntl(off_fd_, F_SETFD, FD_CLOEXEC);
    errno_ = errno_from_host(e);
    return -1;
}

int Dos::system(std::string_view command_line) {
    return dosshell::run_line(*this, command_line, false);
}

// Uses the BIOS keyboard service with AH = 0, which waits for a key; the key itself is discarded.
// False means there is no machine, so nothing was waited for.
bool Dos::wait_key() {
    if (!machine_) return false;
    Regs r{};
    r.ax = 0x0000;
    machine_->cpu().interrupt(0x16, r);
    return true;
}

// Tells the program that started this one about the power-off, in the form its spawn reads: status
// 3 is sent as "3" and a newline. Without a parent's descriptor it does nothing, and a failed
// write is ignored.
void Dos::notify_power_off(int status) {
    if (off_fd_ < 0) return;
    std::string s = std::to_string(status) + "\n";
    ssize_t ignored = ::write(off_fd_, s.data(), s.size());
    (void)ignored;
}

}  // namespace pc
