/*
 * Builds the bubblewrap command line that runs an inner command in a reduced view of the host's
 * files. Each step appends words to one Args list, and bwrap carries out its mounts in that order,
 * so a mount point has to come before what is put inside it. The display and the sound are let in
 * only when the View asks for a window and a local X socket exists. Nothing is started here: the
 * caller gets the words and runs them.
 */
#include "pc/dosbox_confine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

namespace pc::dosbox_confine {

namespace {

// Memory the emulator's own files may take (its home, its own drive).
constexpr const char* kTmpfsBytes = "67108864";
constexpr const char* kXauthority = "/dosbox/Xauthority";

// Empty when the path does not resolve, which command_dirs skips.
std::string real_path(const std::string& p) {
    char buf[PATH_MAX];
    if (!::realpath(p.c_str(), buf)) return {};
    return buf;
}

std::string parent_of(const std::string& p) {
    size_t slash = p.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : p.substr(0, slash);
}

bool under_usr(const std::string& p) {
    return p.rfind("/usr/", 0) == 0;
}

bool exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// The words are copied into strings of its own, so a caller may pass temporaries such as what
// drive_dir returns.
class Args {
  public:
    void add(std::initializer_list<std::string_view> words) {
        for (std::string_view w : words) out_.emplace_back(w);
    }
    std::vector<std::string> take() { return std::move(out_); }

  private:
    std::vector<std::string> out_;
};

// /bin, /lib and the others as the host has them: a link into /usr, or a
// directory of their own.
void top_level_dirs(Args& a) {
    // lstat sees the link itself; stat would follow it, and a /bin that links into /usr would be
    // bound as a directory. A name the host lacks is skipped.
    for (const char* d : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        struct stat st {};
        if (::lstat(d, &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            // readlink writes no terminating zero: one byte of the buffer is kept for it.
            ssize_t n = ::readlink(d, target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = 0;
            a.add({"--symlink", target, d});
        } else if (S_ISDIR(st.st_mode)) {
            a.add({"--ro-bind", d, d});
        }
    }
}

// A command outside /usr (a wrapper of the user's) is seen with what lies
// beside it, read-only, where it is.
void command_dirs(Args& a, const std::string& command) {
    std::vector<std::string> dirs;
    // Both the path as given and the one it resolves to count: /home/u/dosbox linked to
    // /opt/db/dosbox needs /home/u for the link and /opt/db for the file.
    for (const std::string& p : {command, real_path(command)}) {
        if (p.empty() || under_usr(p)) continue;
        std::string d = parent_of(p);
        bool known = false;
        for (const std::string& k : dirs) known = known || k == d;
        if (!known) dirs.push_back(d);
    }
    for (const std::string& d : dirs) a.add({"--ro-bind", d, d});
}

// The X socket, its cookie and the sound server: what SDL 1.2 needs for a
// window (it speaks X only; under Wayland, Xwayland's). Returns what to add
// to the environment.
std::vector<std::string> window(Args& a) {
    std::vector<std::string> env;
    std::string n = local_display();
    // Without a local display the sound is not let in either.
    if (n.empty()) return env;
    std::string sock = "/tmp/.X11-unix/X" + n;
    a.add({"--ro-bind", sock, sock});
    env.push_back("DISPLAY=:" + n);
    const char* xa = std::getenv("XAUTHORITY");
    const char* home = std::getenv("HOME");
    std::string auth = xa && *xa ? xa : (home ? std::string(home) + "/.Xauthority" : "");
    if (!auth.empty() && exists(auth)) {
        a.add({"--ro-bind", auth, kXauthority});
        env.push_back(std::string("XAUTHORITY=") + kXauthority);
    }
    if (const char* run = std::getenv("XDG_RUNTIME_DIR")) {
        std::string pulse = std::string(run) + "/pulse/native";
        if (exists(pulse)) a.add({"--ro-bind", pulse, std::string(kHome) + "/run/pulse/native"});
    }
    a.add({"--dev-bind-try", "/dev/snd", "/dev/snd", "--ro-bind-try", "/etc/asound.conf",
           "/etc/asound.conf"});
    return env;
}

}  // namespace

std::string drive_dir(int drive) {
    return std::string("/drives/") + static_cast<char>('a' + drive);
}

std::string local_display() {
    const char* d = std::getenv("DISPLAY");
    if (!d) return {};
    std::string_view s(d);
    // Four of the five characters go, so the colon stays for the next test: "unix:0.0" becomes
    // ":0.0" and gives "0".
    if (s.substr(0, 5) == "unix:") s.remove_prefix(4);
    if (s.empty() || s[0] != ':') return {};
    s.remove_prefix(1);
    std::string n;
    while (!s.empty() && s[0] >= '0' && s[0] <= '9') {
        n += s[0];
        s.remove_prefix(1);
    }
    // A screen may follow the number, as in ":0.0"; ":0x" or a bare ":" names no display.
    if (n.empty() || (!s.empty() && s[0] != '.')) return {};
    return exists("/tmp/.X11-unix/X" + n) ? n : std::string{};
}

std::vector<std::string> command_line(const View& v, const std::vector<std::string>& inner) {
    Args a;
    a.add({"bwrap", "--unshare-all", "--die-with-parent", "--new-session", "--cap-drop", "ALL",
           "--hostname", "dosbox"});
    a.add({"--ro-bind", "/usr", "/usr"});
    top_level_dirs(a);
    a.add({"--ro-bind-try", "/etc/ld.so.cache", "/etc/ld.so.cache"});
    a.add({"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});
    // --size and --perms each apply to the next operation that takes them: the size has to stand
    // right before its --tmpfs, and 0700 goes to run, not to tmp.
    a.add({"--size", kTmpfsBytes, "--tmpfs", kHome, "--dir", std::string(kHome) + "/tmp", "--perms",
           "0700", "--dir", std::string(kHome) + "/run"});
    a.add({"--size", kTmpfsBytes, "--tmpfs", kOwn});
    // bwrap reads these contents from the descriptors, so they must still be open in it after
    // exec. The own drive's tmpfs is mounted first, or it would hide the files placed there.
    a.add({"--ro-bind-data", std::to_string(v.conf_fd), kConf});
    a.add({"--ro-bind-data", std::to_string(v.runner_fd), std::string(kOwn) + "/KORVEXEC.COM"});
    if (v.launcher_fd >= 0)
        a.add({"--ro-bind-data", std::to_string(v.launcher_fd),
               std::string(kOwn) + "/" + v.launcher_name});
    a.add({"--ro-bind", v.gate, kGate});
    command_dirs(a, v.command);
    // --bind, unlike --ro-bind, is writable: what the emulator changes on a drive changes on the
    // host.
    for (int d = 0; d < 26; ++d) {
        const std::string& host = v.drives[static_cast<size_t>(d)];
        if (!host.empty()) a.add({"--bind", host, drive_dir(d)});
    }
    std::vector<std::string> env = v.env;
    // These come after the View's own variables, so for a name given twice the window's value is
    // the one that stays.
    if (v.window) {
        for (std::string& e : window(a)) env.push_back(std::move(e));
    }
    // --clearenv has to come before the first --setenv, or it would wipe what was set.
    a.add({"--chdir", kHome, "--clearenv"});
    for (const std::string& e : env) {
        // Split at the first '=', so a value may hold others: "A=b=c" sets A to "b=c".
        size_t eq = e.find('=');
        if (eq == std::string::npos) continue;
        a.add({"--setenv", e.substr(0, eq), e.substr(eq + 1)});
    }
    a.add({"--"});
    for (const std::string& w : inner) a.add({w});
    return a.take();
}

}  // namespace pc::dosbox_confine
