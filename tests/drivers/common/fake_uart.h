// A register-level 8250 / 16550A on the machine's port bus, with a scripted far
// end: the test pushes received bytes and modem inputs and reads what was sent.
// The transmitter takes a few LSR polls per character, so interrupt batching
// and flow control behave as they do on the chip.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "pc/machine.h"

namespace drvtest {

// Plays a serial chip to the program on the machine: its port accesses arrive in read() and
// write(), which change the registers, the receive queue and the two-stage transmitter, then call
// update_irq() to signal a new cause. Time passes only when LSR is polled or a test calls tick():
// a byte waits in holding_, moves to shifter_ and ends in sent. The far end acts through receive()
// and set_inputs(), which may interrupt within the same call. The machine must outlive this
// object, whose destructor uses its ports.
class FakeUart {
  public:
    enum class Chip { i8250, ns16550a };

    FakeUart(pc::Machine& m, uint16_t base, int irq, Chip chip)
        : m_(m), base_(base), irq_(irq), chip_(chip) {
        attached_ = m_.ports().attach(
            base, 8, [this](uint16_t port) { return read(static_cast<uint16_t>(port - base_)); },
            [this](uint16_t port, uint8_t v) { write(static_cast<uint16_t>(port - base_), v); });
    }
    ~FakeUart() {
        if (attached_) m_.ports().detach(base_);
    }
    // The port handlers hold this object's address, so a copy would get no port traffic yet detach
    // the ports when destroyed.
    FakeUart(const FakeUart&) = delete;
    FakeUart& operator=(const FakeUart&) = delete;

    bool attached() const { return attached_; }

    // The far end.
    void receive(uint8_t b, uint8_t errors = 0) {
        // errors uses the LSR bit positions, since read() ORs it into that register: 04h is
        // parity, 08h framing. The queue has no limit, so an overrun appears only if the test
        // passes 02h.
        rx_.push_back({b, errors});
        update_irq();
    }
    void receive(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) rx_.push_back({b, 0});
        update_irq();
    }
    // CTS 10h, DSR 20h, RI 40h, DCD 80h; the delta bits follow the changes.
    void set_inputs(uint8_t bits) {
        uint8_t changed = static_cast<uint8_t>((inputs_ ^ bits) & 0xF0);
        if (changed & 0x10) delta_ |= 0x01;
        if (changed & 0x20) delta_ |= 0x02;
        // RI counts only when it drops: 40h to 00h sets delta bit 04h, 00h to 40h sets nothing.
        if ((changed & 0x40) && !(bits & 0x40)) delta_ |= 0x04;
        if (changed & 0x80) delta_ |= 0x08;
        inputs_ = bits;
        update_irq();
    }
    // A 16550A reports its character time-out (0Ch) in place of data available.
    void report_timeouts(bool on) { timeout_code_ = on; }
    // One character time: the shifter's byte reaches the line.
    void tick() {
        if (!shifter_) return;
        sent.push_back(*shifter_);
        shifter_ = holding_;
        if (holding_) {
            holding_.reset();
            thre_int_ = true;
        }
        update_irq();
    }

    // What the program did.
    std::vector<uint8_t> sent;
    std::vector<int> bytes_per_thre;  // THR writes after each THRE identification
    int rx_reads = 0;
    int lsr_reads = 0;
    int raises = 0;
    uint8_t ier = 0, lcr = 0, mcr = 0, dll = 0, dlm = 0, fcr = 0;
    bool fifo_on = false;

  private:
    struct Rx {
        uint8_t byte;
        uint8_t errors;
    };
    static constexpr int kPollsPerChar = 3;

    uint8_t identify() const {
        uint8_t fifo = fifo_on ? 0xC0 : 0x00;
        // Causes are tested in the chip's order of priority, and bit 0 clear means one is pending.
        // Nothing is acknowledged here, because update_irq() calls this too; the register accesses
        // clear the causes.
        if ((ier & 0x04) && !rx_.empty() && rx_.front().errors) return fifo | 0x06;
        if ((ier & 0x01) && !rx_.empty()) return fifo | (timeout_code_ ? 0x0C : 0x04);
        if ((ier & 0x02) && thre_int_) return fifo | 0x02;
        if ((ier & 0x08) && delta_) return fifo | 0x00;
        return fifo | 0x01;
    }

    void update_irq() {
        bool level = (mcr & 0x08) && !(identify() & 0x01);
        // Only a rising edge reaches the PIC. With MCR 08h and IER 01h, the first byte received
        // raises once, and a second one before the first is read raises nothing. A handler must
        // serve causes until IIR bit 0 is set, or the level stays high and no later cause
        // interrupts.
        if (level && !level_) {
            m_.pic().raise(irq_);
            ++raises;
        }
        level_ = level;
    }

    uint8_t read(uint16_t reg) {
        uint8_t v = 0xFF;
        switch (reg) {
            case 0:
                if (lcr & 0x80) {
                    v = dll;
                } else {
                    ++rx_reads;
                    v = 0;
                    if (!rx_.empty()) {
                        v = rx_.front().byte;
                        rx_.pop_front();
                    }
                }
                break;
            case 1:
                v = (lcr & 0x80) ? dlm : ier;
                break;
            case 2:
                v = identify();
                // The mask drops the FIFO bits, so C2h matches too. Reading the THRE code
                // acknowledges it and opens a new count: two THR writes before the next IIR read
                // leave a 2 there.
                if ((v & 0x0F) == 0x02) {
                    thre_int_ = false;
                    bytes_per_thre.push_back(0);
                    counting_ = true;
                } else {
                    counting_ = false;
                }
                break;
            case 3:
                v = lcr;
                break;
            case 4:
                v = mcr;
                break;
            case 5: {
                ++lsr_reads;
                // Idle polls count as well, so a byte written after two of them leaves on the
                // next. The tick comes before the status bits are made, so this same read already
                // shows the room it freed.
                if (++polls_ >= kPollsPerChar) {
                    polls_ = 0;
                    tick();
                }
                v = static_cast<uint8_t>(rx_.empty() ? 0 : 0x01);
                if (!rx_.empty()) {
                    v |= rx_.front().errors;
                    rx_.front().errors = 0;
                }
                if (!holding_) v |= 0x20;
                if (!holding_ && !shifter_) v |= 0x40;
                break;
            }
            case 6:
                v = static_cast<uint8_t>(inputs_ | delta_);
                delta_ = 0;
                break;
            default:
                v = 0;
                break;
        }
        update_irq();
        return v;
    }

    void write(uint16_t reg, uint8_t v) {
        switch (reg) {
            case 0:
                if (lcr & 0x80) {
                    dll = v;
                    break;
                }
                if (counting_ && !bytes_per_thre.empty()) ++bytes_per_thre.back();
                thre_int_ = false;
                if (!shifter_) {
                    shifter_ = v;
                    thre_int_ = true;  // the byte moved on at once: THR is empty again
                } else {
                    // There is one holding byte, with the FIFO on too: a write while it is full
                    // replaces it, so the writer has to see LSR 20h first.
                    holding_ = v;
                }
                break;
            case 1:
                if (lcr & 0x80) {
                    dlm = v;
                } else {
                    ier = v & 0x0F;
                    // Enabling the THRE interrupt with the holding register empty makes it pending
                    // at once, which lets a driver start sending by setting this bit.
                    if ((ier & 0x02) && !holding_) thre_int_ = true;
                }
                break;
            case 2:
                fcr = v;
                if (chip_ == Chip::ns16550a) fifo_on = v & 0x01;
                break;
            case 3:
                lcr = v;
                break;
            case 4:
                mcr = v & 0x1F;
                break;
            default:
                break;
        }
        update_irq();
    }

    pc::Machine& m_;
    uint16_t base_;
    int irq_;
    Chip chip_;
    bool attached_ = false;
    std::deque<Rx> rx_;
    std::optional<uint8_t> shifter_, holding_;
    bool thre_int_ = false;
    bool counting_ = false;
    bool level_ = false;
    bool timeout_code_ = false;
    int polls_ = 0;
    uint8_t inputs_ = 0;
    uint8_t delta_ = 0;
};

}  // namespace drvtest
