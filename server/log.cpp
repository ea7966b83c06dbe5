/*
 * Formats events into timestamped lines and hands them to a callback or a stream, holding back
 * those that come too fast. event() works out the call, asks admit() for a token from the bucket
 * of that call and format, then writes. Notices about held-back lines go through write(), which
 * skips the limiter, so they cost no token and cannot recurse. Nothing here takes a lock, so only
 * one thread at a time may use a log.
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

// Steady time keeps the refill right when the system clock is set; the timestamps in the lines use
// wall time instead.
uint64_t steady_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

constexpr std::string_view CALL_PREFIX = "conn=%u";

// The mode applies only when the file is created; an existing one keeps its own. If fdopen fails
// the descriptor is still ours and has to be closed.
std::FILE* open_owner_only(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "a");
    if (!f) ::close(fd);
    return f;
}

}  // namespace

Log::Log(Writer writer) : writer_(std::move(writer)), clock_(steady_ms) {}

Log::Log(std::FILE* f, bool owned) : file_(f), owned_(owned), clock_(steady_ms) {}

// Always returns a usable log: when the file cannot be opened, error is set and lines go to
// standard error.
Log Log::to_file(const std::string& path, std::string& error, uint64_t max_bytes) {
    if (path.empty()) return Log(stderr, false);
    std::FILE* f = open_owner_only(path);
    if (!f) {
        error = path + ": cannot be opened for writing";
        return Log(stderr, false);
    }
    Log log(f, true);
    log.path_ = path;
    log.max_bytes_ = max_bytes;
    struct stat st {};
    // Counts what an existing file already holds, so the size limit also covers earlier runs.
    if (fstat(fileno(f), &st) == 0) log.bytes_ = static_cast<uint64_t>(st.st_size);
    return log;
}

// The file and its ownership are taken away from the source, whose destructor would otherwise
// close the file still in use here.
Log::Log(Log&& other) noexcept
    : writer_(std::move(other.writer_)),
      file_(std::exchange(other.file_, nullptr)),
      owned_(std::exchange(other.owned_, false)),
      path_(std::move(other.path_)),
      max_bytes_(other.max_bytes_),
      bytes_(other.bytes_),
      limit_(other.limit_),
      clock_(std::move(other.clock_)),
      buckets_(std::move(other.buckets_)) {}

Log::~Log() {
    for (const auto& [key, b] : buckets_)
        if (b.suppressed) say_suppressed(key.first, b);
    if (owned_ && file_) std::fclose(file_);
}

// The bucket is found by the format's address, not its text, and keeps that pointer for later
// notices, so formats must outlive the log, as string literals do.
bool Log::admit(uint32_t conn, const char* format, uint64_t now) {
    auto [it, fresh] = buckets_.try_emplace(Key{conn, reinterpret_cast<uintptr_t>(format)});
    Bucket& b = it->second;
    if (fresh) {
        b.kind = format;
        b.tokens = limit_.burst;
        b.at = now;
    }
    // At 120 lines a minute, 500 ms give back 500 * 120 / 60000 = 1 token, never beyond the burst.
    // The clock must not run backwards, as the unsigned difference would become huge and fill the
    // bucket.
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
    // Keys sort by call first, so a call's buckets lie side by side, starting at the lowest
    // possible address.
    for (auto it = buckets_.lower_bound(Key{conn, 0});
         it != buckets_.end() && it->first.first == conn;) {
        if (it->second.suppressed) say_suppressed(conn, it->second);
        it = buckets_.erase(it);
    }
}

void Log::event(const char* format, ...) {
    uint32_t conn = 0;
    if (std::string_view(format).starts_with(CALL_PREFIX)) {
        // The call number is read through a list of its own, because the one used for formatting
        // must start again at the first value.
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

void Log::write_line(const char* format, va_list ap) {
    char text[512];
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    gmtime_r(&tv.tv_sec, &tm);
    int n = static_cast<int>(std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm));
    n += std::snprintf(text + n, sizeof text - n, ".%03dZ ", static_cast<int>(tv.tv_usec / 1000));
    int m = std::vsnprintf(text + n, sizeof text - n, format, ap);
    // vsnprintf returns the length it wanted, not what it stored. With the 25-byte time prefix, a
    // 600-byte message gives 625, cut to the 511 that fit before the terminator.
    size_t len = m < 0 ? n : std::min(sizeof text - 1, static_cast<size_t>(n + m));
    if (writer_) {
        writer_(std::string_view(text, len));
        return;
    }
    if (!file_) return;
    // Done before writing, with the line feed counted, so a line is never split between two files.
    rotate_if_full(len + 1);
    std::fwrite(text, 1, len, file_);
    std::fputc('\n', file_);
    std::fflush(file_);
    bytes_ += len + 1;
}

void Log::rotate_if_full(size_t adding) {
    if (max_bytes_ == 0 || path_.empty() || bytes_ + adding <= max_bytes_) return;
    std::fclose(file_);
    std::rename(path_.c_str(), (path_ + ".1").c_str());
    file_ = open_owner_only(path_);
    bytes_ = 0;
    // If the new file cannot be opened, logging goes on to standard error; it is not owned, so it
    // is never closed, and the empty path stops further rotation.
    if (!file_) {
        file_ = stderr;
        owned_ = false;
        path_.clear();
    }
}

// The limit counts input bytes, so the result can be about four times longer; a line feed becomes
// \x0a. Dots mark a cut.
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
