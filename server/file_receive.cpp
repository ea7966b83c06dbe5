#include "server/file_receive.h"

#include <cstdio>
#include <string_view>

#include "lib/htoi.h"
#include "lib/le.h"

namespace server {
namespace {

constexpr size_t kStartRun = 61;
constexpr std::string_view kMarker = "LumoMORK";

}  // namespace

FileReceive::FileReceive(std::string directory, std::string label, uint64_t now_ms)
    : FileReceive(std::move(directory), std::move(label), now_ms, Limits{}) {}

FileReceive::FileReceive(std::string directory, std::string label, uint64_t now_ms, Limits limits)
    : limits_(limits),
      file_(std::move(directory)),
      label_(std::move(label)),
      deadline_(now_ms + kStartWaitMs) {
    retries_ = 1;  // the first wait for the start is an attempt
}

void FileReceive::answer(char type, int seq, std::vector<uint8_t>& out,
                         std::span<const uint8_t> data) {
    const std::vector<uint8_t> p = encode_transfer_packet(type, seq, data);
    out.insert(out.end(), p.begin(), p.end());
}

void FileReceive::moved_on() {
    retries_ = 0;
    repeats_ = 0;
    n_ = (n_ + 1) & 63;
}

void FileReceive::abandon(char cause, std::string why, std::vector<uint8_t>& out) {
    const uint8_t c = static_cast<uint8_t>(cause);
    answer('E', n_, out, std::span(&c, 1));
    file_.close();
    state_ = State::Failed;
    failure_ = std::move(why);
}

std::vector<uint8_t> FileReceive::feed(std::span<const uint8_t> bytes, uint64_t now_ms) {
    std::vector<uint8_t> out;
    now_ = now_ms;
    size_t i = 0;
    while (state_ == State::Start && i < bytes.size()) scan_start(bytes[i++], out);
    if (finished()) return out;
    reader_.feed(bytes.subspan(i));
    while (!finished()) {
        std::optional<TransferPacket> p = reader_.next_or_bad();
        if (!p) break;
        on_packet(*p, out);
        deadline_ = now_ + kPacketWaitMs;
    }
    return out;
}

std::vector<uint8_t> FileReceive::tick(uint64_t now_ms) {
    std::vector<uint8_t> out;
    if (finished() || now_ms < deadline_) return out;
    now_ = now_ms;
    if (state_ == State::Start) {
        // Nothing is sent: a client that never took the request is not listening.
        state_ = State::Failed;
        failure_ = "no start";
        return out;
    }
    if (out_of_retries()) {
        abandon('M', "too many retries", out);
        return out;
    }
    reader_.reset();
    answer('N', n_, out);
    deadline_ = now_ms + kPacketWaitMs;
    return out;
}

void FileReceive::scan_start(uint8_t b, std::vector<uint8_t>& out) {
    if (marker_at_ >= 0) {
        if (b == static_cast<uint8_t>(kMarker[static_cast<size_t>(marker_at_)])) {
            if (++marker_at_ < static_cast<int>(kMarker.size())) return;
            answer('Y', n_, out);
            moved_on();
            state_ = State::WaitFile;
            deadline_ = now_ + kPacketWaitMs;
            return;
        }
        marker_at_ = -1;
        answer('N', n_, out);
        if (out_of_retries()) abandon('M', "too many retries", out);
        return;
    }
    if (b == 'U') {
        ++run_;
        return;
    }
    // The byte that ends a long enough run is dropped.
    if (run_ >= kStartRun) marker_at_ = 0;
    run_ = 0;
}

void FileReceive::on_packet(const TransferPacket& p, std::vector<uint8_t>& out) {
    if (out_of_retries()) {
        abandon('M', "too many retries", out);
        return;
    }
    if (p.type == 'E') {
        file_.close();
        state_ = State::Failed;
        failure_ = "client abandoned (" + std::string(p.data.begin(), p.data.end()) + ")";
        return;
    }
    if (state_ == State::WaitFile) {
        on_wait_file(p, out);
    } else {
        on_data(p, out);
    }
}

void FileReceive::repeated(int seq, std::vector<uint8_t>& out) {
    if (++repeats_ > kMaxRetries) {
        abandon('M', "too many repeated packets", out);
        return;
    }
    answer('Y', seq, out);
}

void FileReceive::on_wait_file(const TransferPacket& p, std::vector<uint8_t>& out) {
    switch (p.type) {
        case 'F':
        case 'B':
        case 'S':
        case 'Z':
            if (p.seq == n_ && p.type == 'F') {
                on_header(p, out);
            } else if (p.seq == n_ && p.type == 'B') {
                answer('Y', n_, out);
                state_ = State::Done;
            } else if (p.seq == previous() && (p.type == 'S' || p.type == 'Z')) {
                repeated(p.seq, out);
            } else {
                abandon('N', "wrong sequence", out);
            }
            return;
        default:
            answer('N', n_, out);
    }
}

void FileReceive::on_header(const TransferPacket& p, std::vector<uint8_t>& out) {
    size_ = hex_field(p.data.data(), p.data.size());
    if (stored_.size() >= limits_.max_files) {
        abandon('D', "more files than asked for", out);
        return;
    }
    if (size_ > limits_.max_file) {
        abandon('D', "file of " + std::to_string(size_) + " bytes is over the limit", out);
        return;
    }
    if (received_ + size_ > limits_.room) {
        abandon('D', "file of " + std::to_string(size_) + " bytes is over the player's quota", out);
        return;
    }
    const std::string_view received(reinterpret_cast<const char*>(p.data.data()), p.data.size());
    const std::string name =
        upload_base_name(received.size() > 6 ? received.substr(6) : "", label_);
    if (name.empty()) {
        abandon('D', "name refused", out);
        return;
    }
    switch (file_.open(name, size_, resumed_at_)) {
        case UploadFile::Opened::Exists:
            abandon('D', file_.path() + " exists already", out);
            return;
        case UploadFile::Opened::Failed:
            abandon('D', file_.error(), out);
            return;
        case UploadFile::Opened::Fresh:
            answer('Y', n_, out);
            break;
        case UploadFile::Opened::Resumed: {
            char offset[8];
            std::snprintf(offset, sizeof offset, "%06X", resumed_at_);
            answer('Y', n_, out, std::span(reinterpret_cast<const uint8_t*>(offset), 6));
            break;
        }
    }
    done_ = resumed_at_;
    moved_on();
    state_ = State::Data;
}

void FileReceive::on_data(const TransferPacket& p, std::vector<uint8_t>& out) {
    switch (p.type) {
        case 'D':
        case 'F':
            if (p.seq == n_ && p.type == 'D') {
                on_block(p, out);
            } else if (p.seq == previous()) {
                repeated(p.seq, out);
            } else {
                abandon('N', "wrong sequence", out);
            }
            return;
        case 'Z':
            if (p.seq == n_) {
                on_end_of_file(out);
            } else {
                abandon('N', "wrong sequence", out);
            }
            return;
        default:
            answer('N', n_, out);
    }
}

void FileReceive::on_block(const TransferPacket& p, std::vector<uint8_t>& out) {
    // A count larger than the data it comes with is no block: asked again.
    if (p.data.size() < 2) {
        answer('N', n_, out);
        return;
    }
    uint32_t c = le::get16(p.data.data());
    if (c > p.data.size() - 2) {
        answer('N', n_, out);
        return;
    }
    // The file never grows past its announced size.
    if (done_ + c > size_) c = size_ - done_;
    if (!file_.write_at(done_, std::span(p.data).subspan(2, c))) {
        abandon('D', file_.error(), out);
        return;
    }
    done_ += c;
    answer('Y', n_, out);
    moved_on();
}

void FileReceive::on_end_of_file(std::vector<uint8_t>& out) {
    if (done_ != size_) {
        // The sender's file changed under it: what came cannot be resumed either.
        file_.discard();
        abandon('D',
                "ended at " + std::to_string(done_) + " of " + std::to_string(size_) + " bytes",
                out);
        return;
    }
    uint32_t crc = 0;
    if (expected_ && (!file_.check(crc) || crc != expected_crc_ || size_ != expected_size_)) {
        file_.discard();
        resumed_differs_ = resumed_at_ > 0;
        abandon('D',
                resumed_differs_ ? "resumed file differs from the client's report"
                                 : "file differs from the client's report",
                out);
        return;
    }
    if (!file_.finish()) {
        abandon('D', file_.error(), out);
        return;
    }
    stored_.push_back({file_.path(), size_, resumed_at_});
    received_ += size_;
    answer('Y', n_, out);
    moved_on();
    state_ = State::WaitFile;
}

}  // namespace server
