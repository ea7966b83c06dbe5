// The data files an installed server reads unless its settings name others:
// those installed beside it (share/korvanelle/server), which the operator may
// edit. A server that is not installed has none and uses its built-in data.
#pragma once

#include <string>
#include <string_view>

namespace server {

// The installed file of that name ("pages.txt"), or empty when there is none.
std::string installed_data_file(std::string_view name);

}  // namespace server
