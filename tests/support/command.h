// A host command run to its end: its exit status and what it wrote on
// standard output (add 2>&1 to the command for standard error too).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace test_command {

struct Run {
    int status = -1;  // the exit status; -1 when it did not exit
    std::string output;
};

inline Run run(const std::string& command) {
    Run r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace test_command
