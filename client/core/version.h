#pragma once

// The client's version, as it shows it and as it gives it to the server when it logs in.
inline constexpr const char* KORVANE_VERSION = "1.3";
