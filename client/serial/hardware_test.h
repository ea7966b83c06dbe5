// The report of the serial ports, the mouse and the modem found.
#pragma once

void hardware_test();
