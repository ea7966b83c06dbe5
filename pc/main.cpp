// The pc command: boots a machine with no parent and runs one DOS command
// line on it. It is also the command interpreter that runs batch files for
// the programs.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/dos.h"
#include "pc/dos_shell.h"
#include "pc/machine.h"
#include "pc/script.h"
#include "pc/settings.h"
#include "pc/video.h"

namespace {

constexpr const char* kUsage =
    "usage: pc [DOS COMMAND LINE]\n"
    "       pc --help\n"
    "\n"
    "Boots the emulated PC (C:\\AUTOEXEC.BAT gives PATH and SET) and runs the\n"
    "command line: DEL, COPY and the other internal commands, a batch file, or a\n"
    "program found in the current directory or along the PATH: a program of the\n"
    "system (its stub names a program of this installation), or a genuine DOS\n"
    "program, run in dosbox. Nothing else on a drive runs. The exit status is\n"
    "the program's; 100 means the machine was switched off, 2 a bad setting.\n"
    "\n"
    "Settings come from the file named by PC_SETTINGS (else ./pc.conf, lines\n"
    "NAME=VALUE), then from the environment:\n";

std::string self_path() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return buf;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(kUsage, stdout);
        std::fputs(pc::Settings::help().c_str(), stdout);
        return 0;
    }
    pc::Settings settings;
    std::string error;
    if (!pc::Settings::load(settings, error)) {
        std::fprintf(stderr, "pc: %s\n", error.c_str());
        return 2;
    }
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        std::fputs(pc::Settings::help().c_str(), stderr);
        return 1;
    }
    // A script is read whole before anything runs, so a bad line stops the
    // run at once with its number.
    if (!settings.input.empty() && !std::getenv("PC_INPUT_FD")) {
        if (!pc::Script::validate_file(settings.input, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 101;
        }
    }
    // The interpreter draws nothing itself: the screen and the screenshot
    // belong to the programs it runs, which get the settings unchanged.
    pc::Settings own = settings;
    own.display = pc::Settings::DisplayKind::headless;
    own.screenshot.clear();
    pc::Machine machine(own);
    pc::Dos& dos = machine.dos();
    // A batch file that a windowed program runs speaks on that program's
    // screen, not on the terminal the window was started from.
    if (settings.display == pc::Settings::DisplayKind::sdl && dos.started_by_program())
        machine.video().set_text_echo({});
    dos.set_child_settings(settings);
    dos.set_interpreter(self_path());
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    int status = pc::dosshell::run_line(dos, line, true);
    machine.program_exit(status);
}
