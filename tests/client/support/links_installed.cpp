// Every test program of the whole client runs with the links that start-up
// sets, before its first test.
#include "client/app/links.h"

namespace {

const bool g_installed = (install_client_links(), true);

}  // namespace
