/*
 * Serves the game's interrupt for the block with the 2048-byte data area: net_handler reads the
 * command word and either takes one received frame into the block or sends the block's data as an
 * OPX packet. The block counts stations from 1 and the frames from 0, so get adds one and CMD_SEND
 * subtracts one. net_run calls fill_block before the game starts.
 */
#include "drivers/doomnet/netdoom.h"

#include "drivers/common/opx.h"

namespace netdoom {

namespace {

constexpr uint16_t kFrameSize = DATA_SIZE + OPX_MIN_LENGTH;
uint8_t opx_frame[kFrameSize];

// Fixed stations of commands 3, 4 and 5.
constexpr int16_t kStation3 = 12;
constexpr int16_t kStation5 = 13;

void fill_block(uint8_t* block, char* argv[]) {
    net_put16(block, OWN, static_cast<int16_t>(dec_arg(argv[4]) + 1));
    net_put16(block, COUNT, dec_arg(argv[5]));
    net_put16(block, KIND, NET_KIND);
}

void get(uint8_t* block) {
    // REMOTE keeps -1 when no whole frame is waiting, which tells the game that the get was empty.
    net_put16(block, REMOTE, -1);
    uint8_t source = 0;
    uint16_t n = 0;
    if (!net_get(opx_frame, kFrameSize, block + DATA, DATA_SIZE, &source, &n)) return;
    net_put16(block, REMOTE, static_cast<int16_t>(source + 1));
    net_put16(block, DATALEN, static_cast<int16_t>(n));
}

void send(uint8_t* block, int16_t command) {
    int16_t own = net_get16(block, OWN);
    int16_t remote = net_get16(block, REMOTE);
    switch (command) {
        case CMD_SEND:
            // REMOTE 3 goes to station 2; REMOTE 0 selects the sender's own station number.
            remote = static_cast<int16_t>(remote != 0 ? remote - 1 : own - 1);
            break;
        case 3:
            remote = kStation3;
            break;
        case 4:
            remote = OPX_BROADCAST;
            break;
        case 5:
            remote = kStation5;
            break;
        default:
            break;
    }
    // The converted number replaces the game's value, even when the length is then refused.
    net_put16(block, REMOTE, remote);
    int16_t n = net_get16(block, DATALEN);
    // A length beyond the data area would send what lies behind the block.
    if (n < 0 || n > static_cast<int16_t>(DATA_SIZE)) return;
    send_OPXpacket(static_cast<uint8_t>(remote & 0xFF), static_cast<uint8_t>(own - 1), block + DATA,
                   static_cast<uint16_t>(n));
}

}  // namespace

void net_handler(dos::Regs&) {
    uint8_t* block = net_block();
    if (block == nullptr) return;
    int16_t command = net_get16(block, COMMAND);
    if (command == CMD_GET)
        get(block);
    else
        send(block, command);
}

const NETDRIVER driver{"2.03D", 8, 6, 7, BLOCK_SIZE, INTNUM, true, true, fill_block, net_handler};

}  // namespace netdoom
