// What the two Doom-net drivers share: their arguments, the communication
// block in conventional memory, the choice of its vector, the get, and the
// run from the banner to KORVANE.
#pragma once

#include <cstdint>

#include "pc/api/cpu.h"

// A decimal argument read as a long integer and kept in 16 bits.
int16_t dec_arg(const char* s);

// The first of the vectors 60h..65h that is null or points at an IRET; 66h
// when every one of them is in use.
uint8_t choose_vector();

// Block fields are 16-bit little-endian words at their offsets.
int16_t net_get16(const uint8_t* block, uint16_t off);
void net_put16(uint8_t* block, uint16_t off, int16_t v);

// The get of both drivers: feeds the ring to the frame receiver until one
// frame is whole, right and fits data_max; then its payload is in data, its
// length in *n and its sender in *source, and the result is 1. 0 when the ring
// runs dry first (a half frame stays in the receiver for the next get).
int16_t net_get(uint8_t* frame, uint16_t frame_size, uint8_t* data, uint16_t data_max,
                uint8_t* source, uint16_t* n);

// One driver: its banner, its command line and its block.
struct NETDRIVER {
    const char* version;
    int min_args;           // counting argument 0
    int marker_arg;         // receive marker before the offset, hexadecimal
    int game_arg;           // the game program; its arguments follow
    uint16_t block_size;    // head and data area
    uint16_t vector_field;  // where the interrupt number goes in the block
    bool own_stack;         // netdoom: its handler's stack from the heap
    bool says_errno;        // netdoom: tells why the game did not start
    // Fills the block's fields from the command line (argc >= min_args).
    void (*fill_block)(uint8_t* block, char* argv[]);
    dos::Handler handler;
};

// The running driver's block (host view of conventional memory), null before.
uint8_t* net_block();
// The block the handlers work on; net_run sets it (tests set their own).
void net_use_block(uint8_t* block);
// The whole run; the program's exit status when it does not end in KORVANE.
int net_run(const NETDRIVER& d, int argc, char* argv[]);
