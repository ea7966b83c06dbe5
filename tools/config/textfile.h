// Rewriting a game's text file line by line: the new text goes to a
// temporary file of the current directory, which takes the file's name only
// once it is complete. Line endings are kept as they are.
#pragma once

#include <initializer_list>

#include "pc/api/dos.h"

// True when the file carries the read-only attribute: DOS refuses to change
// it, whoever runs the program.
bool read_only_file(const char* path);

struct Rewrite {
    const char* path = nullptr;
    dos::File* in = nullptr;  // null when the file did not exist
    dos::File* out = nullptr;
    char temp[16] = {};
    bool write_failed = false;
};

// Opens the file for reading and the temporary for writing. A file outside
// the game's directory is refused, and so is a missing file
// unless may_be_missing. 1 when ready; 0 when refused, after the
// player's message.
int rewrite_open(Rewrite* rw, const char* path, bool may_be_missing);
// A piece of a line: up to and including its '\n', at most max bytes.
// Returns its length; 0 at the end of the file (or without a file).
int read_piece(Rewrite* rw, char* buf, int max);
void put_piece(Rewrite* rw, const char* piece, int n);
// The texts one after the other.
void put_texts(Rewrite* rw, std::initializer_list<const char*> texts);
// Closes both files and puts the new text in the file's place. The old file
// is kept whole when anything failed. 1 when done; 0 after the message.
int rewrite_finish(Rewrite* rw);

// What a settings writer does with one piece of the old file, knowing whether
// its settings are written yet.
enum class PieceFate { keep, drop, settings };
using PieceFateFn = PieceFate (*)(const char* piece, int n, bool written);
using PutSettingsFn = void (*)(Rewrite* rw, char* argv[]);

// Rewrites path piece by piece (pieces of at most max bytes): each piece is
// kept, dropped, or replaced by the settings that put writes from argv; when
// no piece took them they go at the end, behind an empty line. The program's
// exit code: 0 when done, 1 after the player's message.
int rewrite_settings(const char* path, int max, PieceFateFn fate, PutSettingsFn put, char* argv[]);

bool begins_with(const char* piece, int n, const char* key);
bool is_exactly(const char* piece, int n, const char* text);
