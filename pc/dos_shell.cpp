/*
 * Interprets DOS command lines and batch files on behalf of a Dos object, and carries out
 * deletions and copies itself. A line enters execute, which has split_command part the command
 * word from its arguments and then calls a built-in handler or hands the first word to
 * run_program. run_file reads a batch file, expands its lines one by one and feeds them back to
 * execute, so IF, CALL and nested batch files recurse through the same function and share one
 * Shell. Console output and name resolution go through Dos; copy_host_file alone works on host
 * files directly, with paths that Dos has resolved. run_line and run_batch each begin with a fresh
 * Shell, so echo and errorlevel do not outlive the call.
 */
#include "pc/dos_shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "pc/cp437.h"
#include "pc/dos.h"
#include "pc/dos_names.h"

namespace pc::dosshell {

namespace {

constexpr const char* kBadCommand = "Commande ou nom de fichier incorrect\r\n";
constexpr const char* kNoFile = "Fichier introuvable\r\n";
// In this group the texts with accented letters carry the _cp suffix and the pure ASCII ones do
// not; a new message with accents needs it too.
constexpr const char* kBadDrive = "Spécification de lecteur incorrecte\r\n"_cp;
constexpr const char* kBadDir = "Répertoire incorrect\r\n"_cp;
constexpr const char* kMissingParam = "Paramètre requis manquant\r\n"_cp;
constexpr const char* kSyntax = "Erreur de syntaxe\r\n";
constexpr const char* kSelfCopy = "Le fichier ne peut pas être copié sur lui-même\r\n"_cp;
constexpr const char* kNoMemory = "Mémoire insuffisante\r\n"_cp;
constexpr const char* kPause = "Appuyez sur une touche pour continuer . . .\r\n";

// Shell state that nested batch files (CALL) share.
struct Shell {
    // Read by run_file before it shows a line. Because the Shell is shared, ECHO OFF in a called
    // batch file stays in force after the return to its caller.
    bool echo = true;
    // Written in run_program alone, after a program has run. IF ERRORLEVEL tests it, and it is the
    // result of a batch file that could be read.
    int errorlevel = 0;
    // Number of run_file calls now active, counted up and down around the loop there.
    int nesting = 0;
};

// One running batch file. run_file keeps it on its stack and passes a pointer to execute, which is
// how GOTO, SHIFT and EXIT steer the loop. A null pointer means that the line did not come from a
// batch file.
struct Batch {
    std::string path;
    std::vector<std::string> lines;
    // Already points past the line being executed, so GOTO only has to overwrite it.
    size_t next = 0;
    // args[0] is the name the file was called by, hence %1 is args[1]. SHIFT erases the front
    // element and so moves %0 as well.
    std::vector<std::string> args;
    // Ends the loop of this file once the current line is finished; files further out go on.
    bool done = false;
};

// Bounds the recursion through run_file. A transfer without CALL counts as well, because the new
// file runs inside the execute call of the old one.
constexpr int kMaxNesting = 16;

// Text of nothing but blanks gives an empty string. Line ends are stripped here too, whereas
// trim_left takes off spaces and tabs alone.
std::string trim(std::string_view s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(a, b - a + 1));
}

std::string trim_left(std::string_view s) {
    size_t a = s.find_first_not_of(" \t");
    return a == std::string_view::npos ? std::string() : std::string(s.substr(a));
}

// The number is set right-aligned in nine columns: 3 becomes eight blanks, the digit and one more
// blank before the text.
std::string format_count(int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%9d ", n);
    return std::string(buf) + "fichier(s) copié(s)\r\n"_cp;
}

// Expects an upper-case word. split_command relies on this list to cut glued arguments off, so a
// new built-in command belongs both here and in execute.
bool is_internal(const std::string& w) {
    static const char* const kNames[] = {
        "DEL",   "ERASE", "COPY",  "ECHO", "REM",  "SET", "PATH",  "CD",   "CHDIR", "MD",
        "MKDIR", "RD",    "RMDIR", "CALL", "GOTO", "IF",  "SHIFT", "EXIT", "PAUSE", "CLS"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return w == n; });
}

// DOS commands that get a message of their own. execute asks this just before it would look for a
// program, so these names do not reach the program search.
bool is_unsupported(const std::string& w) {
    static const char* const kNames[] = {"FOR",      "DIR",   "TYPE",   "REN",    "RENAME",  "VER",
                                         "VOL",      "DATE",  "TIME",   "PROMPT", "CTTY",    "LH",
                                         "LOADHIGH", "BREAK", "VERIFY", "CHCP",   "TRUENAME"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return w == n; });
}

void say(Dos& dos, std::string_view text) {
    dos.console(text);
}

void say_unsupported(Dos& dos, std::string_view line) {
    dos.console("Commande non prise en charge par l'interpréteur de la machine : "_cp);
    dos.console(line);
    dos.console("\r\n");
}

// Splits the command word from its arguments; "CD\X" and "ECHO." are the
// command CD with "\X" and ECHO with ".", as in COMMAND.COM.
void split_command(const std::string& line, std::string& cmd, std::string& rest,
                   std::string& first_word) {
    // Traced: "CD.. " arrives trimmed as "CD..", the cut is at 2, the head "CD" is internal, and
    // rest becomes "..". "copy A B" has no cut and gives "COPY" with "A B".
    size_t end = line.find_first_of(" \t");
    first_word = line.substr(0, end);
    std::string tail = end == std::string::npos ? std::string() : line.substr(end);
    size_t cut = first_word.find_first_of("=;,\\/.+");
    std::string head = dosname::upper(first_word.substr(0, cut));
    // GAME.EXE and \BIN\X fail this test, since "GAME" and the empty head are not internal; they
    // keep their whole first word and can be looked up as programs.
    if (cut != std::string::npos && cut > 0 && is_internal(head)) {
        cmd = head;
        rest = first_word.substr(cut) + tail;
        // do_echo drops exactly one separator character by itself, so for ECHO the blanks must
        // survive here.
        if (cmd != "ECHO") rest = trim_left(rest);
        return;
    }
    cmd = dosname::upper(first_word);
    // ECHO keeps its separator, so that the text after it is shown as typed.
    rest = (tail.empty() || cmd == "ECHO") ? tail : tail.substr(1);
}

// Reads the error that a failed exec or spawn left in dos, so call it before any further operation
// on dos. A missing file and a missing path read like a mistyped command.
std::string program_error(const Dos& dos, std::string_view name) {
    switch (dos.error()) {
        case doserr::kNoFile:
        case doserr::kNoPath:
            return kBadCommand;
        case doserr::kNoMemory:
            return kNoMemory;
        case doserr::kBadFormat:
            return "Format de programme incorrect : " + std::string(name) + "\r\n";
        default:
            return "Erreur d'exécution n° "_cp + std::to_string(dos.error()) + "\r\n";
    }
}

int run_file(Dos& dos, Shell& sh, const std::string& dos_path, std::vector<std::string> args);
// Declared ahead because the calls form a cycle: execute calls do_if and run_program, do_if calls
// execute, and run_program reaches it again through run_file.
int execute(Dos& dos, Shell& sh, Batch* batch, const std::string& line, bool in_place);

// Without an argument the whole environment is listed. Otherwise the first = divides name from
// value, so SET A=B=C stores "B=C" under A, and blanks after the = remain part of the value.
int do_set(Dos& dos, const std::string& rest) {
    std::string r = trim_left(rest);
    if (r.empty()) {
        for (const std::string& e : dos.environment()) say(dos, e + "\r\n");
        return 0;
    }
    size_t eq = r.find('=');
    // Neither a text without = nor one without a name before it can be stored.
    if (eq == std::string::npos || eq == 0) {
        say(dos, kSyntax);
        return 1;
    }
    std::string name = dosname::upper(trim(r.substr(0, eq)));
    std::string value = r.substr(eq + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    dos.setenv(name, value);
    return 0;
}

int do_path(Dos& dos, const std::string& rest) {
    std::string r = trim(rest);
    // PATH=C:\DOS arrives as "=C:\DOS", because split_command cuts at the =; PATH C:\DOS arrives
    // without one. Both forms are equal from here on.
    if (!r.empty() && r[0] == '=') r = trim(r.substr(1));
    if (r.empty()) {
        auto p = dos.getenv("PATH");
        say(dos, p ? "PATH=" + *p + "\r\n" : std::string("Pas de chemin\r\n"));
        return 0;
    }
    // A lone semicolon empties the path. An empty argument cannot do that, since it asks for the
    // current value.
    if (r == ";") {
        dos.setenv("PATH", "");
        return 0;
    }
    dos.setenv("PATH", dosname::upper(r));
    return 0;
}

int do_cd(Dos& dos, const std::string& rest) {
    std::string r = trim(rest);
    // Nothing, or a bare drive such as "D:", asks for a directory to be shown; any other text
    // changes it.
    if (r.empty() || (r.size() == 2 && r[1] == ':')) {
        int d = r.empty() ? dos.current_drive() : dosname::drive_of(r);
        if (!dos.drive_exists(d)) {
            say(dos, kBadDrive);
            return 1;
        }
        say(dos, std::string(1, static_cast<char>('A' + d)) + ":" + dos.current_dir(d) + "\r\n");
        return 0;
    }
    if (dos.chdir(r) != 0) {
        say(dos, kBadDir);
        return 1;
    }
    return 0;
}

// ON, OFF and the empty case are judged on the trimmed text, but the untrimmed rest is what gets
// shown. "ECHO  hi" has two blanks in rest, loses one and prints " hi". In the last branch rest
// cannot be empty, so substr(1) is in range.
int do_echo(Dos& dos, Shell& sh, const std::string& rest) {
    std::string r = trim(rest);
    std::string u = dosname::upper(r);
    if (u == "OFF") {
        sh.echo = false;
    } else if (u == "ON") {
        sh.echo = true;
    } else if (r.empty()) {
        say(dos, sh.echo ? "ECHO est actif\r\n" : "ECHO est inactif\r\n");
    } else {
        // "ECHO." and "ECHO text": the separator itself is not shown.
        say(dos, rest.substr(1) + "\r\n");
    }
    return 0;
}

int do_goto(Dos& dos, Batch* batch, const std::string& rest) {
    // A line from run_line has nowhere to jump to; GOTO then succeeds without effect.
    if (!batch) return 0;
    std::string label = dosname::upper(trim(rest));
    if (!label.empty() && label[0] == ':') label.erase(0, 1);
    // Both the wanted label and the ones in the file count up to their first blank, in upper case:
    // "GOTO end" finds the line ":End of job" because both become END.
    label = label.substr(0, label.find_first_of(" \t"));
    // The search starts at the top of the file, so jumps backwards work and the first of two equal
    // labels wins.
    for (size_t i = 0; i < batch->lines.size(); ++i) {
        std::string l = trim(batch->lines[i]);
        if (l.size() < 2 || l[0] != ':') continue;
        std::string name = dosname::upper(l.substr(1));
        name = name.substr(0, name.find_first_of(" \t"));
        if (name == label) {
            batch->next = i + 1;
            return 0;
        }
    }
    say(dos, "Étiquette introuvable\r\n"_cp);
    batch->done = true;
    return 1;
}

// Consumes the condition word by word from r; what is left of r is the command, which goes back to
// execute, so one IF may follow another on the same line.
int do_if(Dos& dos, Shell& sh, Batch* batch, const std::string& rest, bool in_place) {
    std::string r = trim_left(rest);
    bool negate = false;
    // Takes the next word off the front of r and leaves r at the following one; it gives an empty
    // string when r is used up.
    auto word = [&]() {
        size_t e = r.find_first_of(" \t");
        std::string w = r.substr(0, e);
        r = e == std::string::npos ? std::string() : trim_left(r.substr(e));
        return w;
    };
    std::string w = word();
    if (dosname::upper(w) == "NOT") {
        negate = true;
        w = word();
    }
    bool cond = false;
    std::string uw = dosname::upper(w);
    if (uw == "EXIST") {
        std::string pattern = word();
        std::vector<DosFindEntry> found;
        // A wildcard pattern is allowed: one match is enough, and a listing that fails counts as
        // no match.
        cond = !pattern.empty() && dos.list(pattern, 0, found) && !found.empty();
    } else if (uw == "ERRORLEVEL") {
        std::string n = word();
        if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) {
            say(dos, kSyntax);
            return 1;
        }
        // True for the given number and everything above: after a status of 3, ERRORLEVEL 2 holds
        // and ERRORLEVEL 4 does not. Cutting to four digits keeps std::stoi within range.
        cond = sh.errorlevel >= std::stoi(n.substr(0, 4));
    } else {
        // The operator may touch its operands or stand apart. "a==b" and "a== b" are found inside
        // the first word, "a ==b" and "a == b" at the start of r. The comparison is
        // case-sensitive.
        size_t eq = w.find("==");
        std::string a, b;
        if (eq != std::string::npos) {
            a = w.substr(0, eq);
            b = w.substr(eq + 2);
            if (b.empty()) b = word();
        } else if (r.compare(0, 2, "==") == 0) {
            a = w;
            r = trim_left(r.substr(2));
            b = word();
        } else {
            say(dos, kSyntax);
            return 1;
        }
        cond = a == b;
    }
    // The command is required even when the condition is false, so a line without one is a syntax
    // error either way.
    if (r.empty()) {
        say(dos, kSyntax);
        return 1;
    }
    // Comparing the two flags applies NOT. A command that is skipped leaves the errorlevel as it
    // was.
    if (cond != negate) return execute(dos, sh, batch, r, in_place);
    return sh.errorlevel;
}

// Finds the file for a name and either interprets it as a batch file or starts it as a program.
// in_place matters for programs alone; a batch file is interpreted in this process regardless.
int run_program(Dos& dos, Shell& sh, Batch* batch, const std::string& name,
                const std::vector<std::string>& args, bool call, bool in_place) {
    Dos::Program p;
    if (!dos.find_program(name, true, p)) {
        say(dos, kBadCommand);
        return 1;
    }
    if (p.kind == Dos::ProgramKind::batch) {
        // The name as typed goes first, so that expand finds it as %0.
        std::vector<std::string> bargs{name};
        bargs.insert(bargs.end(), args.begin(), args.end());
        // Without CALL, control goes to the other batch file for good.
        if (batch && !call) batch->done = true;
        return run_file(dos, sh, p.dos, std::move(bargs));
    }
    int status = in_place ? dos.exec(p.dos, args, false) : dos.spawn(p.dos, args, false);
    // A negative value means that the program did not start; it must not end up in errorlevel.
    if (status < 0) {
        say(dos, program_error(dos, name));
        return 1;
    }
    // Only programs set ERRORLEVEL; the internal commands leave it alone.
    sh.errorlevel = status;
    return status;
}

// Dispatches one line that is already expanded. The order of the tests counts: drive change, REM
// and ECHO, redirection, built-ins, refused commands, and at last programs. Handlers that care
// about blanks get rest, the others get words.
int execute(Dos& dos, Shell& sh, Batch* batch, const std::string& raw_line, bool in_place) {
    std::string line = trim(raw_line);
    if (line.empty()) return sh.errorlevel;
    if (line.size() == 2 && line[1] == ':') {
        int d = dosname::drive_of(line);
        if (!dos.drive_exists(d)) {
            say(dos, kBadDrive);
            return 1;
        }
        dos.set_drive(d);
        return 0;
    }
    std::string cmd, rest, first;
    split_command(line, cmd, rest, first);
    // REM and ECHO are handled before the test for redirection, so their text may contain <, > and
    // |.
    if (cmd == "REM") return sh.errorlevel;
    if (cmd == "ECHO") return do_echo(dos, sh, rest);
    if (line.find_first_of("<>|") != std::string::npos) {
        say_unsupported(dos, line);
        return 1;
    }
    std::vector<std::string> words = split_words(rest);
    if (cmd == "DEL" || cmd == "ERASE") return del(dos, words);
    if (cmd == "COPY") return copy(dos, words);
    if (cmd == "SET") return do_set(dos, rest);
    if (cmd == "PATH") return do_path(dos, rest);
    if (cmd == "CD" || cmd == "CHDIR") return do_cd(dos, rest);
    if (cmd == "MD" || cmd == "MKDIR" || cmd == "RD" || cmd == "RMDIR") {
        if (words.empty()) {
            say(dos, kMissingParam);
            return 1;
        }
        bool make = cmd == "MD" || cmd == "MKDIR";
        // Just the first word is used; further names on the line are ignored.
        if ((make ? dos.mkdir(words[0]) : dos.rmdir(words[0])) != 0) {
            say(dos, make ? "Impossible de créer le répertoire\r\n"_cp
                          : "Chemin incorrect, ou répertoire non vide\r\n"_cp);
            return 1;
        }
        return 0;
    }
    if (cmd == "GOTO") return do_goto(dos, batch, rest);
    if (cmd == "IF") return do_if(dos, sh, batch, rest, in_place);
    if (cmd == "SHIFT") {
        // Once the arguments are used up, further SHIFTs change nothing, and every %n expands to
        // nothing.
        if (batch && !batch->args.empty()) batch->args.erase(batch->args.begin());
        return sh.errorlevel;
    }
    if (cmd == "EXIT") {
        // Ends the innermost batch file, not its callers. Outside a batch file EXIT merely returns
        // the errorlevel.
        if (batch) batch->done = true;
        return sh.errorlevel;
    }
    if (cmd == "PAUSE") {
        say(dos, kPause);
        dos.wait_key();
        return sh.errorlevel;
    }
    if (cmd == "CLS") return sh.errorlevel;  // the screen belongs to the programs
    if (cmd == "CALL") {
        if (words.empty()) return sh.errorlevel;
        std::string name = words[0];
        words.erase(words.begin());
        // in_place is false here because a calling batch file still has lines to run after the
        // program.
        return run_program(dos, sh, batch, name, words, true, false);
    }
    if (is_unsupported(cmd)) {
        say_unsupported(dos, line);
        return 1;
    }
    // Passes the word as typed, not its upper-case form in cmd, so that messages and %0 show what
    // the user wrote.
    return run_program(dos, sh, batch, first, words, false, in_place);
}

// Loads the whole file and returns false just when it cannot be opened. A final line without a
// line end is kept, and a line end at the very end adds no empty line: "A\r\nB" and "A\r\nB\r\n"
// both give two lines.
bool read_lines(Dos& dos, const std::string& path, std::vector<std::string>& lines) {
    int h = dos.open(path, dosmode::kRead | dosmode::kBinary);
    if (h < 0) return false;
    std::string text;
    char buf[4096];
    for (;;) {
        int32_t n = dos.read(h, buf, sizeof buf);
        // A read error ends the loop like the end of the file does, and the text read so far is
        // used.
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    dos.close(h);
    // Ctrl-Z marks the end of a DOS text file; whatever follows it is not part of the commands.
    if (size_t z = text.find('\x1A'); z != std::string::npos) text.resize(z);
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string l =
            text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(std::move(l));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return true;
}

int run_file(Dos& dos, Shell& sh, const std::string& dos_path, std::vector<std::string> args) {
    if (sh.nesting >= kMaxNesting) {
        say(dos, kNoMemory);
        return 1;
    }
    Batch b;
    b.path = dos_path;
    b.args = std::move(args);
    if (!read_lines(dos, dos_path, b.lines)) {
        say(dos, "Fichier de commandes introuvable\r\n");
        return 1;
    }
    ++sh.nesting;
    while (!b.done && b.next < b.lines.size()) {
        // next moves on before the line runs, so a GOTO in that line can replace it without being
        // overwritten.
        std::string line = trim_left(b.lines[b.next++]);
        if (line.empty() || line[0] == ':') continue;
        bool quiet = line[0] == '@';
        if (quiet) line = trim_left(line.substr(1));
        // Expansion waits until the line's turn comes, so it sees the SET and SHIFT of earlier
        // lines, also when a loop returns to it.
        std::string expanded = expand(dos, line, &b.args);
        if (sh.echo && !quiet) say(dos, "\r\n" + dos.getcwd() + ">" + expanded + "\r\n");
        // The status of a single line is dropped: a failing command does not stop the batch file.
        execute(dos, sh, &b, expanded, false);
    }
    --sh.nesting;
    return sh.errorlevel;
}

// At most one flag is set. With all three false the copy failed for some other reason, and copy
// prints its general message.
struct Copied {
    bool ok = false;
    bool self = false;
    bool read_only = false;
};

Copied copy_host_file(const DosResolved& from, const DosResolved& to) {
    Copied res;
    struct stat src_st {};
    int in = ::open(from.host.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0 || ::fstat(in, &src_st) != 0) {
        if (in >= 0) ::close(in);
        return res;
    }
    struct stat dst_st {};
    // Device and inode together identify a file, so two names linked to the same file are also
    // recognised as one.
    if (to.exists && ::stat(to.host.c_str(), &dst_st) == 0 && dst_st.st_dev == src_st.st_dev &&
        dst_st.st_ino == src_st.st_ino) {
        ::close(in);
        res.self = true;
        return res;
    }
    // The rename below would replace a read-only file that no open may change.
    if (to.exists && ::stat(to.host.c_str(), &dst_st) == 0 && (dst_st.st_mode & S_IWUSR) == 0) {
        ::close(in);
        res.read_only = true;
        return res;
    }
    // The copy is built beside the destination and renamed over it, so a copy that fails
    // half-way (disk full, read error) leaves the old file as it was.
    std::string tmp = to.host;
    size_t slash = tmp.rfind('/');
    // Just the last component is replaced: /c/dos/A.TXT leads to /c/dos/.copy-XXXXXX. Staying in
    // the same directory keeps both names on one file system, which rename needs.
    tmp.replace(slash == std::string::npos ? 0 : slash + 1, std::string::npos, ".copy-XXXXXX");
    int out = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return res;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            ok = false;
            break;
        }
        // write may take less than it was offered; the loop continues from the first byte not yet
        // written.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    // Copied programs stay programs, and keep their date as DOS COPY does.
    if (::fchmod(out, src_st.st_mode & 07777) != 0) ok = false;
    struct timespec times[2] = {src_st.st_atim, src_st.st_mtim};
    ::futimens(out, times);
    // The result of close counts, since some file systems report a failed write no earlier than
    // that.
    if (::close(out) != 0) ok = false;
    ::close(in);
    if (ok && ::rename(tmp.c_str(), to.host.c_str()) != 0) ok = false;
    // Until the rename succeeds the temporary file belongs to this function, and each failure
    // after its creation ends here.
    if (!ok) ::unlink(tmp.c_str());
    res.ok = ok;
    return res;
}

}  // namespace

std::vector<std::string> split_words(std::string_view line) {
    return dosname::split_on(
        line, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// Works in one pass from left to right; text that was substituted is not scanned again, so a %
// inside a value stays as it is.
std::string expand(const Dos& dos, std::string_view line, const std::vector<std::string>* args) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        // One digit is taken: %10 is %1 followed by a 0. A number without an argument gives
        // nothing. When args is null, the digit is read as the start of a variable name instead.
        if (args && i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9') {
            size_t k = static_cast<size_t>(line[i + 1] - '0');
            if (k < args->size()) out += (*args)[k];
            ++i;
            continue;
        }
        size_t close = line.find('%', i + 1);
        if (close == std::string_view::npos) continue;  // a lone % is dropped
        std::string name = dosname::upper(line.substr(i + 1, close - i - 1));
        if (auto v = dos.getenv(name)) out += *v;
        // Leaves i on the closing %, which the loop's increment then passes. In "%D%\X" close is
        // 2, and copying resumes at the backslash.
        i = close;
    }
    return out;
}

// The null batch makes GOTO and SHIFT harmless. The line is run as given, without substitution of
// % sequences.
int run_line(Dos& dos, std::string_view line, bool in_place) {
    Shell sh;
    return execute(dos, sh, nullptr, std::string(line), in_place);
}

int run_batch(Dos& dos, const std::string& dos_path, const std::vector<std::string>& args) {
    Shell sh;
    return run_file(dos, sh, dos_path, args);
}

// Words that begin with / are skipped as switches. A pattern without a match or a file that cannot
// be deleted sets the status to 1, and the rest is still processed.
int del(Dos& dos, const std::vector<std::string>& args) {
    std::vector<std::string> targets;
    for (const auto& a : args) {
        if (a[0] != '/') targets.push_back(a);
    }
    if (targets.empty()) {
        say(dos, kMissingParam);
        return 1;
    }
    int status = 0;
    for (std::string pattern : targets) {
        DosResolved r;
        // The name of a directory stands for all the files in it: TEMP becomes TEMP\*.*.
        if (!dosname::has_wildcard(pattern) && dos.resolve(pattern, r) && r.exists && r.is_dir)
            pattern += "\\*.*";
        std::vector<DosFindEntry> found;
        std::string dir;
        if (!dos.list(pattern, 0, found, &dir) || found.empty()) {
            say(dos, kNoFile);
            status = 1;
            continue;
        }
        for (const DosFindEntry& e : found) {
            if ((e.attrib & dosattr::kReadOnly) || dos.unlink(dir + e.name) != 0) {
                say(dos, "Accès refusé - "_cp + e.name + "\r\n");
                status = 1;
            }
        }
    }
    return status;
}

int copy(Dos& dos, const std::vector<std::string>& args) {
    std::vector<std::string> names;
    for (const auto& a : args) {
        if (a[0] != '/') names.push_back(a);
    }
    if (names.empty()) {
        say(dos, kMissingParam);
        return 1;
    }
    // More than two names, or a + in the source, would call for joining files, which is refused
    // before anything is touched.
    if (names.size() > 2 || names[0].find('+') != std::string::npos) {
        say_unsupported(dos, "COPY " + names[0] + (names.size() > 1 ? " " + names[1] : ""));
        return 1;
    }
    std::string src = names[0];
    std::string dst = names.size() > 1 ? names[1] : std::string(".");
    DosResolved r;
    // wild also decides whether each source name is printed; a plain single-file copy shows just
    // the count.
    bool wild = dosname::has_wildcard(dosname::base_name(src));
    if (!wild && dos.resolve(src, r) && r.exists && r.is_dir) {
        src += "\\*.*";
        wild = true;
    }
    std::vector<DosFindEntry> found;
    std::string src_dir;
    if (!dos.list(src, 0, found, &src_dir) || found.empty()) {
        say(dos, "Fichier introuvable - "_cp + names[0] + "\r\n");
        say(dos, format_count(0));
        return 1;
    }
    // Where the copies go: into a directory, by a wildcard name, or to one file.
    std::string dst_dir, templ, dst_file;
    DosResolved d;
    std::string_view dst_base = dosname::base_name(dst);
    // With a template the target name is built per file: for B:*.BAK, dst_dir is "B:" and templ is
    // "*.BAK", applied to each source name.
    if (dosname::has_wildcard(dst_base)) {
        dst_dir = std::string(dosname::dir_part(dst));
        templ = std::string(dst_base);
        if (!dst_dir.empty() && !dos.resolve(dst_dir + ".", d)) {
            say(dos, "Chemin introuvable\r\n");
            return 1;
        }
    } else if (dos.resolve(dst, d) && d.exists && d.is_dir) {
        dst_dir = d.dos.back() == '\\' ? d.dos : d.dos + "\\";
    } else if (dos.resolve(dst, d)) {
        // Several sources with one target file would have to be joined, so this is refused too.
        if (found.size() > 1) {
            say_unsupported(dos, "COPY " + names[0] + " " + dst);
            return 1;
        }
        dst_file = d.dos;
    } else {
        say(dos, "Chemin introuvable\r\n");
        return 1;
    }
    int count = 0;
    int status = 0;
    for (const DosFindEntry& e : found) {
        std::string from_path = src_dir + e.name;
        std::string to_path = !dst_file.empty() ? dst_file
                              : !templ.empty()  ? dst_dir + dosname::apply_template(templ, e.name)
                                                : dst_dir + e.name;
        if (wild) say(dos, from_path + "\r\n");
        DosResolved from, to;
        // Both names are resolved afresh for each file. A target that turns out to be a directory
        // fails for that file alone.
        if (!dos.resolve(from_path, from) || !dos.resolve(to_path, to) || to.is_dir) {
            say(dos, "Impossible de copier "_cp + from_path + "\r\n");
            status = 1;
            continue;
        }
        Copied c = copy_host_file(from, to);
        if (c.self) {
            say(dos, kSelfCopy);
            status = 1;
        } else if (c.read_only) {
            say(dos, "Accès refusé - "_cp + to_path + "\r\n");
            status = 1;
        } else if (!c.ok) {
            say(dos, "Impossible de copier "_cp + from_path + "\r\n");
            status = 1;
        } else {
            ++count;
        }
    }
    say(dos, format_count(count));
    return status;
}

// Runs no program and prints nothing for the lines it skips. Lines are applied in order and
// expanded as they come, so SET A=%B% sees a B that was set further up.
void apply_autoexec(Dos& dos, std::string_view text) {
    size_t start = 0;
    if (size_t z = text.find('\x1A'); z != std::string_view::npos) text = text.substr(0, z);
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string line =
            trim(text.substr(start, nl == std::string_view::npos ? text.npos : nl - start));
        start = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line[0] == '@') line = trim_left(line.substr(1));
        std::string cmd, rest, first;
        split_command(line, cmd, rest, first);
        if (cmd == "PATH") {
            std::string r = trim(rest);
            if (!r.empty() && r[0] == '=') r = trim(r.substr(1));
            // A bare PATH would print the current path, so it is left out here; the test below
            // keeps a SET that would list or complain from reaching do_set.
            if (!r.empty()) do_path(dos, expand(dos, r, nullptr));
        } else if (cmd == "SET") {
            std::string r = trim_left(rest);
            if (r.find('=') != std::string::npos && r[0] != '=')
                do_set(dos, expand(dos, r, nullptr));
        }
    }
}

}  // namespace pc::dosshell
