// Finding or starting the line box behind a COM port. The machine calls this
// when a program opens a port whose far end is a line box; the line box it
// starts runs detached and outlives the machine.
#pragma once

#include <string>
#include <vector>

namespace linebox {

// line_setting: "modem", "modem:answer=[HOST:]PORT", "direct:HOST:PORT" or
// "direct:listen=[HOST:]PORT". phonebook: the modem's phone book (may be
// empty). port: the COM port's name ("COM1"), so that two ports with the same
// settings get two line boxes. On success uart_addr is the endpoint to give
// LineClient::open ("unix:PATH").
bool linebox_ensure(const std::string& line_setting, const std::string& phonebook,
                    std::string& uart_addr, std::string& error, const std::string& port = "");

// The pieces linebox_ensure works from, for tests and diagnostics.
std::string linebox_dir();
std::string linebox_socket_path(const std::string& line_setting, const std::string& phonebook,
                                const std::string& port);
// The linebox command line for a mode (without the program name), or false
// when line_setting makes no sense.
bool linebox_args(const std::string& line_setting, const std::string& phonebook,
                  const std::string& socket_path, std::vector<std::string>& args,
                  std::string& error);

}  // namespace linebox
