// Normalises a DOS path typed by the player.
#pragma once

// In place: upper case; after the last colon, slashes become backslashes,
// runs of backslashes one, "." components go and ".." takes away the
// component before it; trailing backslashes become one. Returns path.
char* fln_fix(char* path);
// Slashes become backslashes, in place. Returns path.
char* unix2dos(char* path);
