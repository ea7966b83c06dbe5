// Which revision of the serial module a unit of it is compiled as; the build
// defines KORV_SERIAL_REVISION for serial2.cpp and serial2i.cpp only.
#pragma once

#ifndef KORV_SERIAL_REVISION
#error "KORV_SERIAL_REVISION (1 or 2) selects the revision of the serial module"
#endif

namespace serial2 {

inline constexpr int kRevision = KORV_SERIAL_REVISION;
static_assert(kRevision == 1 || kRevision == 2);

}  // namespace serial2
