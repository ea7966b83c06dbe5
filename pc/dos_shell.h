// The machine's own command interpreter: the DEL and COPY commands, batch
// files, and command lines that run programs. No host shell is involved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pc {
class Dos;
}

namespace pc::dosshell {

// Words of a command line, split at spaces and tabs.
std::vector<std::string> split_words(std::string_view line);

// %0..%9 (from args, when given), %% and %NAME% substituted.
std::string expand(const Dos& dos, std::string_view line, const std::vector<std::string>* args);

// One command line. A program is run as a child, or in place of this
// process when in_place is set. Returns the command's exit status.
int run_line(Dos& dos, std::string_view line, bool in_place);

// Runs a batch file here; args[0] is the name it was called by.
int run_batch(Dos& dos, const std::string& dos_path, const std::vector<std::string>& args);

// DEL PATTERN and COPY SRC [DST], arguments without the command word.
int del(Dos& dos, const std::vector<std::string>& args);
int copy(Dos& dos, const std::vector<std::string>& args);

// Applies the PATH and SET lines of an AUTOEXEC.BAT to the environment.
void apply_autoexec(Dos& dos, std::string_view text);

}  // namespace pc::dosshell
