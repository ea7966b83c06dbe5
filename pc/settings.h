// The machine's settings: a settings file plus PC_* environment overrides.
// Programs started by a program inherit them through the host environment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct Settings {
    enum class DisplayKind { sdl, headless, terminal };
    enum class WindowsKind { none, enhanced, standard };
    enum class VideoKind { vga, ega };
    enum class ClockKind { host, virtual_clock };

    // Host directory of each drive, A..Z; empty when the drive does not exist.
    std::array<std::string, 26> drives;
    DisplayKind display = DisplayKind::sdl;
    std::string input;       // PC_INPUT: path of an input script, empty for none
    std::string screenshot;  // PC_SCREENSHOT: PNG written when the machine goes off
    WindowsKind windows = WindowsKind::none;
    bool mouse = true;
    VideoKind video = VideoKind::vga;
    std::array<std::string, 4> com;  // PC_COM1..4: far end of each serial port
    // The UART of each port, where it sits and the line it interrupts on, and
    // whether bytes take their time at the programmed speed (PC_COMn_UART,
    // PC_COMn_BASE, PC_COMn_IRQ, PC_COMn_PACING).
    enum class UartKind { ns8250, ns16450, ns16550a };
    enum class PacingKind { automatic, on, off };
    std::array<UartKind, 4> com_uart{UartKind::ns16550a, UartKind::ns16550a, UartKind::ns16550a,
                                     UartKind::ns16550a};
    std::array<uint16_t, 4> com_base{0x3F8, 0x2F8, 0x3E8, 0x2E8};
    std::array<int, 4> com_irq{4, 3, 4, 3};
    std::array<PacingKind, 4> com_pacing{PacingKind::automatic, PacingKind::automatic,
                                         PacingKind::automatic, PacingKind::automatic};
    std::string phonebook;          // PC_PHONEBOOK
    std::string dosbox = "dosbox";  // PC_DOSBOX: the emulator that runs genuine DOS programs
    // PC_DOSBOX_CONFINE: required, the emulator runs confined by the host or
    // not at all; off, it runs as a plain process (its own secure mode only).
    enum class ConfineKind { required, off };
    ConfineKind dosbox_confine = ConfineKind::required;
    ClockKind clock = ClockKind::host;
    uint32_t memory_kib = 512;  // PC_MEMORY: size of the far heap
    int scale = 0;              // PC_SCALE: window scale for the SDL display, 0 for auto
    // Headless with no script: the machine goes off when the program waits for
    // a key. Tests that drive a machine in-process turn this off.
    bool headless_power_off = true;

    // Where the settings came from (PC_SETTINGS, or ./pc.conf when it exists).
    std::string file;

    // Parses the settings file, then the environment. On a value that makes no
    // sense, returns false with a one-line message naming the setting and what
    // it accepts.
    static bool load(Settings& out, std::string& error);
    // Applies one NAME=VALUE (the file's lines and the environment use the same names).
    bool set(const std::string& name, const std::string& value, std::string& error);
    // Every name set() knows, in the order the environment is read.
    static std::vector<std::string> names();
    // The settings part of `pc --help`: one entry per setting (or family of
    // names), from the table set() reads.
    static std::string help();
    // Writes these settings into the host environment so that programs started
    // later see the same machine.
    void export_to_environment() const;
};

}  // namespace pc
