// Runs a genuine DOS program in an existing DOS emulator (Debian's dosbox),
// with the machine's drives, and brings its exit status back. What runs there
// came from the line: the emulator runs in its own secure mode and, unless
// the settings say off, confined by the host (pc/dosbox_confine.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pc {

struct DosboxRun {
    std::string command = "dosbox";      // PC_DOSBOX
    bool confined = true;                // PC_DOSBOX_CONFINE=required
    std::array<std::string, 26> drives;  // host directory of each letter, empty: none
    std::array<std::string, 26> dirs;    // current directory of each drive ("\GAMES")
    int drive = 2;                       // current drive, 0 = A
    std::string program;                 // "C:\GAMES\X.EXE"
    std::vector<std::string> args;
    // No window: video driver "dummy", no sound. A run that asks for a window
    // while no X display is reachable runs so too.
    bool headless = true;
    // Added to the generated configuration, and DOS commands run, once the
    // emulator is in its secure mode, before the program.
    std::vector<std::string> config_extra;
    std::vector<std::string> autoexec_before;
    // A DOS program (host file) that runs the program in its place: it is
    // put on the run's own drive and given the program's path, then its
    // arguments.
    std::string launcher;
    // The emulator's IPX, its tunnel connected to a UDP socket that only this
    // emulator reaches: made inside its network when confined (adopt gets it
    // as soon as the emulator is up), else host_port on 127.0.0.1.
    struct Tunnel {
        uint16_t host_port = 0;
        std::function<void(int fd)> adopt;
    };
    std::optional<Tunnel> ipx_tunnel;
    // Called again and again while the emulator runs (each call should wait a
    // little, on what it serves); without it the wait simply blocks.
    std::function<void()> serve;
};

struct DosboxResult {
    int status = -1;      // the program's exit status, 0..255, or -1
    int dos_error = 0;    // with status -1: the DOS error code of the failure
    std::string message;  // with status -1: a French line for the player
};

DosboxResult run_dosbox(const DosboxRun& run);

// The letter (0 = A) of the run's own drive, which holds what the machine
// puts there for the run; -1 when every letter is taken.
int dosbox_own_drive(const DosboxRun& run);

}  // namespace pc
