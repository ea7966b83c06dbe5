// A DOS program for the tests of program execution.
//   PROG FILE STATUS          writes what it was given into FILE, exits STATUS
//   PROG exec NAME ARGS...    replaces itself by NAME (PATH search)
//   PROG spawn NAME ARGS...   runs NAME as a child, exits with its status
//   PROG off STATUS           switches the machine off with STATUS
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/api/dos.h"
#include "pc/api/program.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace {

std::vector<const char*> rest_of(int argc, char* argv[], int from) {
    std::vector<const char*> out;
    for (int i = from; i < argc; ++i) out.push_back(argv[i]);
    out.push_back(nullptr);
    return out;
}

}  // namespace

int program_main(int argc, char* argv[]) {
    if (argc >= 3 && !std::strcmp(argv[1], "exec")) {
        auto args = rest_of(argc, argv, 2);
        dos::execvp(argv[2], args.data());
        return 200 + dos::errno_value();
    }
    if (argc >= 3 && !std::strcmp(argv[1], "spawn")) {
        auto args = rest_of(argc, argv, 2);
        int status = dos::spawnvp(dos::P_WAIT, argv[2], args.data());
        return status < 0 ? 200 + dos::errno_value() : status;
    }
    if (argc >= 3 && !std::strcmp(argv[1], "off")) {
        pc::Machine& m = pc::Machine::current();
        int status = std::atoi(argv[2]);
        m.dos().notify_power_off(status);
        m.power_off(status);
    }
    if (argc < 3) return 1;
    dos::File* f = dos::fopen(argv[1], "wb");
    if (!f) return 99;
    char cwd[128] = {};
    dos::getcwd(cwd, sizeof cwd);
    const char* path = dos::getenv("PATH");
    const char* foo = dos::getenv("FOO");
    dos::fprintf(f, "ARGV0=%s\n", argv[0]);
    dos::fprintf(f, "ARGC=%d\n", argc);
    dos::fprintf(f, "CWD=%s\n", cwd);
    dos::fprintf(f, "PATH=%s\n", path ? path : "");
    dos::fprintf(f, "FOO=%s\n", foo ? foo : "");
    dos::fprintf(f, "DEPTH=%d\n", pc::Machine::current().dos().depth());
    dos::fclose(f);
    return std::atoi(argv[2]);
}
