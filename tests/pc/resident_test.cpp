// A program with vectors on its own code stays reachable by the program it
// starts: shared memory, its vectors, its handlers run on its side, its clock
// count and its heap blocks kept.
#include "pc/resident.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/settings.h"

namespace {

using pc::FarPtr;
using pc::Machine;
using pc::Regs;

constexpr uint32_t kMailbox = 0x600;  // conventional memory both sides see

pc::Settings headless() {
    pc::Settings s;
    s.display = pc::Settings::DisplayKind::headless;
    s.mouse = false;
    return s;
}

// The parent's handler: it writes into memory and answers in registers.
void parent_handler(Regs& r) {
    Machine& m = Machine::current();
    m.memory().write16(kMailbox, static_cast<uint16_t>(r.bx + 1));
    r.ax = static_cast<uint16_t>(0xA000 | m.memory().read8(kMailbox + 2));
    r.cx = m.cpu().interrupts_enabled() ? 1 : 0;
}

TEST(Memory, TwoMappingsOfOneDescriptorAreOneMemory) {
    pc::Memory a;
    ASSERT_GE(a.share_fd(), 0);
    pc::Memory b(::dup(a.share_fd()));
    EXPECT_TRUE(b.inherited());
    a.write8(0x1234, 0x5A);
    EXPECT_EQ(b.read8(0x1234), 0x5A);
    b.write16(0x9FFF0, 0xBEEF);
    EXPECT_EQ(a.read16(0x9FFF0), 0xBEEF);
}

TEST(FarHeap, EndSegmentIsAboveTheLastBlock) {
    pc::Memory mem;
    pc::FarHeap heap(mem, 0x0800, 64 * 1024);
    EXPECT_EQ(heap.end_segment(), 0x0800);
    FarPtr a = heap.alloc(100);
    FarPtr b = heap.alloc(40);
    EXPECT_EQ(heap.end_segment(), b.seg + 3);
    heap.free(b);
    EXPECT_EQ(heap.end_segment(), a.seg + 7);
}

TEST(Resident, OnlyAProgramWithAHookOffers) {
    Machine m(headless());
    pc::resident::Offer o;
    EXPECT_FALSE(pc::resident::offer(m, o)) << "the BIOS's own vectors do not count";
    m.cpu().set_vector(0x7A, m.cpu().code_address(parent_handler));
    ASSERT_TRUE(pc::resident::offer(m, o));
    EXPECT_GE(o.parent_fd, 0);
    EXPECT_GE(o.child_fd, 0);
    EXPECT_NE(o.handler_seg, m.cpu().handler_segment());
    pc::resident::withdraw(o);
}

// Runs in the forked child: a machine of its own on the parent's memory.
int child_side(const pc::resident::Offer& o, uint16_t parent_block_end) {
    int memfd = ::dup(o.memory_fd);
    std::vector<std::string> env;
    pc::resident::Offer mine = o;
    mine.memory_fd = memfd;
    pc::resident::add_environment(mine, env);
    for (std::string& e : env) ::putenv(e.data());
    Machine child(headless());
    int fails = 0;
    if (!child.memory().inherited()) return 10;
    // The parent's vector is in place, and leads to the parent's handler.
    child.memory().write8(kMailbox + 2, 0x42);
    Regs r{};
    r.bx = 0x1233;
    child.cpu().interrupt(0x7A, r);
    if (r.ax != 0xA042) ++fails;
    if (child.memory().read16(kMailbox) != 0x1234) ++fails;
    if (r.cx != 0) ++fails;  // INT cleared the flag, on the parent's side too
    // A far call keeps the flag as it is.
    child.cpu().set_interrupt_flag(true);
    Regs c{};
    c.bx = 0x1233;
    child.cpu().call_far(child.cpu().get_vector(0x7A), c);
    if (c.cx != 1) ++fails;
    // The child's own handlers get other addresses, and its heap begins above the parent's.
    FarPtr own = child.cpu().code_address([](Regs&) {});
    if (own.seg == child.cpu().get_vector(0x7A).seg) ++fails;
    if (child.heap().alloc(16).seg < parent_block_end) ++fails;
    // The clock's count goes on from the parent's.
    if (child.memory().read32(0x46C) < 1000) ++fails;
    // Code nobody has does nothing.
    Regs none{};
    if (child.cpu().call_far(FarPtr{0xC000, 0x1234}, none)) ++fails;
    return fails;
}

TEST(Resident, ChildReachesTheParentsHandlerThroughItsVector) {
    Machine m(headless());
    m.cpu().set_vector(0x7A, m.cpu().code_address(parent_handler));
    m.memory().write32(0x46C, 5000);
    FarPtr block = m.heap().alloc(4096);
    ASSERT_FALSE(block.is_null());
    pc::resident::Offer o;
    ASSERT_TRUE(pc::resident::offer(m, o));
    uint16_t block_end = m.heap().end_segment();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(o.parent_fd);
        int fails = child_side(o, block_end);
        ::_exit(fails);
    }
    ASSERT_GT(pid, 0);
    pc::resident::serve(m, o);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks in the child";
    EXPECT_EQ(m.memory().read16(kMailbox), 0x1234) << "the child's memory is the parent's";
    EXPECT_GE(m.memory().read32(0x46C), 5000u);
}

}  // namespace
