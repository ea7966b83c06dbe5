// The bytes of tests/server/every_byte.bin, built into the test as the
// server's data files are built into it.
#pragma once

#include <string_view>

namespace fixture {

std::string_view every_byte_text();

}  // namespace fixture
