// Console lines of the writers and launchers, as the C runtime's standard
// output writes them: a line feed goes out as carriage return and line feed.
#pragma once

// Texts are CP437 bytes.
void tool_print(const char* s);
void tool_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Throws away the keys typed ahead, asks for a key and waits for it: how a
// tool makes sure the player has read its message.
void press_a_key();
// The banner: product, the word driver and the version, a credit line, a blank line.
void sign_up(const char* version);
// A driver given an IRQ line it cannot hook says so, once, and waits for a
// key: the game then runs without the network.
void say_no_network(unsigned irq);
