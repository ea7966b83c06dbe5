// The file a writer is given comes from the server's launch order: it may
// only name a file of the game's directory (the current one) or below it.
#pragma once

// True when the path, made absolute from the current drive and directory and
// with its "." and ".." parts resolved, stays inside the current directory.
bool inside_game_dir(const char* path);
