#include "client/serial/autodetect.h"

// The probes arrive with the auto-detection; until then no modem is found.
int16_t autodetect_modem(PortSettings*) {
    return 0;
}
