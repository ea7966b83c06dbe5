// The about box and the help topics of the "Aide" menu.
#pragma once

void show_about();
// A topic file name of the program directory, without its extension.
void show_help_topic(const char* name);
