// Where the machine's own host programs live. Host code runs only from here,
// never from a DOS drive: a drive holds stubs that name a program of this
// directory (host/program_file.h).
#pragma once

#include <string>
#include <string_view>

namespace pc::installation {

// The directory of the system's host programs (build/progs, or
// PREFIX/lib/korvanelle), recognised by its list of programs; empty if none.
const std::string& programs_dir();

// The directory holding pc and linebox; empty if none is found.
const std::string& bin_dir();

// The host program of that name, when the installation lists it and it is an
// executable file; empty otherwise.
std::string program(std::string_view name);

// A command of bin_dir() ("pc", "linebox"), or empty when it is not there.
std::string command(std::string_view name);

// The file, in programs_dir(), that lists the names the machine may run.
inline constexpr std::string_view kListName = "korvpc-programs";

}  // namespace pc::installation
