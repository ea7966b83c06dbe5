// What a writer tells the player when it leaves the game's file as it was,
// followed by the request for a key, so that the message is read before the
// launch goes on.
#pragma once

enum class FileTrouble {
    missing,       // the file (or its directory) does not exist
    locked,        // read-only, or DOS refuses to write to it
    damaged,       // too short to hold the settings at their places
    unwritten,     // the new contents could not be written or put in place
    cut_short,     // a write in place failed half-way
    inaccessible,  // any other DOS error (error number given)
    outside        // not a file of the game's directory
};

void report_trouble(const char* path, FileTrouble why, int dos_error);
// The command line lacks some of the writer's arguments: nothing is written.
void report_short_command_line();
// The trouble a failed open gives, from its DOS error.
FileTrouble trouble_of_open(int dos_error);
