// A program whose own object, outside any library, reads a host file.
#include <fstream>

int main(int argc, char* argv[]) {
    if (argc < 2) return 1;
    std::ifstream in(argv[1]);
    return in.good() ? 0 : 1;
}
