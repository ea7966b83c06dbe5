// A program that has hooked vectors with its own code stays resident for the
// programs it starts, as it would on DOS: the child maps the parent's memory,
// finds the parent's vectors in place and reaches the parent's code through a
// channel; the parent's interrupts (its serial port) run at the child's safe
// points. One side runs at a time, so the memory is never touched by both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/cpu.h"

namespace pc {

class Machine;

namespace resident {

// Parent side: what a spawn hands down when the program is resident.
struct Offer {
    int parent_fd = -1;  // the parent's end of the channel
    int child_fd = -1;
    int memory_fd = -1;
    uint16_t heap_floor = 0;   // the child's arena begins here
    uint16_t handler_seg = 0;  // the child's handlers get their addresses here
};

// False (and nothing to clean up) when the program has no vector on its own code.
bool offer(Machine& m, Offer& out);
void add_environment(const Offer& o, std::vector<std::string>& env);
// In the forked child, before exec: the two descriptors survive the exec.
void keep_in_child(const Offer& o);
// In the parent once the child runs: its end of the channel is closed.
void child_started(Offer& o);
// Serves the child's calls and safe points until it closes the channel.
void serve(Machine& m, Offer& o);
void withdraw(Offer& o);

// A program started in place of a child of a resident stays that child.
void add_inherited_environment(std::vector<std::string>& env);

// Child side, read from the environment at boot. -1 / 0 when there is no parent.
int inherited_memory_fd();
uint16_t inherited_heap_floor();
uint16_t inherited_handler_segment();

class Link {
  public:
    explicit Link(int fd) : fd_(fd) {}
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    // Runs the parent's code at `at`; false when the parent has none there.
    bool call(FarPtr at, Regs& r, bool& interrupt_flag);
    // The parent's pending interrupts run now.
    void serve();
    // The parent waits up to ns for its devices, then serves them.
    void idle(uint64_t ns);

  private:
    bool exchange(uint32_t kind, FarPtr at, Regs& r, bool& iflag, uint64_t ns);
    int fd_;
    uint64_t sent_looks_ = 0;
};

// The link to the parent when this program was started by a resident one.
std::unique_ptr<Link> connect();

}  // namespace resident
}  // namespace pc
