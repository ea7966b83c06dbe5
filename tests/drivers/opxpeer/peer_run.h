// The test station's program: arguments, login, finding the other station,
// the exchange and its summary. Returns the exit status.
#pragma once

int opxpeer_main(int argc, char* argv[]);
