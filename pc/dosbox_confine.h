// The confinement of the DOS emulator by the host: the bubblewrap command line
// that runs it in namespaces of its own (user, mount, process, network, IPC,
// host name), with no network but a loopback of its own, and a view of the
// files holding only the machine's drives, the run's own files (in memory) and,
// read-only, what the emulator needs to start. docs/machine.md says why.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace pc::dosbox_confine {

// Where things are inside.
inline constexpr const char* kConf = "/dosbox/dosbox.conf";
inline constexpr const char* kOwn = "/dosbox/own";  // the run's own drive
inline constexpr const char* kHome = "/dosbox/home";
inline constexpr const char* kGate = "/dosbox/gate";
// The directory a drive letter (0 = A) is mounted from inside.
std::string drive_dir(int drive);

struct View {
    std::array<std::string, 26> drives;  // host directory of each letter, empty: none
    std::string command;                 // the emulator, as a host path
    std::string gate;                    // korvpc_dosbox_gate, as a host path
    int conf_fd = -1;                    // its configuration, read-only inside
    int runner_fd = -1;                  // KORVEXEC.COM, read-only on the own drive
    int launcher_fd = -1;                // the run's launcher, read-only there too
    std::string launcher_name;           // its DOS name
    bool window = false;                 // the X display and the sound are let in
    std::vector<std::string> env;        // NAME=VALUE, all the emulator's environment
};

// bwrap's arguments, ending with the inner command (the gate and its own).
std::vector<std::string> command_line(const View& v, const std::vector<std::string>& inner);

// The local X display the emulator may open a window on, as "N" of
// /tmp/.X11-unix/XN; empty when DISPLAY names none (unset, remote, gone).
std::string local_display();

}  // namespace pc::dosbox_confine
