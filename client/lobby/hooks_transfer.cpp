#include "client/lobby/transfer.h"

// Their bodies come with the file transfers.
void run_file_reception(int16_t) {}
void run_file_sending(const char*, const char*) {}
