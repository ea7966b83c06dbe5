// Runs a genuine DOS program in an existing DOS emulator (Debian's dosbox),
// with the machine's drives, and brings its exit status back.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace pc {

struct DosboxRun {
    std::string command = "dosbox";      // PC_DOSBOX
    std::array<std::string, 26> drives;  // host directory of each letter, empty: none
    std::array<std::string, 26> dirs;    // current directory of each drive ("\GAMES")
    int drive = 2;                       // current drive, 0 = A
    std::string program;                 // "C:\GAMES\X.EXE"
    std::vector<std::string> args;
    bool headless = true;  // no window: video driver "dummy", no sound
    // Added to the generated configuration (e.g. "[ipx]", "ipx=true"), and
    // DOS commands run before the program (e.g. "ipxnet connect ...").
    std::vector<std::string> config_extra;
    std::vector<std::string> autoexec_before;
    // A DOS program (host file) that runs the program in its place: it is
    // given the program's DOS path and then its arguments.
    std::string launcher;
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

}  // namespace pc
