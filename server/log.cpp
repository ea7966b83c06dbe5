/*
 * Writes timestamped lines to a file, to stderr or to a caller's writer, and holds back floods.
 * event asks admit, which keeps a token bucket per call and format string, then write_line formats
 * the line and passes it to the writer or to emit. write goes round the buckets, so say_suppressed
 * can report withheld lines without being limited itself. emit counts lines that could not be
 * written, and append rotates the file by size.
 */
#include "server/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <utility>

namespace server {
namespace {

// Monotonic, so setting the wall clock back cannot make the unsigned now - b.at in admit wrap to a
// huge refill.
uint64_t steady_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

constexpr std::string_view CALL_PREFIX = "conn=%u";

int open_owner_only(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

constexpr size_t LINE_MAX = 512;

}  // namespace

Log::Log(Writer writer) : writer_(std::move(writer)), clock_(steady_ms) {}

Log::Log(int fd, bool owned) : fd_(fd), owned_(owned), clock_(steady_ms) {}

Log Log::to_file(const std::string& path, std::string& error, uint64_t max_bytes) {
    if (path.empty()) return Log(STDERR_FILENO, false);
    const int fd = open_owner_only(path);
    if (fd < 0) {
        error = path + ": cannot be opened for writing";
        // The log still works, on stderr; error is what tells the caller. path_ stays empty, which
        // also turns rotation off.
        return Log(STDERR_FILENO, false);
    }
    Log log(fd, true);
    log.path_ = path;
    log.max_bytes_ = max_bytes;
    struct stat st {};
    // What an earlier run left in the file counts towards max_bytes.
    if (fstat(fd, &st) == 0) log.bytes_ = static_cast<uint64_t>(st.st_size);
    return log;
}

// The source gives up its descriptor and its ownership, so its destructor does not close the file
// the new object writes to.
Log::Log(Log&& other) noexcept
    : writer_(std::move(other.writer_)),
      fd_(std::exchange(other.fd_, -1)),
      owned_(std::exchange(other.owned_, false)),
      lost_(other.lost_),
      path_(std::move(other.path_)),
      max_bytes_(other.max_bytes_),
      bytes_(other.bytes_),
      limit_(other.limit_),
      clock_(std::move(other.clock_)),
      buckets_(std::move(other.buckets_)) {}

Log::~Log() {
    for (const auto& [key, b] : buckets_)
        if (b.suppressed) say_suppressed(key.first, b);
    if (owned_ && fd_ >= 0) ::close(fd_);
}

bool Log::admit(uint32_t conn, const char* format, uint64_t now) {
    // The key is the address of the format, not its text: lines from one format string share a
    // bucket whatever their arguments.
    auto [it, fresh] = buckets_.try_emplace(Key{conn, reinterpret_cast<uintptr_t>(format)});
    Bucket& b = it->second;
    if (fresh) {
        b.kind = format;
        b.tokens = limit_.burst;
        b.at = now;
    }
    // Refills by elapsed time, up to the burst. At 60 per minute, 500 ms add 500 * 60 / 60000 =
    // 0.5 token, so a line is admitted each second.
    b.tokens = std::min<double>(
        limit_.burst, b.tokens + static_cast<double>(now - b.at) * limit_.per_minute / 60000.0);
    b.at = now;
    if (b.tokens < 1) {
        ++b.suppressed;
        return false;
    }
    b.tokens -= 1;
    if (b.suppressed) {
        say_suppressed(conn, b);
        b.suppressed = 0;
    }
    return true;
}

void Log::say_suppressed(uint32_t conn, const Bucket& b) {
    const std::string kind = log_escape(b.kind, 48);
    const auto count = static_cast<unsigned long long>(b.suppressed);
    if (conn) {
        write("conn=%u %llu more lines like \"%s\" not logged", conn, count, kind.c_str());
    } else {
        write("%llu more lines like \"%s\" not logged", count, kind.c_str());
    }
}

void Log::call_ended(uint32_t conn) {
    // Address 0 sorts before any format's, so this finds the call's first bucket. Erasing them
    // keeps the map from growing with every call ever taken.
    for (auto it = buckets_.lower_bound(Key{conn, 0});
         it != buckets_.end() && it->first.first == conn;) {
        if (it->second.suppressed) say_suppressed(conn, it->second);
        it = buckets_.erase(it);
    }
}

void Log::event(const char* format, ...) {
    uint32_t conn = 0;
    // The prefix shows that the first argument is an unsigned. It is read through a va_list of its
    // own, since reading moves the list on and the formatting needs it from the start. Other lines
    // share call number 0.
    if (std::string_view(format).starts_with(CALL_PREFIX)) {
        va_list peek;
        va_start(peek, format);
        conn = va_arg(peek, unsigned);
        va_end(peek);
    }
    if (!admit(conn, format, clock_())) return;
    va_list ap;
    va_start(ap, format);
    write_line(format, ap);
    va_end(ap);
}

void Log::write(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    write_line(format, ap);
    va_end(ap);
}

size_t Log::format_line(char* out, size_t size, const char* format, va_list ap) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    gmtime_r(&tv.tv_sec, &tm);
    // Room is kept for the line end.
    const size_t room = size - 1;
    size_t n = std::strftime(out, room, "%Y-%m-%dT%H:%M:%S", &tm);
    n += static_cast<size_t>(
        std::snprintf(out + n, room - n, ".%03dZ ", static_cast<int>(tv.tv_usec / 1000)));
    const int m = std::vsnprintf(out + n, room - n, format, ap);
    // vsnprintf returns the length the full text needs, even when cut. With a size of 512, room is
    // 511 and n stops at 510, where the line end replaces the NUL; 511 is returned.
    if (m > 0) n = std::min(room - 1, n + static_cast<size_t>(m));
    out[n] = '\n';
    return n + 1;
}

void Log::write_line(const char* format, va_list ap) {
    char text[LINE_MAX];
    const size_t len = format_line(text, sizeof text, format, ap);
    if (writer_) {
        // The writer gets the line without its line end.
        writer_(std::string_view(text, len - 1));
        return;
    }
    if (fd_ >= 0) emit(text, len);
}

size_t Log::format(char* out, size_t size, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const size_t n = format_line(out, size, format, ap);
    va_end(ap);
    return n;
}

void Log::emit(const char* line, size_t len) {
    if (lost_ == 0) {
        if (append(line, len)) return;
        // With no path the log is stderr itself, so there is nowhere else to complain.
        if (!path_.empty())
            std::fprintf(stderr, "korvane-server: %s: %s; log lines are lost until there is room\n",
                         path_.c_str(), std::strerror(errno));
        lost_ = 1;
        return;
    }
    // The count goes in with the next line, or neither: a little room
    // coming back never makes notices without lines.
    char text[2 * LINE_MAX];
    // Notice and line are each shorter than LINE_MAX, so both fit in text.
    const size_t n = format(text, LINE_MAX, "log: %llu lines lost, the disk was full",
                            static_cast<unsigned long long>(lost_));
    std::memcpy(text + n, line, len);
    if (!append(text, n + len)) {
        ++lost_;
        return;
    }
    if (!path_.empty())
        std::fprintf(stderr, "korvane-server: %s: room again; %llu log lines were lost\n",
                     path_.c_str(), static_cast<unsigned long long>(lost_));
    lost_ = 0;
}

bool Log::append(const char* line, size_t len) {
    rotate_if_full(len);
    ssize_t n;
    do {
        n = ::write(fd_, line, len);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(len)) {
        bytes_ += len;
        return true;
    }
    if (n > 0) {
        // Part of the line went in: taken out again, so that no line is torn.
        const int saved = ENOSPC;
        struct stat st {};
        if (fstat(fd_, &st) == 0 && st.st_size >= n) {
            [[maybe_unused]] int rc = ftruncate(fd_, st.st_size - n);
        }
        // emit prints errno, which a short write does not set and the calls above may change.
        errno = saved;
    }
    return false;
}

void Log::rotate_if_full(size_t adding) {
    // With a limit of 1000 and 950 bytes written, a line of 50 still fits and one of 51 rotates
    // first.
    if (max_bytes_ == 0 || path_.empty() || bytes_ + adding <= max_bytes_) return;
    ::close(fd_);
    // Replaces an earlier ".1", so one old file is kept.
    std::rename(path_.c_str(), (path_ + ".1").c_str());
    fd_ = open_owner_only(path_);
    bytes_ = 0;
    // Falls back to stderr, which must not be closed by the destructor or rotated, hence the
    // cleared owned_ and path_.
    if (fd_ < 0) {
        fd_ = STDERR_FILENO;
        owned_ = false;
        path_.clear();
    }
}

// max counts input characters, not output: a byte such as 0x82 becomes four characters, so 48 can
// grow to 192 before the dots.
std::string log_escape(std::string_view text, size_t max) {
    std::string out;
    static constexpr char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < text.size() && i < max; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (text.size() > max) out += "...";
    return out;
}

}  // namespace server
