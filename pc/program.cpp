// The host entry of every DOS program: the machine is booted from the
// settings, and the program gets the argv that DOS would give it.
#include "pc/api/program.h"

#include <cstdio>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/settings.h"

int main(int argc, char* argv[]) {
    pc::Settings settings;
    std::string error;
    if (!pc::Settings::load(settings, error)) {
        std::fprintf(stderr, "pc: %s\n", error.c_str());
        return 2;
    }
    pc::Machine machine(settings);
    std::vector<std::string> args{machine.dos().program_path()};
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    std::vector<char*> ptrs;
    for (auto& a : args) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    int status = program_main(static_cast<int>(args.size()), ptrs.data());
    machine.program_exit(status);
}
