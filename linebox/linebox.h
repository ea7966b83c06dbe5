// The line box: the far end of one COM port. It serves one UART at a time
// over RFC 2217 and keeps its call (modem) or its link (direct line) across
// UART connections, so the line outlives the programs that use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace linebox {

struct LineBoxOptions {
    enum class Mode { modem, direct };
    Mode mode = Mode::modem;
    std::string uart;             // "unix:PATH", "PATH" or "tcp:HOST:PORT"
    std::string phonebook;        // modem: the phone book file
    std::string answer;           // modem: "[HOST:]PORT" to take incoming calls on
    std::string target;           // direct: HOST:PORT to connect to
    std::string listen;           // direct: "[HOST:]PORT" to wait on instead
    uint32_t line_speed = 0;      // modem: CONNECT speed, 0 for the DTE speed
    int idle_exit_ms = 30000;     // 0: never
    int ring_interval_ms = 6000;  // modem: time between RINGs
    int handshake_ms = 1500;      // modem: carrier training before CONNECT
    std::string log;              // log file; empty: stderr
};

// Parses the command line of the `linebox` program (argv[0] excluded).
bool parse_linebox_args(int argc, const char* const* argv, LineBoxOptions& out, std::string& error);
// The options part of `linebox --help`, from the table parse_linebox_args() reads.
std::string linebox_help();

class LineBox {
  public:
    explicit LineBox(LineBoxOptions options);
    ~LineBox();
    LineBox(const LineBox&) = delete;
    LineBox& operator=(const LineBox&) = delete;

    // Binds the UART endpoint (and the answer or listen port). False with a
    // message when that fails; 'busy' when another line box holds it.
    bool open(std::string& error, bool& busy);
    // Serves until idle exit or stop(). Returns the exit status.
    int run();
    // Safe from another thread or a signal handler.
    void stop();
    // The answer or listen port actually bound (useful with port 0).
    uint16_t answer_port() const;

  private:
    struct Impl;
    Impl* impl_;
};

}  // namespace linebox
