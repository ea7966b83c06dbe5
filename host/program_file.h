// What a program file on a DOS drive is, told from its bytes: a stub of the
// system (a small genuine DOS executable naming a host program of the
// installation), a genuine DOS program, or something the machine refuses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc::program_file {

enum class Kind { system, dos, bad };

struct Identity {
    Kind kind = Kind::bad;
    std::string name;  // the host program a system stub names
};

// The head of a file is enough: every decision is taken in its first bytes.
inline constexpr size_t kHeadSize = 512;

// head: the file's first bytes (up to kHeadSize); com: the file's name ends
// in .COM, which DOS loads as a raw image.
Identity identify(std::string_view head, bool com);

// A name that a stub can carry: lower-case letters, digits and '_', at most
// 31 of them, so that it picks a file of one directory and nothing else.
bool valid_name(std::string_view name);

// The stub of the host program `name`: run on a real PC it says that it
// needs the machine and ends with status 1. Empty for a name no stub can carry.
std::vector<uint8_t> make_stub(std::string_view name);

}  // namespace pc::program_file
