// The file a writer is given comes from the server's launch order: it may
// only name a file of the game's directory (the current one) or below it.
#pragma once

// True for a relative name without a drive, without a leading "\" or "/" and
// without a ".." part.
bool inside_game_dir(const char* path);
