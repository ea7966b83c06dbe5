// The service's data files as shipped beside the server (server/catalogue.txt,
// launch.txt, pages.txt), built in byte for byte: what it serves when the
// operator names no file, read by the same parsers as the operator's files.
#pragma once

#include <string_view>

namespace server {

std::string_view builtin_catalogue_text();
std::string_view builtin_launch_text();
std::string_view builtin_pages_text();

}  // namespace server
