// What the three IPX drivers do around the game: take over the serial port,
// install the IPX interface, run the game as a child, put everything back and
// start KORVANE again in the driver's place.
#pragma once

#include <cstdint>

// Provided by the driver's dispatcher (jeuipx or ipxquake).
void set_ipx_station(uint8_t station);

struct IPXSTART {
    // Empties the dispatcher's tables and puts its receiver on the line.
    void (*prepare)();
    // Runs once the interface is installed, before the game (may be null).
    void (*before_game)();
};

// The driver's whole run from its command line: base IRQ rate station marker
// game [arguments...]. Returns only when KORVANE could not be started.
int run_ipx_driver(int argc, char* argv[], const IPXSTART& start);
