// linebox: the far end of an emulated COM port (a modem or a direct line).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/short_slice.h"
#include "linebox/linebox.h"

namespace {

// A signal handler is passed no object, so it reaches the box through this pointer; null means
// there is nothing to stop.
linebox::LineBox* g_box = nullptr;

void on_signal(int) {
    if (g_box) g_box->stop();
}

void usage(FILE* to) {
    std::fputs(
        "usage: linebox --mode modem --listen-uart ENDPOINT [--phonebook FILE]\n"
        "               [--answer [HOST:]PORT] [--line-speed BPS]\n"
        "       linebox --mode direct --listen-uart ENDPOINT\n"
        "               (--target HOST:PORT | --listen [HOST:]PORT)\n"
        "       linebox --help\n"
        "options:\n",
        to);
    std::fputs(linebox::linebox_help().c_str(), to);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    linebox::LineBoxOptions options;
    std::string error;
    if (!linebox::parse_linebox_args(argc - 1, argv + 1, options, error)) {
        std::fprintf(stderr, "linebox: %s\n", error.c_str());
        usage(stderr);
        return 2;
    }
    short_slice::request();
    linebox::LineBox box(options);
    bool busy = false;
    if (!box.open(error, busy)) {
        std::fprintf(stderr, "linebox: %s\n", error.c_str());
        // Someone else already serves this port: nothing to do.
        return busy ? 0 : 1;
    }
    // Set before the handlers are installed, so a signal that arrives at once already finds the
    // box.
    g_box = &box;
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    // With SIGPIPE ignored, writing to a closed connection fails with an error instead of killing
    // the process. Ignoring SIGHUP lets the line survive the closing of its terminal.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    int rc = box.run();
    // Cleared while box still exists: a signal after this point must not reach an object that is
    // being destroyed.
    g_box = nullptr;
    return rc;
}
