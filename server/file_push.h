// Pushing one file to a client with the transfer protocol: a state machine
// that takes the client's bytes and gives the bytes to send, with no I/O of
// its own, so the network loop and the tests drive it alike.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "server/transfer_packet.h"

namespace server {

class FilePush {
  public:
    static constexpr size_t kBlock = 1008;
    static constexpr int kMaxAttempts = 11;
    static constexpr uint64_t kRepeatAfterMs = 5000;

    // name: the name the client creates (relative, inside its directory).
    FilePush(std::vector<uint8_t> content, std::string name);

    // The bytes of the first packet.
    std::vector<uint8_t> start(uint64_t now_ms);
    // The client's bytes; what to send in answer (possibly nothing).
    std::vector<uint8_t> feed(std::span<const uint8_t> bytes, uint64_t now_ms);
    // A packet left unanswered is sent again; nothing when it is not time.
    std::vector<uint8_t> tick(uint64_t now_ms);

    bool finished() const { return state_ == State::Done || state_ == State::Failed; }
    bool succeeded() const { return state_ == State::Done; }
    // Why it failed: "client abandoned (X)", "no answer", ...
    const std::string& failure() const { return failure_; }
    size_t bytes_sent() const { return offset_; }
    // When the packet in flight is sent again.
    uint64_t deadline() const { return sent_at_ + kRepeatAfterMs; }

  private:
    enum class State { Start, Header, Data, EndOfFile, End, Done, Failed };
    std::vector<uint8_t> current() const;
    std::vector<uint8_t> send_current(uint64_t now_ms);
    void advance();

    std::vector<uint8_t> content_;
    std::string name_;
    State state_ = State::Start;
    int n_ = 0;
    int attempts_ = 0;
    size_t offset_ = 0;
    uint64_t sent_at_ = 0;
    std::string failure_;
    TransferPacketReader reader_;
};

}  // namespace server
