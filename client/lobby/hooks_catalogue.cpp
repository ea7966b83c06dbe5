#include "client/lobby/catalogue.h"

// Its body comes with the games panel's actions.
void catalogue_remove(uint8_t) {}
