/*
 * Runs one DOS program inside the DOSBox emulator and turns the answer into an exit status or a
 * DOS error. run_dosbox first checks the names, arguments and drives against the limits that the
 * builders of the runner image and the configuration rely on. run_checked then starts a gate
 * program as a child, either within a confinement that receives its files as descriptors or
 * directly with files in a private directory. Over a socket pair the gate reports that the
 * emulator is up and later passes on the status text, which status_of decodes. An EndGuard spans
 * all this, so that a caught signal ends the child and removes the files before it ends this
 * process.
 */
#include "pc/dosbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "host/installation.h"
#include "pc/dos.h"
#include "pc/dos_names.h"
#include "pc/dosbox/gate.h"
#include "pc/dosbox_confine.h"
#include "pc/exec_report.h"

extern char** environ;

namespace pc {

namespace {

namespace gate = dosbox_gate;
namespace confine = dosbox_confine;

// KORVEXEC.COM (pc/dosbox/korvexec.asm), assembled at build time.
constexpr unsigned char kRunner[] = {
#include "korvexec.inc"
};

// Includes the blank in front of each argument. In the runner's block the tail field holds a
// length byte, these 126 characters and a carriage return, 128 bytes in all, which is the distance
// from kParamTail to kParamProgram.
constexpr size_t kMaxCommandTail = 126;  // what a DOS command line holds
// Lies on the run's own drive. The runner is told its DOS name, the gate its host path; both are
// built from this constant.
constexpr const char* kStatusFile = "STATUS.TXT";
constexpr const char* kRunnerFile = "KORVEXEC.COM";
// The log is read as it comes; this much of its head is kept for the messages.
constexpr size_t kLogKept = 16384;
// A bound on a hang of the confinement's start, not a measure of it.
constexpr int kStartMs = 60000;

// The runner's parameters, appended to its image (korvexec.asm).
constexpr size_t kParamDrive = 0, kParamDirCount = 1, kParamTail = 2, kParamProgram = 130,
                 kParamStatus = 210, kParamDirs = 226, kDirSize = 68, kProgramSize = 80;
constexpr int kMaxDirs = 25;  // A: to Y:, Z: is the emulator's

// --- names the emulator can reach -------------------------------------------

bool short_name(std::string_view c) {
    if (!dosname::valid_component(c) || c == "." || c == "..") return false;
    for (char ch : c) {
        if (std::string_view(" ;,=+[]").find(ch) != std::string_view::npos) return false;
    }
    // The base needs one to eight characters; an extension, if there is a dot, needs one to three
    // and no further dot. GAME.EXE passes; "A.B.C" and "README." do not.
    size_t dot = c.find('.');
    std::string_view base = c.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : c.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    return ext.find('.') == std::string_view::npos &&
           (dot == std::string_view::npos || !ext.empty());
}

// Every component 8.3, as the emulator names them: its drives show long names
// under names of its own, so a long one would reach another file or nothing.
bool nameable(std::string_view path) {
    for (const std::string& c : dosname::split(dosname::strip_drive(path))) {
        if (!short_name(c)) return false;
    }
    return true;
}

// Host paths end up between double quotes on a mount line of the configuration; a quote or a line
// end inside one would break out of that line.
bool quotable(const std::string& s) {
    for (char c : s) {
        if (c == '"' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

// What the emulator's shell would read as redirection, a pipe or the end of
// the line cannot be part of an argument.
bool plain_argument(const std::string& a) {
    for (char c : a) {
        if (c == '<' || c == '>' || c == '|' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

// The emulator's autoexec is a batch file: % stays % only doubled.
std::string batch_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

// Expects a drive index from 0 for A: to 25 for Z:.
std::string letter(int d) {
    return std::string(1, static_cast<char>('A' + d));
}

// --- what the emulator is given ----------------------------------------------

std::string launcher_name(const DosboxRun& run) {
    // The launcher is placed on the own drive under this last component of its path, and
    // run_dosbox builds its DOS path from the same name.
    size_t slash = run.launcher.rfind('/');
    return slash == std::string::npos ? run.launcher : run.launcher.substr(slash + 1);
}

// The launcher's bytes, or nothing when it cannot be read.
std::optional<std::string> launcher_image(const DosboxRun& run) {
    std::ifstream in(run.launcher, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Appends to the runner's code a block of 226 + 25 * 68 = 1926 bytes with fields at fixed offsets.
// Each replace swaps equal lengths, so nothing shifts, and the zero bytes left over end the
// strings. The limits checked in run_dosbox are what keeps each text inside its field.
std::string runner_image(const DosboxRun& run, int own, const std::string& tail) {
    std::string img(reinterpret_cast<const char*>(kRunner), sizeof kRunner);
    std::string p(kParamDirs + kMaxDirs * kDirSize, '\0');
    p[kParamDrive] = static_cast<char>(run.drive);
    p[kParamTail] = static_cast<char>(tail.size());
    p.replace(kParamTail + 1, tail.size(), tail);
    // The longest tail of 126 characters fills offsets 3 to 128, and its carriage return lands on
    // 129, the last byte before the program field.
    p[kParamTail + 1 + tail.size()] = '\r';
    p.replace(kParamProgram, run.program.size(), run.program);
    // The field has 16 bytes; a text such as Y:\STATUS.TXT takes 13 of them.
    std::string status = letter(own) + ":\\" + kStatusFile;
    p.replace(kParamStatus, status.size(), status);
    int n = 0;
    for (int d = 0; d < kMaxDirs; ++d) {
        const std::string& dir = run.dirs[static_cast<size_t>(d)];
        // A drive without a directory, or at its root, needs no entry. Entries are packed by n,
        // not placed by drive, and each text names its own drive.
        if (run.drives[static_cast<size_t>(d)].empty() || dir.empty() || dir == "\\") continue;
        std::string full = letter(d) + ":" + dir;
        p.replace(kParamDirs + static_cast<size_t>(n) * kDirSize, full.size(), full);
        ++n;
    }
    p[kParamDirCount] = static_cast<char>(n);
    return img + p;
}

// Writes the emulator's configuration. mounts, own_dir and captures are paths as the emulator will
// see them, which in the confined case differ from those on the host. The order of the autoexec
// lines matters: drives first, then the lock, then whatever runs.
std::string config(const DosboxRun& run, int own, uint16_t tunnel_port, bool headless,
                   const std::array<std::string, 26>& mounts, const std::string& own_dir,
                   const std::string& captures) {
    std::ostringstream c;
    c << "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\n";
    c << "[dosbox]\nmachine=svga_s3\nmemsize=16\ncaptures=" << captures << "\n";
    if (headless) {
        c << "[cpu]\ncore=auto\ncycles=max\n";
        c << "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n";
        c << "[sblaster]\nsbtype=none\noplmode=none\n[gus]\ngus=false\n[midi]\nmpu401=none\n";
        c << "mididevice=none\n";
    }
    // No serial or parallel port reaches out of the machine.
    c << "[serial]\nserial1=dummy\nserial2=dummy\nserial3=disabled\nserial4=disabled\n";
    if (run.ipx_tunnel) c << "[ipx]\nipx=true\n";
    // These come ahead of [autoexec], so they can carry section headers of their own.
    for (const std::string& line : run.config_extra) c << line << "\n";
    c << "[autoexec]\n";
    // Stops before Z:, the emulator's drive. The slot of the own drive is empty in mounts, because
    // dosbox_own_drive picked a free one; its mount follows the loop.
    for (int d = 0; d < 25; ++d) {
        const std::string& m = mounts[static_cast<size_t>(d)];
        if (!m.empty()) c << "mount " << letter(d) << " \"" << batch_escape(m) << "\"\n";
    }
    c << "mount " << letter(own) << " \"" << batch_escape(own_dir) << "\"\n";
    // From here on no more mounts, boots or configuration files.
    c << "config -securemode\n";
    if (run.ipx_tunnel) c << "ipxnet connect 127.0.0.1 " << tunnel_port << "\n";
    // The caller's lines run after the lock and before the program, on drives that are already
    // mounted.
    for (const std::string& line : run.autoexec_before) c << line << "\n";
    c << letter(own) << ":\\" << kRunnerFile << "\n";
    // Reached when the runner returns; it ends the emulator, which would otherwise stay at its
    // prompt.
    c << "exit\n";
    return c.str();
}

// Gives the variables for the emulator: a short fixed list when confined, otherwise this process's
// own environment with some names taken out. home is a path as the emulator sees it.
std::vector<std::string> emulator_environment(bool confined, bool headless,
                                              const std::string& home) {
    std::vector<std::string> env;
    if (!confined) {
        // Beside the machine: its environment, less what would lead the
        // emulator to the user's own files.
        for (char** e = environ; e && *e; ++e) {
            std::string_view v(*e);
            // Each number is the length of the prefix beside it, the = included: HOME= has 5, so
            // HOMEPAGE=x is kept. HOME, TMPDIR and others are set anew below, and dropping them
            // here avoids a second entry.
            if (v.substr(0, 7) == "KORVPC_" || v.substr(0, 5) == "HOME=" ||
                v.substr(0, 16) == "XDG_CONFIG_HOME=" || v.substr(0, 14) == "XDG_DATA_HOME=" ||
                v.substr(0, 7) == "TMPDIR=" || v.substr(0, 16) == "XDG_RUNTIME_DIR=" ||
                v.substr(0, 16) == "SDL_VIDEODRIVER=" || v.substr(0, 16) == "SDL_AUDIODRIVER=")
                continue;
            env.emplace_back(v);
        }
    } else {
        env.push_back("PATH=/usr/bin:/bin");
        if (const char* lang = std::getenv("LANG")) env.push_back(std::string("LANG=") + lang);
    }
    env.push_back("HOME=" + home);
    env.push_back("TMPDIR=" + home + "/tmp");
    env.push_back("XDG_RUNTIME_DIR=" + home + "/run");
    if (headless) {
        env.push_back("SDL_VIDEODRIVER=dummy");
        env.push_back("SDL_AUDIODRIVER=dummy");
    } else {
        // Never a text renderer in place of the window.
        env.push_back("SDL_VIDEODRIVER=x11");
    }
    return env;
}

DosboxResult failure(int dos_error, std::string message) {
    DosboxResult r;
    r.dos_error = dos_error;
    r.message = std::move(message);
    return r;
}

// The flush makes a late write error show in the result; a file that could not be opened gives
// false as well.
bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

// A read-only copy of the text for the confinement to bind.
int memory_file(const char* name, const std::string& text) {
    // Marked close-on-exec like the other descriptors of the run; start lifts the mark in the
    // child for those it is told to keep.
    int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return -1;
    // The write leaves the file offset at the end, and a descriptor inherited across fork shares
    // that offset, so it is set back for the reader.
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// --- the run's files on the host (unconfined only) ----------------------------

struct PrivateDir {
    // Empty until mkdtemp has succeeded; the destructor takes that as a sign that there is nothing
    // to remove.
    std::string path;
    PrivateDir() = default;
    bool make() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvpc-dosbox-XXXXXX";
        if (!::mkdtemp(templ.data())) return false;
        // Set before the subdirectories are made, so a failure among them still gets the partial
        // tree removed.
        path = templ;
        // Parents stand before their children in this list, since mkdir creates one level at a
        // time.
        for (const char* d : {"/own", "/home", "/home/tmp", "/home/run"}) {
            if (::mkdir((path + d).c_str(), 0700) != 0) return false;
        }
        return true;
    }
    ~PrivateDir() {
        if (!path.empty()) remove_tree(path);
    }
    // The object owns the directory tree; a copy would remove it a second time, perhaps while the
    // other still uses it.
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;
    static void remove_tree(const std::string& dir);
};

void PrivateDir::remove_tree(const std::string& dir) {
    // The emulator leaves files of its own (a configuration under the HOME we
    // gave it, what the program wrote on the own drive); all ours to remove.
    std::vector<std::string> stack{dir};
    // Filled in the order of the visit, with each parent ahead of its subdirectories. Going
    // through it backwards therefore removes the deepest ones first, as rmdir requires empty
    // directories.
    std::vector<std::string> dirs;
    while (!stack.empty()) {
        std::string d = stack.back();
        stack.pop_back();
        dirs.push_back(d);
        if (DIR* h = ::opendir(d.c_str())) {
            while (dirent* e = ::readdir(h)) {
                std::string n = e->d_name;
                if (n == "." || n == "..") continue;
                std::string p = d + "/" + n;
                struct stat st {};
                // lstat does not follow links, so a symbolic link to a directory is unlinked
                // itself and the tree it points to is left alone.
                if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                    stack.push_back(p);
                } else {
                    ::unlink(p.c_str());
                }
            }
            ::closedir(h);
        }
    }
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) ::rmdir(it->c_str());
}

// --- the machine's end during a run -----------------------------------------

volatile sig_atomic_t g_caught = 0;

// Does no more than store the number, which is allowed in a signal handler. The loops in
// run_checked look at it and do the real work.
void on_signal(int sig) {
    g_caught = sig;
}

// While the emulator runs, the signals that would end the machine end the
// run first (the emulator, its files), then the machine as they would have.
// A parent that goes is a hang-up.
class EndGuard {
  public:
    EndGuard() {
        // The variable is global, so a signal caught in an earlier run must be cleared before the
        // handlers go in. It also means that one guard at a time can be active.
        g_caught = 0;
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            struct sigaction now {};
            ::sigaction(kSignals[i], nullptr, &now);
            // A signal that is ignored or has a handler already keeps its disposition; set_
            // records which ones were taken over, so that restore touches no others.
            if (now.sa_handler != SIG_DFL) continue;
            struct sigaction sa {};
            // sa_flags stays zero, without SA_RESTART, so a caught signal interrupts a blocking
            // wait instead of resuming it.
            sa.sa_handler = on_signal;
            sigemptyset(&sa.sa_mask);
            ::sigaction(kSignals[i], &sa, &old_[i]);
            set_[i] = true;
        }
        ::prctl(PR_GET_PDEATHSIG, &old_death_);
        pid_t parent = ::getppid();
        ::prctl(PR_SET_PDEATHSIG, SIGHUP);
        // The kernel sends no signal for a parent that was gone before the prctl call. A changed
        // parent id reveals that case, and it is treated as if the signal had come.
        if (::getppid() != parent) g_caught = SIGHUP;
    }
    ~EndGuard() { restore(); }
    EndGuard(const EndGuard&) = delete;
    EndGuard& operator=(const EndGuard&) = delete;
    static int caught() { return g_caught; }
    // Once the run is cleaned up: the caught signal does what it would have.
    void finish() {
        // The old disposition has to be back before raise, or the signal would just land in
        // on_signal again. g_caught keeps its value, and run_dosbox reads it afterwards.
        int sig = g_caught;
        restore();
        if (sig != 0) ::raise(sig);
    }

  private:
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
    // Can run twice, from finish and from the destructor: set_ is cleared on the first pass, and
    // setting the same parent-death signal again changes nothing.
    void restore() {
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            if (set_[i]) ::sigaction(kSignals[i], &old_[i], nullptr);
            set_[i] = false;
        }
        ::prctl(PR_SET_PDEATHSIG, old_death_);
    }
    struct sigaction old_[3]{};
    bool set_[3] = {};
    int old_death_ = 0;
};

// --- the gate's channel and the emulator's log --------------------------------

struct Message {
    bool eof = false;
    std::string text;
    // Belongs to whoever called receive, which must close it or pass it on; -1 when the message
    // brought none.
    int fd = -1;
};

// One message of the gate, or eof; nothing (no text, not eof) when none waits.
Message receive(int channel) {
    Message m;
    // The channel is a SOCK_SEQPACKET pair, so one recvmsg returns one whole message and texts do
    // not run together.
    char buf[64];
    iovec io{buf, sizeof buf};
    alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int) * 4)];
    msghdr h{};
    h.msg_iov = &io;
    h.msg_iovlen = 1;
    h.msg_control = room;
    h.msg_controllen = sizeof room;
    ssize_t n = ::recvmsg(channel, &h, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
        // Nothing waiting and an interrupted call are ordinary and leave the message empty. Any
        // other error is treated like the end of the channel.
        m.eof = errno != EAGAIN && errno != EINTR;
        return m;
    }
    if (n == 0) {
        m.eof = true;
        return m;
    }
    m.text.assign(buf, static_cast<size_t>(n));
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // The payload length divided by the size of an int gives the number of descriptors: with
        // 4-byte ints, 8 bytes after the header are two.
        size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            // The kernel has already installed all received descriptors in this process, so those
            // beyond the first must be closed or they would leak.
            if (m.fd < 0)
                m.fd = fd;
            else
                ::close(fd);
        }
    }
    return m;
}

// Owns the reading end of the pipe that carries the child's output. Draining it regularly matters
// even for text that is thrown away, since a full pipe would block the writer.
class Log {
  public:
    explicit Log(int fd) : fd_(fd) {}
    ~Log() {
        if (fd_ >= 0) ::close(fd_);
    }
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    int fd() const { return fd_; }
    // Reads what waits; false at its end.
    bool drain() {
        if (fd_ < 0) return false;
        char buf[65536];
        // Reads until nothing is left, which relies on the descriptor being non-blocking;
        // run_checked sets that before the child starts.
        for (;;) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                // head_ grows to kLogKept at most, so the subtraction cannot wrap. Once it is
                // full, keep is 0 and further output is read and dropped.
                size_t keep = std::min(static_cast<size_t>(n), kLogKept - head_.size());
                head_.append(buf, keep);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
            ::close(fd_);
            // From now on fd() gives -1, and wait_for leaves the log out; a closed pipe would
            // otherwise make each poll return at once.
            fd_ = -1;
            return false;
        }
    }
    // The first line that starts with prefix, without it.
    std::string line(std::string_view prefix) const {
        std::istringstream in(head_);
        for (std::string l; std::getline(in, l);) {
            if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
        }
        return {};
    }

  private:
    int fd_;
    std::string head_;
};

// Waits for news on the channel or the log, or a signal.
void wait_for(int channel, const Log& log, int ms) {
    // A negative ms waits without a limit. The result is not needed, because the callers go on to
    // check the signal, the log and the channel anyway.
    pollfd p[2] = {{channel, POLLIN, 0}, {log.fd(), POLLIN, 0}};
    ::poll(p, log.fd() >= 0 ? 2 : 1, ms);
}

// --- the run ----------------------------------------------------------------

struct Launch {
    std::vector<std::string> argv;
    std::vector<std::string> env;  // empty: the confinement sets it inside
    // The descriptors are all made close-on-exec; start clears that in the child alone, so the
    // parent's copies keep the mark.
    std::vector<int> keep;         // descriptors the child keeps
};

// Forks and runs argv with its output on log_fd. The argument and environment arrays are built
// before the fork, so the child has no memory to allocate. The parent gets the child's pid, or -1
// when fork failed.
pid_t start(const Launch& l, int log_fd, int err_fd) {
    std::vector<std::string> argv = l.argv;
    std::vector<std::string> env = l.env;
    std::vector<char*> argp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Closes the gap between fork and the prctl call: had the parent died in it, no signal would
    // ever come, and the child would live on alone.
    if (::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    // exec resets caught signals by itself but passes ignored ones on, so they are set to their
    // default here.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
    int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::dup2(log_fd, 1);
    ::dup2(log_fd, 2);
    for (int fd : l.keep) ::fcntl(fd, F_SETFD, 0);
    if (l.env.empty())
        ::execvp(argp[0], argp.data());
    else
        ::execvpe(argp[0], argp.data(), envp.data());
    // Reached just when exec failed. After a successful exec the close-on-exec mark has shut
    // err_fd.
    exec_report::failed(err_fd);
}

std::string parse_errno(const std::string& text) {
    // The first character is the message type, the digits behind it an errno; a text without a
    // positive number gives "?".
    int e = std::atoi(text.c_str() + 1);
    return e > 0 ? std::string(std::strerror(e)) : std::string("?");
}

// What the runner wrote: "N\r\n" a status, "EN\r\n" a DOS error.
DosboxResult status_of(const std::string& s) {
    // Traced: "7\r\n" loses its line end and gives status 7; "E2\r\n" is an error with n = 2 and
    // becomes kNoFile.
    std::string_view v(s);
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.remove_suffix(1);
    bool error = !v.empty() && v[0] == 'E';
    if (error) v.remove_prefix(1);
    // An empty text also arrives when the gate sent no status at all. Five digits at most keep
    // atoi within range.
    if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string_view::npos)
        return failure(doserr::kBadFormat,
                       "DOSBox s'est arrêté sans rendre le statut du programme.");
    int n = std::atoi(std::string(v).c_str());
    if (!error) {
        // A DOS exit status is one byte, so a larger number cannot have come from a program.
        if (n > 255)
            return failure(doserr::kBadFormat,
                           "DOSBox s'est arrêté sans rendre le statut du programme.");
        DosboxResult r;
        r.status = n;
        return r;
    }
    switch (n) {
        case 2:
            return failure(doserr::kNoFile, "DOSBox n'a pas trouvé le programme.");
        case 3:
        case 15:
            return failure(doserr::kNoPath, "DOSBox n'a pas trouvé le répertoire du programme.");
        case 8:
            return failure(doserr::kNoMemory,
                           "Mémoire insuffisante dans DOSBox pour lancer le programme.");
        case 11:
            return failure(doserr::kBadFormat, {});
        default:
            // Other codes from 1 to 255 are passed on as the DOS error they are; 0 and larger ones
            // are replaced by kBadFormat.
            return failure(
                n > 0 && n < 256 ? n : doserr::kBadFormat,
                "DOSBox n'a pas pu lancer le programme (erreur DOS " + std::to_string(n) + ").");
    }
}

std::string refused(const std::string& cause) {
    return "DOSBox ne peut pas être confiné (" + cause +
           ") : programme DOS refusé. PC_DOSBOX_CONFINE=off le lance sans confinement.";
}

DosboxResult no_emulator(const DosboxRun& run) {
    return failure(doserr::kNoFile, "Ce programme DOS a besoin de DOSBox (" + run.command +
                                        " introuvable) : installez le paquet dosbox, ou nommez la "
                                        "commande dans PC_DOSBOX.");
}

// The command as the host finds it along PATH.
std::string resolve(const std::string& command) {
    // A command with a slash is a path and is not searched for. In both cases an empty result
    // means that no executable was found.
    if (command.find('/') != std::string::npos)
        return ::access(command.c_str(), X_OK) == 0 ? command : std::string{};
    const char* path = std::getenv("PATH");
    std::string_view rest(path ? path : "/usr/bin:/bin");
    while (true) {
        size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        // An empty entry in PATH stands for the current directory, as it does in a shell.
        if (dir.empty()) dir = ".";
        std::string p = dir + "/" + command;
        if (::access(p.c_str(), X_OK) == 0) return p;
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

// Closes its descriptor when it goes out of scope, which lets run_checked return from any point
// without listing what is open.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

// The child leads its own process group, and the negative pid reaches the processes in it. The
// second kill covers a child that has not yet called setpgid. Waiting afterwards reaps it, so the
// files can be removed next.
void end_child(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Expects the checks of run_dosbox to be done. Each return after a successful start has first
// waited for the child, so the private directory is not taken away while the child still runs.
DosboxResult run_checked(const DosboxRun& run, const std::string& tail, int own,
                         const std::string& launcher) {
    std::string command = resolve(run.command);
    if (command.empty()) return no_emulator(run);
    std::string gate_path = installation::command(gate::kName);
    if (gate_path.empty())
        return failure(doserr::kNoFile, std::string("DOSBox ne peut pas être lancé : ") +
                                            gate::kName + " manque à l'installation.");
    // Without a local display there is nowhere to open a window, so the run becomes headless even
    // if that was not asked for.
    bool headless = run.headless || confine::local_display().empty();

    PrivateDir dir;
    std::array<std::string, 26> mounts;
    std::string own_dir, home, conf_path;
    uint16_t tunnel_port = 0;
    if (run.confined) {
        // The configuration names the drives by their place inside the confinement; the real host
        // directories go into the View further down.
        for (int d = 0; d < 26; ++d) {
            if (!run.drives[static_cast<size_t>(d)].empty())
                mounts[static_cast<size_t>(d)] = confine::drive_dir(d);
        }
        own_dir = confine::kOwn;
        home = confine::kHome;
        conf_path = confine::kConf;
        tunnel_port = gate::kConfinedTunnelPort;
    } else {
        // The path starts with TMPDIR, which may hold characters that a quoted mount line cannot
        // take.
        if (!dir.make() || !quotable(dir.path)) return failure(doserr::kNoMemory, {});
        mounts = run.drives;
        mounts[25].clear();
        own_dir = dir.path + "/own";
        home = dir.path + "/home";
        conf_path = dir.path + "/dosbox.conf";
        if (run.ipx_tunnel) tunnel_port = run.ipx_tunnel->host_port;
    }
    std::string conf = config(run, own, tunnel_port, headless, mounts, own_dir, home + "/tmp");
    std::string runner = runner_image(run, own, tail);

    Fd conf_fd, runner_fd, launcher_fd;
    Launch launch;
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0)
        return failure(doserr::kNoMemory, {});
    Fd mine(channel[0]), theirs(channel[1]);
    // The gate's own arguments come first: the channel's descriptor number, a tunnel port and the
    // host-side path of the status file. The emulator's command line follows. The port is 0 unless
    // the run is both confined and has a tunnel; otherwise the configuration already names the
    // tunnel's host port.
    std::vector<std::string> inner{run.confined ? confine::kGate : gate_path,
                                   std::to_string(theirs.get()),
                                   std::to_string(run.confined && run.ipx_tunnel ? tunnel_port : 0),
                                   own_dir + "/" + kStatusFile,
                                   command,
                                   "-conf",
                                   conf_path};
    std::vector<std::string> env = emulator_environment(run.confined, headless, home);
    launch.keep.push_back(theirs.get());
    if (run.confined) {
        // In the confined case nothing is written to disk here: configuration, runner and launcher
        // exist as memory files whose descriptors the child inherits. The Fd objects must
        // therefore live until start has forked.
        conf_fd.reset(memory_file("dosbox.conf", conf));
        runner_fd.reset(memory_file(kRunnerFile, runner));
        if (conf_fd.get() < 0 || runner_fd.get() < 0) return failure(doserr::kNoMemory, {});
        if (!run.launcher.empty()) {
            launcher_fd.reset(memory_file("launcher", launcher));
            if (launcher_fd.get() < 0) return failure(doserr::kNoMemory, {});
            launch.keep.push_back(launcher_fd.get());
        }
        confine::View v;
        v.drives = run.drives;
        v.command = command;
        v.gate = gate_path;
        v.conf_fd = conf_fd.get();
        v.runner_fd = runner_fd.get();
        v.launcher_fd = launcher_fd.get();
        v.launcher_name = launcher_name(run);
        v.window = !headless;
        v.env = env;
        // The environment travels in the View, so launch.env stays empty and start leaves the
        // inherited one in place for the confinement command.
        launch.argv = confine::command_line(v, inner);
        launch.keep.push_back(conf_fd.get());
        launch.keep.push_back(runner_fd.get());
    } else {
        // Unconfined, the own drive is a real directory, and these files must be there before the
        // emulator mounts it.
        if (!write_file(conf_path, conf) || !write_file(own_dir + "/" + kRunnerFile, runner) ||
            (!run.launcher.empty() && !write_file(own_dir + "/" + launcher_name(run), launcher)))
            return failure(doserr::kNoMemory, {});
        launch.argv = inner;
        launch.env = env;
    }

    int log_pipe[2], err_pipe[2];
    if (::pipe2(log_pipe, O_CLOEXEC) != 0) return failure(doserr::kNoMemory, {});
    Log log(log_pipe[0]);
    Fd log_w(log_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return failure(doserr::kNoMemory, {});
    ::fcntl(log.fd(), F_SETFL, O_NONBLOCK);

    pid_t pid = start(launch, log_w.get(), err_pipe[1]);
    ::close(err_pipe[1]);
    // The parent's copies of the child's ends are closed at once. As long as they were open, the
    // log and the channel would not report their end after the child has gone.
    log_w.reset();
    theirs.reset();
    if (pid < 0) {
        ::close(err_pipe[0]);
        return failure(doserr::kNoMemory, {});
    }
    // A nonzero value is the errno of the failed exec. The child has ended then, and waitpid just
    // collects it.
    if (int e = exec_report::wait(err_pipe[0])) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        if (run.confined)
            return failure(doserr::kAccess,
                           refused(e == ENOENT ? std::string("bwrap introuvable : installez le "
                                                             "paquet bubblewrap")
                                               : "bwrap : " + std::string(std::strerror(e))));
        return failure(doserr::kNoFile, std::string("DOSBox ne peut pas être lancé : ") +
                                            gate::kName + " : " + std::strerror(e));
    }

    // Until the gate says the emulator is up, nothing of the program runs.
    Message first;
    auto started = std::chrono::steady_clock::now();
    // Leaves on the first message, the channel's end, a signal or the time limit. The short wait
    // of 100 ms also bounds how long a signal that arrives just before poll can go unnoticed.
    while (first.text.empty() && !first.eof && !EndGuard::caught()) {
        log.drain();
        first = receive(mine.get());
        if (!first.text.empty() || first.eof) break;
        if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(kStartMs)) break;
        wait_for(mine.get(), log, 100);
    }
    if (first.text.empty() || first.text[0] != gate::kReady) {
        if (first.fd >= 0) ::close(first.fd);
        end_child(pid);
        // Drained once more after the child's end, so that its last words are there when the cause
        // is looked up.
        log.drain();
        // The message stays empty because run_dosbox replaces this result after a caught signal.
        if (EndGuard::caught()) return failure(doserr::kNoMemory, {});
        if (!first.text.empty() && first.text[0] == gate::kNoEmulator) return no_emulator(run);
        if (!first.text.empty() && first.text[0] == gate::kNoTunnel)
            return failure(doserr::kNoMemory,
                           "DOSBox : pas de tunnel IPX (" + parse_errno(first.text) + ").");
        if (run.confined) {
            // The first log line that begins with this prefix gives the reason; without one a
            // general wording is used.
            std::string cause = log.line("bwrap: ");
            return failure(doserr::kAccess, refused(cause.empty() ? "bwrap a échoué" : cause));
        }
        return failure(doserr::kNoFile, "DOSBox ne peut pas être lancé.");
    }
    // The ready message may bring a descriptor. With a confined tunnel adopt takes it over, and it
    // must not be closed here; in the other cases nobody wants it.
    if (first.fd >= 0) {
        if (run.confined && run.ipx_tunnel && run.ipx_tunnel->adopt)
            run.ipx_tunnel->adopt(first.fd);
        else
            ::close(first.fd);
    }

    std::string status;
    bool status_seen = false;
    for (;;) {
        if (EndGuard::caught()) break;
        log.drain();
        Message m = receive(mine.get());
        if (m.fd >= 0) ::close(m.fd);
        if (m.eof) break;
        if (!m.text.empty()) {
            // The first status message counts and later ones are ignored. A kNoStatus leaves the
            // text empty, which status_of turns into a failure.
            if (!status_seen && (m.text[0] == gate::kStatus || m.text[0] == gate::kNoStatus)) {
                status_seen = true;
                if (m.text[0] == gate::kStatus) status = m.text.substr(1);
            }
            // Messages that are already queued are all read before the loop waits or calls serve.
            continue;
        }
        // serve takes the place of the wait, so it has to return for the loop to see messages and
        // signals, and its pace sets how soon they are noticed.
        if (run.serve)
            run.serve();
        else
            wait_for(mine.get(), log, -1);
    }
    if (EndGuard::caught()) {
        end_child(pid);
        return failure(doserr::kNoMemory, {});
    }
    // The wait status is collected but not used: the program's result comes from the status text
    // alone.
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    log.drain();
    return status_of(status);
}

}  // namespace

// Takes the highest free letter from Y: down to D:, so A: to C: are not used for this. With Y:
// taken and X: free it returns 23; -1 means that no letter is left.
int dosbox_own_drive(const DosboxRun& run) {
    // Z: is the emulator's own drive.
    for (int d = 24; d >= 3; --d) {
        if (run.drives[static_cast<size_t>(d)].empty()) return d;
    }
    return -1;
}

// Refuses whatever the emulator could not carry faithfully before anything is started. The limits
// tested here are preconditions of runner_image and config, so a change to a field size has to be
// made in both places.
DosboxResult run_dosbox(const DosboxRun& run) {
    std::string tail;
    for (const std::string& a : run.args) {
        if (!plain_argument(a)) return failure(doserr::kInvalidArg, {});
        // Each argument brings its own leading blank: "A" and "B" give " A B", which counts as
        // four characters.
        tail += " " + a;
    }
    if (tail.size() > kMaxCommandTail) return failure(doserr::kArgListTooBig, {});
    // The size must stay below the field's 80 bytes so that a zero byte still follows the text.
    // The path also has to name a drive.
    if (run.program.empty() || !plain_argument(run.program) || run.program.size() >= kProgramSize ||
        dosname::drive_of(run.program) < 0)
        return failure(doserr::kNoFile, {});
    for (const std::string& d : run.drives) {
        if (!quotable(d)) return failure(doserr::kNoPath, {});
    }
    // A name the emulator cannot give would run another file, or from
    // another directory.
    if (!nameable(run.program)) {
        return failure(doserr::kNoPath, "DOSBox ne peut pas nommer " + run.program +
                                            " (noms de plus de 8.3 caractères, espaces ou ; "
                                            ") : programme non lancé.");
    }
    for (int d = 0; d < 26; ++d) {
        const std::string& dir = run.dirs[static_cast<size_t>(d)];
        if (run.drives[static_cast<size_t>(d)].empty() || dir.empty()) continue;
        std::string full = letter(d) + ":" + dir;
        // Drive letter, colon and directory together must stay below 68 bytes, again to leave room
        // for the closing zero.
        if (!nameable(dir) || full.size() >= kDirSize) {
            return failure(doserr::kNoPath, "DOSBox ne peut pas nommer le répertoire " + full +
                                                " (noms de plus de 8.3 caractères, espaces ou ; "
                                                ") : programme non lancé.");
        }
    }
    for (int d = 0; d < 26; ++d) {
        const std::string& host = run.drives[static_cast<size_t>(d)];
        struct stat st {};
        if (!host.empty() && (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
            return failure(doserr::kNoPath,
                           "DOSBox : le lecteur " + letter(d) + ": (" + host + ") n'existe pas.");
    }
    int own = dosbox_own_drive(run);
    if (own < 0) return failure(doserr::kNoMemory, {});
    // In front of a launcher, the program's path is the first word of the
    // launcher's line.
    DosboxRun in_front = run;
    std::string launcher;
    if (!run.launcher.empty()) {
        std::optional<std::string> image = launcher_image(run);
        // The launcher is started by this name from the own drive, so it must be a plain 8.3 name
        // itself.
        if (!image || !short_name(launcher_name(run)))
            return failure(doserr::kNoFile, "DOSBox : " + run.launcher + " illisible.");
        launcher = *image;
        // The line has grown by the program's path, so its length is tested a second time.
        tail = " " + run.program + tail;
        if (tail.size() > kMaxCommandTail) return failure(doserr::kArgListTooBig, {});
        in_front.program = letter(own) + ":\\" + launcher_name(run);
    }
    EndGuard guard;
    // When this returns, the private directory and the descriptors, all local to run_checked, are
    // gone.
    DosboxResult r = run_checked(in_front, tail, own, launcher);
    // The run is cleaned up (its emulator gone, its files removed): a signal
    // that came meanwhile now ends the machine.
    guard.finish();
    // Still reached when the raised signal did not end the process, for instance because it is
    // blocked; the caller then gets a failure instead of the run's result.
    if (EndGuard::caught()) return failure(doserr::kNoMemory, "DOSBox arrêté par un signal.");
    return r;
}

}  // namespace pc
