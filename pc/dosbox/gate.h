// What the emulator's gate (korvpc_dosbox_gate) and the machine say to each
// other. The gate runs where the emulator runs (inside its confinement, or
// beside the machine when it is off): it makes the IPX tunnel's socket there,
// starts the emulator, and when the emulator ends hands back the status file,
// which the machine cannot see. Each message is one packet of a SOCK_SEQPACKET
// pair; the gate is untrusted like everything there, so the machine reads
// these with care.
#pragma once

#include <cstdint>

namespace pc::dosbox_gate {

// korvpc_dosbox_gate CHANNEL_FD TUNNEL_PORT STATUS_FILE COMMAND [ARG...]
inline constexpr const char* kName = "korvpc_dosbox_gate";

// The emulator started; the tunnel's socket rides along when one was asked for.
inline constexpr char kReady = 'R';
// The emulator could not be started: errno follows in decimal.
inline constexpr char kNoEmulator = 'X';
// The tunnel's socket could not be had: errno follows.
inline constexpr char kNoTunnel = 'T';
// The emulator ended: the status file's bytes follow (kNoStatus: there was none).
inline constexpr char kStatus = 'S';
inline constexpr char kNoStatus = 'N';

// A status file holds a few bytes ("255\r\n", "E8\r\n"): more is not one.
inline constexpr int kMaxStatus = 16;

// Where the confined emulator finds the tunnel: its network is its own, so
// any port will do (one above those that need a privilege).
inline constexpr uint16_t kConfinedTunnelPort = 21300;

// How long the emulator may stay up once the status is written (its shell
// only has "exit" left to read).
inline constexpr int kAfterStatusMs = 5000;

}  // namespace pc::dosbox_gate
