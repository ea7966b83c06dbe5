#include "pc/dosbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "pc/dos.h"
#include "pc/exec_report.h"

extern char** environ;

namespace pc {

namespace {

constexpr size_t kMaxCommandTail = 126;  // what a DOS command line holds
constexpr const char* kStatusFile = "STATUS.TXT";
constexpr const char* kBatchFile = "KORVRUN.BAT";

struct PrivateDir {
    std::string path;
    PrivateDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvpc-dosbox-XXXXXX";
        if (::mkdtemp(templ.data())) path = templ;
    }
    ~PrivateDir() {
        if (!path.empty()) remove_tree(path);
    }
    static void remove_tree(const std::string& dir);
};

void PrivateDir::remove_tree(const std::string& dir) {
    // The emulator may leave its own files (a user configuration under the
    // HOME we gave it); they are all ours to remove.
    std::vector<std::string> stack{dir};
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

std::string batch_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

int free_letter(const DosboxRun& run) {
    // Z: is the emulator's own drive.
    for (int d = 24; d >= 3; --d) {
        if (run.drives[static_cast<size_t>(d)].empty()) return d;
    }
    return -1;
}

bool write_file(const std::string& path, const std::string& text);

std::string letter(int d) {
    return std::string(1, static_cast<char>('A' + d));
}

std::string launcher_name(const DosboxRun& run) {
    size_t slash = run.launcher.rfind('/');
    return slash == std::string::npos ? run.launcher : run.launcher.substr(slash + 1);
}

// The launcher goes into the emulator's own drive, so that no drive of the
// machine needs to hold it.
bool copy_launcher(const DosboxRun& run, const std::string& own_dir) {
    if (run.launcher.empty()) return true;
    std::ifstream in(run.launcher, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return write_file(own_dir + "/" + launcher_name(run), bytes.str());
}

std::string batch(const DosboxRun& run, int own) {
    std::ostringstream b;
    b << "@echo off\r\n";
    for (const std::string& line : run.autoexec_before) b << line << "\r\n";
    for (int d = 0; d < 25; ++d) {
        const std::string& dir = run.dirs[static_cast<size_t>(d)];
        if (run.drives[static_cast<size_t>(d)].empty() || dir.empty() || dir == "\\") continue;
        b << letter(d) << ":\r\ncd " << dir << "\r\n";
    }
    b << letter(run.drive) << ":\r\n";
    if (!run.launcher.empty()) b << letter(own) << ":\\" << launcher_name(run) << ' ';
    b << batch_escape(run.program);
    for (const std::string& a : run.args) b << ' ' << batch_escape(a);
    b << "\r\n";
    // ERRORLEVEL n means "at least n": test from the top.
    for (int n = 255; n >= 0; --n) b << "if errorlevel " << n << " goto s" << n << "\r\n";
    for (int n = 255; n >= 0; --n) {
        b << ":s" << n << "\r\necho " << n << " >" << letter(own) << ":\\" << kStatusFile
          << "\r\nexit\r\n";
    }
    return b.str();
}

std::string config(const DosboxRun& run, int own, const std::string& own_dir) {
    std::ostringstream c;
    c << "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\n";
    c << "[dosbox]\nmachine=svga_s3\nmemsize=16\ncaptures=" << own_dir << "\n";
    if (run.headless) {
        c << "[cpu]\ncore=auto\ncycles=max\n";
        c << "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n";
        c << "[sblaster]\nsbtype=none\noplmode=none\n[gus]\ngus=false\n[midi]\nmpu401=none\n";
        c << "mididevice=none\n";
    }
    for (const std::string& line : run.config_extra) c << line << "\n";
    c << "[autoexec]\n";
    for (int d = 0; d < 25; ++d) {
        const std::string& host = run.drives[static_cast<size_t>(d)];
        if (!host.empty()) c << "mount " << letter(d) << " \"" << host << "\"\n";
    }
    c << "mount " << letter(own) << " \"" << own_dir << "\"\n";
    c << letter(own) << ":\\" << kBatchFile << "\n";
    c << "exit\n";
    return c.str();
}

DosboxResult failure(int dos_error, std::string message) {
    DosboxResult r;
    r.dos_error = dos_error;
    r.message = std::move(message);
    return r;
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

}  // namespace

DosboxResult run_dosbox(const DosboxRun& run) {
    std::string tail;
    for (const std::string& a : run.args) {
        if (!plain_argument(a)) return failure(doserr::kInvalidArg, {});
        tail += " " + a;
    }
    // In front of a launcher the program's path is one more word of its line.
    if (!run.launcher.empty()) tail = " " + run.program + tail;
    if (tail.size() > kMaxCommandTail) return failure(doserr::kArgListTooBig, {});
    if (run.program.empty() || !plain_argument(run.program)) return failure(doserr::kNoFile, {});
    for (const std::string& d : run.drives) {
        if (!quotable(d)) return failure(doserr::kNoPath, {});
    }
    int own = free_letter(run);
    if (own < 0) return failure(doserr::kNoMemory, {});
    PrivateDir dir;
    if (dir.path.empty() || !quotable(dir.path)) return failure(doserr::kNoMemory, {});
    std::string conf = dir.path + "/dosbox.conf";
    if (!write_file(conf, config(run, own, dir.path)) ||
        !write_file(dir.path + "/" + kBatchFile, batch(run, own)) ||
        !copy_launcher(run, dir.path)) {
        return failure(doserr::kNoMemory, {});
    }

    // The emulator gets a home of its own, so that nothing of the user's
    // dosbox configuration is read or written.
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view v(*e);
        if (v.substr(0, 7) == "KORVPC_" || v.substr(0, 5) == "HOME=" ||
            v.substr(0, 16) == "XDG_CONFIG_HOME=" || v.substr(0, 14) == "XDG_DATA_HOME=")
            continue;
        if (run.headless &&
            (v.substr(0, 16) == "SDL_VIDEODRIVER=" || v.substr(0, 16) == "SDL_AUDIODRIVER="))
            continue;
        env.emplace_back(v);
    }
    env.push_back("HOME=" + dir.path);
    if (run.headless) {
        env.push_back("SDL_VIDEODRIVER=dummy");
        env.push_back("SDL_AUDIODRIVER=dummy");
    }
    std::vector<std::string> argv{run.command, "-conf", conf};
    std::vector<char*> argp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string log = dir.path + "/dosbox.log";

    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return failure(doserr::kNoMemory, {});
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = ::open("/dev/null", O_RDONLY);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        if (in >= 0) ::dup2(in, 0);
        ::execvpe(argp[0], argp.data(), envp.data());
        exec_report::failed(err_pipe[1]);
    }
    ::close(err_pipe[1]);
    if (pid < 0) {
        ::close(err_pipe[0]);
        return failure(doserr::kNoMemory, {});
    }
    int wstatus = 0;
    if (exec_report::wait(err_pipe[0]) != 0) {
        while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
        return failure(doserr::kNoFile,
                       "Ce programme DOS a besoin de DOSBox (" + run.command +
                           " introuvable) : installez le paquet dosbox, ou nommez la "
                           "commande dans PC_DOSBOX.");
    }
    for (;;) {
        pid_t w = ::waitpid(pid, &wstatus, run.serve ? WNOHANG : 0);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) break;
        if (w == 0) run.serve();
    }
    std::ifstream st(dir.path + "/" + kStatusFile);
    int status = -1;
    if (st >> status && status >= 0 && status <= 255) {
        DosboxResult r;
        r.status = status;
        return r;
    }
    return failure(doserr::kBadFormat, "DOSBox s'est arrêté sans rendre le statut du programme.");
}

}  // namespace pc
