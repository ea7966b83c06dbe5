// Creates a directory and whichever of its parents are missing.
#pragma once

// 0 when the directory exists afterwards; -1 when a part of the path cannot
// be created.
int mkdirs(const char* path);
