#include "pc/multiplex.h"

#include "pc/machine.h"

namespace pc {

namespace {
constexpr uint16_t kWindowsEnhancedCheck = 0x1600;
constexpr uint16_t kReleaseTimeSlice = 0x1680;
constexpr uint16_t kWindowsModeCheck = 0x4680;
// Windows 95 in enhanced mode answers its version: AL major 4, AH minor 0.
constexpr uint16_t kWindows95Version = 0x0004;
}  // namespace

Multiplex::Multiplex(Machine& m, Settings::WindowsKind windows) : m_(m), windows_(windows) {}

void Multiplex::service_int2f(Regs& r) {
    if (auto it = answers_.find(r.ax); it != answers_.end()) {
        r.ax = it->second;
        return;
    }
    switch (r.ax) {
        case kWindowsEnhancedCheck:
            if (windows_ == Settings::WindowsKind::enhanced) r.ax = kWindows95Version;
            return;
        case kWindowsModeCheck:
            // Windows 3 in real or standard mode says AX = 0; otherwise nobody answers.
            if (windows_ == Settings::WindowsKind::standard) r.ax = 0;
            return;
        case kReleaseTimeSlice:
            m_.idle();
            r.set_al(0x00);
            return;
        default:
            // Nobody installed: AX comes back as it went in (7A00h: no IPX, etc.).
            return;
    }
}

}  // namespace pc
