#include "client/lobby/about.h"

// The about box arrives with the about box and help topics.
void show_about() {}

// The topic path arrives with the about box and help topics.
void show_help_topic(const char*) {}
