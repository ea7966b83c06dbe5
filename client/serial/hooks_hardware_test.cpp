#include "client/serial/hardware_test.h"

// The report arrives with the port and modem auto-detection.
void hardware_test() {}
