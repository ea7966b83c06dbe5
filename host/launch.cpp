/*
 * Gives a COM port setting its line box process. linebox_ensure derives a socket path from the
 * settings, builds the command line and connects to the path to see whether a box already answers.
 * If none does, it checks the directory, starts the program detached and polls the path until it
 * answers or the wait ends. No state is kept here between calls: the path is the link, so the same
 * port, setting, phone book and program must lead to the same path.
 */
#include "host/launch.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/installation.h"
#include "host/net.h"

namespace linebox {

namespace {

constexpr int kStartWaitMs = 5000;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// XOR, then multiply, wrapping at 64 bits. The value depends on the bytes alone, so two processes
// name the same socket for the same settings.
uint64_t fnv1a(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// An existing path loses its links and dots; a missing relative one just gets the current
// directory in front. Empty stays empty, meaning no phone book.
std::string absolute(const std::string& path) {
    if (path.empty()) return path;
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf)) return buf;
    if (path[0] == '/') return path;
    if (getcwd(buf, sizeof buf)) return std::string(buf) + "/" + path;
    return path;
}

// The directory must be ours alone: it holds the sockets that reach our modems.
bool make_private_dir(const std::string& dir, std::string& error) {
    // The result is ignored since the directory may exist already; the checks below decide. lstat
    // does not follow a symbolic link, so a link is refused, and mode 0750 fails because 0750 &
    // 077 is 050.
    mkdir(dir.c_str(), 0700);
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0) {
        error = "line box directory " + dir + " is missing or not private to this user";
        return false;
    }
    return true;
}

// The line box that came with the machine, wherever the program that asks
// lies.
std::string executable() {
    std::string bin = env("PC_LINEBOX_BIN");
    if (!bin.empty()) return bin;
    std::string found = pc::installation::command("linebox");
    return found.empty() ? std::string("linebox") : found;
}

// Which line box program it is: another installation, or the same one rebuilt,
// gets a line box of its own rather than the one an older client left running.
std::string executable_identity(const std::string& bin) {
    std::string path = absolute(bin);
    struct stat st {};
    // Without a file to look at, the path alone is the identity.
    if (stat(path.c_str(), &st) != 0) return path;
    return path + "\n" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
           std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

bool reachable(const std::string& path) {
    std::string ignored;
    int fd = net::unix_connect(path, ignored);
    if (fd < 0) return false;
    net::close_fd(fd);
    return true;
}

// Forks twice: the first child starts a new session and exits, and is reaped at once; the second
// is then no child of the machine and leaves it no zombie. A failed fork or exec is not reported:
// linebox_ensure sees it as a socket that does not answer in time.
void spawn_detached(const std::string& bin, const std::vector<std::string>& args) {
    pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        setsid();
        if (fork() == 0) {
            int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
            }
            // Inherited sockets and files would otherwise stay open as long as the line box runs.
            for (int fd = 3; fd < 1024; ++fd) close(fd);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(bin.c_str()));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(bin.c_str(), argv.data());
            // _exit skips the exit handlers and the stdio buffers copied from the parent.
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

}  // namespace

std::string linebox_dir() {
    std::string dir = env("PC_LINEBOX_DIR");
    if (!dir.empty()) return dir;
    std::string run = env("XDG_RUNTIME_DIR");
    if (!run.empty()) return run + "/korvanelle-linebox";
    return "/tmp/korvanelle-linebox-" + std::to_string(getuid());
}

std::string linebox_socket_path(const std::string& line_setting, const std::string& phonebook,
                                const std::string& port) {
    std::string name;
    // The readable part of the name: COM1 gives com1-, then 16 hex digits and .sock. The port also
    // goes into the hash unchanged, so ports that differ in punctuation alone stay apart.
    for (char c : port.empty() ? std::string("line") : port) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(fnv1a(port + "\n" + line_setting + "\n" +
                                                        absolute(phonebook) + "\n" +
                                                        executable_identity(executable()))));
    return linebox_dir() + "/" + name + "-" + hash + ".sock";
}

bool linebox_args(const std::string& line_setting, const std::string& phonebook,
                  const std::string& socket_path, std::vector<std::string>& args,
                  std::string& error) {
    args.clear();
    // Filled by the address checks and not used further: the text itself is passed on.
    std::string host;
    uint16_t port = 0;
    if (line_setting == "modem" || line_setting.rfind("modem:", 0) == 0) {
        args = {"--mode", "modem", "--listen-uart", socket_path};
        if (!phonebook.empty()) {
            args.push_back("--phonebook");
            args.push_back(absolute(phonebook));
        }
        if (line_setting.size() > 5) {
            // The shortest setting to get here is modem with its colon, six characters, so
            // substr(6) stays in range; its empty option is refused.
            std::string opt = line_setting.substr(6);
            if (opt.rfind("answer=", 0) != 0 ||
                !net::split_host_port(opt.substr(7), host, port, true)) {
                error = "bad modem option in " + line_setting + " (answer=[HOST:]PORT)";
                return false;
            }
            args.push_back("--answer");
            args.push_back(opt.substr(7));
        }
    } else if (line_setting.rfind("direct:", 0) == 0) {
        std::string rest = line_setting.substr(7);
        args = {"--mode", "direct", "--listen-uart", socket_path};
        if (rest.rfind("listen=", 0) == 0) {
            if (!net::split_host_port(rest.substr(7), host, port, true)) {
                error = "bad address in " + line_setting;
                return false;
            }
            args.push_back("--listen");
            args.push_back(rest.substr(7));
        } else {
            if (!net::split_host_port(rest, host, port)) {
                error = "bad address in " + line_setting + " (direct:HOST:PORT)";
                return false;
            }
            args.push_back("--target");
            args.push_back(rest);
        }
    } else {
        error = "unknown line box mode " + line_setting;
        return false;
    }
    // Cuts the five characters of .sock, so socket_path must end in it, and puts the log beside
    // the socket.
    std::string log = socket_path.substr(0, socket_path.size() - 5) + ".log";
    args.push_back("--log");
    args.push_back(log);
    std::string idle = env("PC_LINEBOX_IDLE");
    if (!idle.empty()) {
        args.push_back("--idle-exit");
        args.push_back(idle);
    }
    std::string handshake = env("PC_LINEBOX_HANDSHAKE_MS");
    if (!handshake.empty()) {
        args.push_back("--handshake-ms");
        args.push_back(handshake);
    }
    return true;
}

bool linebox_ensure(const std::string& line_setting, const std::string& phonebook,
                    std::string& uart_addr, std::string& error, const std::string& port) {
    std::string path = linebox_socket_path(line_setting, phonebook, port);
    std::vector<std::string> args;
    // Checked before looking for a running box, so a bad setting fails in either case.
    if (!linebox_args(line_setting, phonebook, path, args, error)) return false;
    uart_addr = "unix:" + path;
    if (reachable(path)) return true;
    if (!make_private_dir(linebox_dir(), error)) return false;
    std::string bin = executable();
    if (access(bin.c_str(), X_OK) != 0) {
        error = "no line box program at " + bin + " (set PC_LINEBOX_BIN)";
        return false;
    }
    spawn_detached(bin, args);
    // The detached process cannot report back, so its socket is tried about every 10 ms for up to
    // 5 seconds.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    while (std::chrono::steady_clock::now() < until) {
        if (reachable(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error = "the line box did not start; see " + path.substr(0, path.size() - 5) + ".log";
    return false;
}

}  // namespace linebox
