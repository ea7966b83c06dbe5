// Build tool: writes the DOS stub that names a host program of the
// installation (host/program_file.h).
#include <cstdio>

#include "host/program_file.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: korv-stubgen PROGRAM-NAME OUTPUT-FILE\n", stderr);
        return 2;
    }
    std::vector<uint8_t> stub = pc::program_file::make_stub(argv[1]);
    if (stub.empty()) {
        std::fprintf(stderr, "korv-stubgen: %s cannot be named by a stub\n", argv[1]);
        return 2;
    }
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(stub.data(), 1, stub.size(), f) != stub.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "korv-stubgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
