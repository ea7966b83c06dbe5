/*
 * Prints a DOS tool's messages on standard output and waits for keys. Both print functions end in
 * write_out(), so texts carry a bare newline and leave as CR LF.
 */
#include "lib/console/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pc/api/conio.h"
#include "pc/api/dos.h"
#include "pc/cp437.h"

namespace {

constexpr int kStdout = 1;

// "a\nb" goes out as "a", CR LF, "b"; empty runs between newlines are skipped.
void write_out(const char* s, size_t n) {
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] != '\n') continue;
        if (i > start) dos::write(kStdout, s + start, static_cast<unsigned>(i - start));
        dos::write(kStdout, "\r\n", 2);
        start = i + 1;
    }
    if (n > start) dos::write(kStdout, s + start, static_cast<unsigned>(n - start));
}

}  // namespace

void tool_print(const char* s) {
    write_out(s, std::strlen(s));
}

void tool_printf(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    // n is the full length without the terminator, even when cut: 255 fits, 256 takes the heap.
    if (static_cast<size_t>(n) < sizeof small) {
        write_out(small, static_cast<size_t>(n));
    } else {
        // Names taken from batch files and command lines may be long.
        char* big = new char[static_cast<size_t>(n) + 1];
        std::vsnprintf(big, static_cast<size_t>(n) + 1, format, again);
        write_out(big, static_cast<size_t>(n));
        delete[] big;
    }
    va_end(again);
}

void press_a_key() {
    // Drops keys typed earlier, which would answer the prompt unseen. A 0 announces an extended
    // key, whose second code must be read too.
    while (conio::kbhit()) {
        if (conio::getch() == 0) conio::getch();
    }
    tool_print("Tapez une touche pour continuer\n");
    if (conio::getch() == 0) conio::getch();
}

void sign_up(const char* version) {
    tool_printf("Korvanelle driver %s\n", version);
    tool_print("(c) Korvanelle, le service de jeux en réseau\n\n"_cp);
}

void say_no_network(unsigned irq) {
    tool_printf("IRQ %u non servie par le pilote : le jeu démarre sans réseau\n"_cp, irq);
    press_a_key();
}
