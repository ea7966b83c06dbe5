/*
 * Finds the directory of the host programs and the directory of the commands from the place of the
 * running executable, then looks names up in them. The search runs once, on first use, and found()
 * keeps its result for the life of the process; whether a file is executable is checked anew at
 * each lookup.
 */
#include "host/installation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <set>
#include <vector>

#include "host/program_file.h"

#ifndef KORV_INSTALL_PROGS_FROM_BIN
#define KORV_INSTALL_PROGS_FROM_BIN "../lib/korvanelle"
#endif
#ifndef KORV_INSTALL_BIN_FROM_PROGS
#define KORV_INSTALL_BIN_FROM_PROGS "../../bin"
#endif

namespace pc::installation {

namespace {

// Empty when the path does not exist, which lets found() skip a candidate.
std::string real_path(const std::string& p) {
    char buf[PATH_MAX];
    if (!::realpath(p.c_str(), buf)) return {};
    return buf;
}

bool executable_file(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::string self_dir() {
    char buf[PATH_MAX];
    // readlink adds no terminator, hence the byte kept free for it. /usr/bin/pc gives /usr/bin.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    std::string self(buf);
    size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string{} : self.substr(0, slash);
}

struct Installation {
    std::string programs;
    std::string bin;
    // std::less<> lets a string_view be looked up without building a string.
    std::set<std::string, std::less<>> names;
};

const Installation& found() {
    static const Installation inst = [] {
        Installation i;
        std::string dir = self_dir();
        if (dir.empty()) return i;
        for (const std::string& c :
             {dir, dir + "/../progs", dir + "/" + KORV_INSTALL_PROGS_FROM_BIN}) {
            std::string real = real_path(c);
            if (real.empty()) continue;
            // The first candidate whose list opens wins, even if that list is empty; names that
            // are not valid are left out.
            std::ifstream list(real + "/" + std::string(kListName));
            if (!list) continue;
            i.programs = real;
            for (std::string line; std::getline(list, line);) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (program_file::valid_name(line)) i.names.insert(line);
            }
            break;
        }
        std::vector<std::string> bins{dir, dir + "/../bin",
                                      dir + "/" + KORV_INSTALL_BIN_FROM_PROGS};
        if (!i.programs.empty()) {
            // Tried last: paths relative to the program directory just found, for a caller that
            // does not lie near pc.
            bins.push_back(i.programs + "/../bin");
            bins.push_back(i.programs + "/" + KORV_INSTALL_BIN_FROM_PROGS);
        }
        for (const std::string& c : bins) {
            std::string real = real_path(c);
            if (!real.empty() && executable_file(real + "/pc")) {
                i.bin = real;
                break;
            }
        }
        return i;
    }();
    return inst;
}

}  // namespace

const std::string& programs_dir() {
    return found().programs;
}

const std::string& bin_dir() {
    return found().bin;
}

std::string program(std::string_view name) {
    const Installation& i = found();
    if (i.programs.empty() || !program_file::valid_name(name) || !i.names.count(name)) return {};
    std::string host = i.programs + "/" + std::string(name);
    return executable_file(host) ? host : std::string{};
}

std::string command(std::string_view name) {
    const Installation& i = found();
    // There is no list for commands: a valid name and an executable file suffice.
    if (i.bin.empty() || !program_file::valid_name(name)) return {};
    std::string host = i.bin + "/" + std::string(name);
    return executable_file(host) ? host : std::string{};
}

}  // namespace pc::installation
