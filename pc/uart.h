// The 8250-family UART (8250, 16450, 16550A) as a program sees it through its
// eight I/O ports, with its far end behind a SerialLine. The interrupt output
// reaches the 8259 only while OUT2 is set, as on a PC's serial card.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "pc/clock.h"
#include "pc/pic.h"
#include "pc/ports.h"
#include "pc/serial_line.h"

namespace pc {

class Machine;

enum class UartType { i8250, ns16450, ns16550a };

struct UartConfig {
    uint16_t base = 0x3F8;
    int irq = 4;
    UartType type = UartType::ns16550a;
    // Bytes take the time of their frame at the programmed speed; otherwise
    // they move as fast as the program takes them.
    bool paced = false;
};

class Uart final : public PortDevice {
  public:
    Uart(const UartConfig& config, std::unique_ptr<SerialLine> line, Pic& pic, const Clock& clock);
    Uart(const Uart&) = delete;
    Uart& operator=(const Uart&) = delete;

    bool attach(PortBus& bus);
    void detach(PortBus& bus);
    // The process is about to be replaced: what the chip holds and what the
    // line has not written yet go out now, as the chip would finish sending.
    void hand_over();

    // Register access, offset 0..7 from the base.
    uint8_t read(uint16_t offset) { return port_read(offset); }
    void write(uint16_t offset, uint8_t value) { port_write(offset, value); }
    uint8_t port_read(uint16_t offset) override;
    void port_write(uint16_t offset, uint8_t value) override;

    // At a safe point: the line's news comes in, paced bytes move on, the
    // interrupt line follows. looks: how many times the program has come to a
    // safe point since the last poll.
    void poll(uint32_t looks = 1);
    // Before the machine sleeps: queued output goes out now. Returns the
    // nanoseconds until the next paced event, or kNoEvent.
    uint64_t before_wait();
    // An interrupt handler has returned: an unpaced FIFO it filled is whole.
    void interrupt_returned();
    // The process gives the processor away (a resident driver answers its
    // child): what the line holds for the far end goes now.
    void hand_off();
    static constexpr uint64_t kNoEvent = ~uint64_t{0};
    // The most an unpaced receiver can be ahead of the program's looks: the
    // looks between two polls of a busy machine and a FIFO's worth more.
    static constexpr uint16_t kMaxCredit = 80;

    const UartConfig& config() const { return config_; }
    void set_paced(bool paced);
    SerialLine& line() { return *line_; }
    // For tests: puts another far end behind the port.
    void set_line(std::unique_ptr<SerialLine> line);
    // True once a program has touched the port (the line is then connected).
    bool in_use() const { return opened_; }
    // Nanoseconds one frame takes at the programmed speed and format.
    uint64_t frame_ns() const;

  private:
    // A FIFO of up to 16 bytes; without FIFO mode only one place is used.
    struct Fifo {
        std::array<uint8_t, 16> data{};
        uint8_t head = 0;
        uint8_t count = 0;
        void clear() { head = count = 0; }
        void push(uint8_t b) {
            data[(head + count) & 15] = b;
            ++count;
        }
        uint8_t pop() {
            uint8_t b = data[head];
            head = static_cast<uint8_t>((head + 1) & 15);
            --count;
            return b;
        }
    };

    void ensure_open();
    uint8_t capacity() const { return fifo_ ? 16 : 1; }
    // What an unpaced receiver takes from the line at once.
    uint8_t wanted() const;
    uint8_t inputs() const;
    void set_inputs(uint8_t before, uint8_t after);
    uint8_t interrupt_id() const;
    void update_irq();
    void forward_outputs();
    void forward_format();

    uint8_t read_rbr();
    uint8_t read_iir();
    uint8_t read_lsr();
    uint8_t read_msr();
    void write_thr(uint8_t v);
    void write_ier(uint8_t v);
    void write_fcr(uint8_t v);
    void write_lcr(uint8_t v);
    void write_mcr(uint8_t v);

    // Unpaced, the line is faster than any program, yet a FIFO goes out whole:
    // once full, at a look of the machine that finds no new byte since the
    // last one, or once the program has waited on
    // the status for a while. Drivers then fill it a burst at a time, as they
    // do on a real line, instead of taking an interrupt per byte.
    void send_unpaced();
    // Paced: the chip's own time. A status read costs what a read on the
    // PC's bus cost, so that a loop that counts its reads waits as long as it
    // did on a PC, whatever the speed of the host.
    uint64_t chip_now() const;
    void bus_read();
    void start_shift(uint64_t at);
    // Paced: the frames due by now leave the shift register.
    void shift_until(uint64_t now);
    void shifted_out(uint8_t b);
    void send_all_now();
    void loop_receive(uint8_t b);
    void receive_from_line(uint64_t now, uint32_t looks);
    void fill_from_line();

    UartConfig config_;
    std::unique_ptr<SerialLine> line_;
    Pic& pic_;
    const Clock& clock_;
    bool opened_ = false;

    uint16_t divisor_ = 12;
    uint8_t ier_ = 0;
    uint8_t lcr_ = 0;
    uint8_t mcr_ = 0;
    uint8_t scr_ = 0;
    uint8_t line_in_ = 0;  // status inputs from the line
    uint8_t deltas_ = 0;   // MSR bits 3..0
    uint8_t errors_ = 0;   // LSR overrun
    bool fifo_ = false;
    uint8_t trigger_ = 1;

    Fifo rx_;
    uint8_t rbr_ = 0;  // what reading an empty receive buffer gives
    bool rx_busy_ = false;
    uint64_t rx_done_ = 0;
    uint64_t rx_looked_at_ = 0;  // the line was last seen empty then
    bool rx_waited_ = true;      // the machine has slept since
    uint64_t rx_last_ = 0;
    bool char_timeout_ = false;
    // Unpaced lines: bytes the receiver may take, earned one per look.
    uint16_t credit_ = kMaxCredit;

    Fifo tx_;
    bool tsr_busy_ = false;
    uint8_t tsr_ = 0;
    uint64_t tsr_done_ = 0;
    // When the transmitter last went dry, and whether its interrupt was on
    // then: a byte the driver writes late for that interrupt goes on the line
    // when the interrupt was raised, not when the host ran the driver.
    uint64_t tx_dry_at_ = 0;
    bool tx_owed_ = false;
    uint64_t bus_ns_ = 0;  // the chip's time as the status reads have moved it
    bool thre_pending_ = false;
    static constexpr uint8_t kLsrPollsPerSend = 16;
    // FIFOs sent at the end of a handler between two looks (4 KiB).
    static constexpr uint16_t kMaxChainedSends = 256;
    uint16_t chained_sends_ = 0;
    uint8_t lsr_polls_ = 0;    // status reads since the unpaced FIFO last went out
    bool tx_filling_ = false;  // written since the machine's last look

    bool irq_level_ = false;
    int line_dtr_ = -1;  // what the far end was last told
    int line_rts_ = -1;
    LineFormat line_format_;
};

// The machine's four COM ports at the BIOS bases 3F8h, 2F8h, 3E8h and 2E8h
// (IRQ 4, 3, 4, 3), 16550A, with the far ends the settings name. One set per
// machine; the unit owns it.
void attach_serial_ports(Machine& m);
void detach_serial_ports(Machine& m);
// Before the process is replaced by another program (DOS exec).
void hand_over_serial_ports(Machine& m);
// Called from every safe point of the machine.
void poll_serial_ports(Machine& m);
// Called by idle() just before it sleeps: nanoseconds until a paced byte is
// due, or Uart::kNoEvent.
uint64_t serial_ports_before_wait(Machine& m);
// Called by a resident machine serving its child each time an interrupt
// handler returns.
void serial_ports_after_interrupt(Machine& m);
// Called by a resident machine each time it answers its child.
void serial_ports_hand_off(Machine& m);
// COM1..COM4 as index 0..3; null before attach_serial_ports.
Uart* serial_port(Machine& m, int index);

}  // namespace pc
