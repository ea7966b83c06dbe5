/*
 * Serves the game's interrupt for Doom's block: net_handler sends the data area as an OPX packet
 * or takes one received frame into it, and ignores other commands. fill_block stores the player
 * number from the command line as CONSOLEPLAYER, and get and send both read it from there to
 * translate station numbers. net_run fills the block before the game can raise the interrupt.
 */
#include "drivers/doomnet/netdoom2.h"

#include "drivers/common/opx.h"

namespace netdoom2 {

namespace {

// Frames of up to 1024 payload bytes are taken in; those above 512 are dropped.
constexpr uint16_t kFrameSize = 1024 + OPX_MIN_LENGTH;
uint8_t opx_frame[kFrameSize];

void fill_block(uint8_t* block, char* argv[]) {
    // The low word goes first, so the two words together form one 32-bit little-endian value:
    // 5678h, then 1234h.
    net_put16(block, IDENT, static_cast<int16_t>(IDENTIFIER & 0xFFFF));
    net_put16(block, IDENT + 2, static_cast<int16_t>(IDENTIFIER >> 16));
    int16_t player = dec_arg(argv[4]);
    int16_t nodes = dec_arg(argv[5]);
    net_put16(block, NUMNODES, nodes);
    net_put16(block, TICDUP, dec_arg(argv[6]));
    net_put16(block, EXTRATICS, dec_arg(argv[7]));
    net_put16(block, DEATHMATCH, 1);
    net_put16(block, SAVEGAME, -1);
    net_put16(block, EPISODE, 1);
    net_put16(block, MAP, 1);
    net_put16(block, SKILL, 2);
    net_put16(block, CONSOLEPLAYER, player);
    net_put16(block, NUMPLAYERS, nodes);
    net_put16(block, ANGLEOFFSET, 0);
    net_put16(block, DRONE, 0);
}

// Station 0 and the console player's station trade numbers both ways.
void get(uint8_t* block) {
    // REMOTE stays -1 when the ring holds no complete frame.
    net_put16(block, REMOTE, -1);
    uint8_t source = 0;
    uint16_t n = 0;
    if (!net_get(opx_frame, kFrameSize, block + DATA, DATA_SIZE, &source, &n)) return;
    // For player 2, a frame from station 0 appears as node 2, and send turns node 2 back into
    // station 0.
    int16_t node = source == 0 ? net_get16(block, CONSOLEPLAYER) : source;
    net_put16(block, REMOTE, node);
    net_put16(block, DATALEN, static_cast<int16_t>(n));
}

void send(uint8_t* block) {
    int16_t player = net_get16(block, CONSOLEPLAYER);
    int16_t node = net_get16(block, REMOTE);
    uint8_t dest = node == player ? 0 : static_cast<uint8_t>(node & 0xFF);
    int16_t n = net_get16(block, DATALEN);
    // A length beyond the data area would send what lies behind the block.
    if (n < 0 || n > static_cast<int16_t>(DATA_SIZE)) return;
    send_OPXpacket(dest, static_cast<uint8_t>(player), block + DATA, static_cast<uint16_t>(n));
}

}  // namespace

void net_handler(dos::Regs&) {
    uint8_t* block = net_block();
    if (block == nullptr) return;
    switch (net_get16(block, COMMAND)) {
        case CMD_SEND:
            send(block);
            break;
        case CMD_GET:
            get(block);
            break;
        default:
            break;
    }
}

// The marker is argv[8] and the game argv[9], hence at least 10 arguments.
const NETDRIVER driver{"2.0i", 10, 8, 9, BLOCK_SIZE, INTNUM, false, false, fill_block, net_handler};

}  // namespace netdoom2
