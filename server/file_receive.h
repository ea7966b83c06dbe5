// Receiving the files a client sends with the transfer protocol: a state
// machine that takes the client's bytes and gives the bytes to answer, and
// keeps what it receives in an upload directory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "server/transfer_packet.h"
#include "server/upload_store.h"

namespace server {

class FileReceive {
  public:
    static constexpr int kMaxRetries = 10;            // the twelfth attempt gives up
    static constexpr uint64_t kPacketWaitMs = 13700;  // the client's 250 ticks
    static constexpr uint64_t kStartWaitMs = 300000;  // a dialog may hold the request back

    struct Stored {
        std::string path;
        uint32_t size = 0;
        uint32_t resumed_at = 0;  // 0: received from its first byte
    };

    // What the client may send in one transfer.
    struct Limits {
        size_t max_files = SIZE_MAX;
        uint32_t max_file = UINT32_MAX;  // the largest file
        uint64_t room = UINT64_MAX;      // what the files together may hold
    };

    // directory: where the files land; label: the directory the request
    // named, which the client puts before each name.
    FileReceive(std::string directory, std::string label, uint64_t now_ms);
    FileReceive(std::string directory, std::string label, uint64_t now_ms, Limits limits);

    // The client's bytes; what to send in answer (possibly nothing).
    std::vector<uint8_t> feed(std::span<const uint8_t> bytes, uint64_t now_ms);
    // What the client reported of the file it is about to send: a file that
    // does not match when whole is not kept.
    void expect(uint32_t size, uint32_t crc) {
        expected_ = true;
        expected_size_ = size;
        expected_crc_ = crc;
    }
    // It was resumed from what a cut transfer left and came out different: the
    // partial file is gone, so asking again gets it whole.
    bool resumed_differs() const { return resumed_differs_; }

    // A packet that does not come in time is asked for again.
    std::vector<uint8_t> tick(uint64_t now_ms);
    uint64_t deadline() const { return deadline_; }

    // Until the client's start has come, its bytes may still be frames.
    bool waiting_for_start() const { return state_ == State::Start; }
    bool finished() const { return state_ == State::Done || state_ == State::Failed; }
    bool succeeded() const { return state_ == State::Done; }
    // Why it failed: "client abandoned (U)", "too many retries", ...
    const std::string& failure() const { return failure_; }
    const std::vector<Stored>& stored() const { return stored_; }
    // The partial file being written, "" when none.
    std::string partial_path() const { return state_ == State::Data ? file_.partial_path() : ""; }

  private:
    enum class State { Start, WaitFile, Data, Done, Failed };
    void scan_start(uint8_t b, std::vector<uint8_t>& out);
    void on_packet(const TransferPacket& p, std::vector<uint8_t>& out);
    void on_wait_file(const TransferPacket& p, std::vector<uint8_t>& out);
    void on_data(const TransferPacket& p, std::vector<uint8_t>& out);
    void on_header(const TransferPacket& p, std::vector<uint8_t>& out);
    void on_block(const TransferPacket& p, std::vector<uint8_t>& out);
    void on_end_of_file(std::vector<uint8_t>& out);
    void repeated(int seq, std::vector<uint8_t>& out);
    void answer(char type, int seq, std::vector<uint8_t>& out, std::span<const uint8_t> data = {});
    void moved_on();
    bool out_of_retries() { return retries_++ > kMaxRetries; }
    void abandon(char cause, std::string why, std::vector<uint8_t>& out);
    int previous() const { return (n_ + 63) & 63; }

    Limits limits_;
    uint64_t received_ = 0;  // bytes of the files kept
    UploadFile file_;
    std::string label_;
    State state_ = State::Start;
    int n_ = 0;
    int retries_ = 0;
    int repeats_ = 0;
    size_t run_ = 0;      // 'U' seen in a row
    int marker_at_ = -1;  // bytes of the marker matched, -1 while counting the run
    uint32_t size_ = 0;
    uint32_t done_ = 0;
    uint32_t resumed_at_ = 0;
    bool expected_ = false;
    uint32_t expected_size_ = 0;
    uint32_t expected_crc_ = 0;
    bool resumed_differs_ = false;
    uint64_t now_ = 0;
    uint64_t deadline_ = 0;
    std::string failure_;
    std::vector<Stored> stored_;
    TransferPacketReader reader_;
};

}  // namespace server
