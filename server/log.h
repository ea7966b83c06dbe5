// One line per event. Values that come from the line are escaped, so a peer
// cannot forge lines; passwords are never handed to the log.
//
// Lines are rate-limited per kind of event (its format) and per call: a
// format that begins "conn=%u" is counted against the call its first value
// names. What goes over the limit is counted, and said in one line when the
// kind is allowed again or the call ends.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace server {

class Log {
  public:
    using Writer = std::function<void(std::string_view line)>;
    using Clock = std::function<uint64_t()>;  // milliseconds

    struct Limit {
        uint32_t burst = 20;        // lines of one kind at once
        uint32_t per_minute = 120;  // then this many a minute
    };

    // Lines go to the writer, which receives them without their line end.
    explicit Log(Writer writer);
    // Lines go to the file (appended, created owner-only), or to standard
    // error when path is empty. A file that reaches max_bytes (0: no limit)
    // is moved to PATH.1, replacing the one before, and begun again. A line
    // is written whole or not at all: while the disk is full lines are lost,
    // said on standard error, and counted in one line once there is room.
    static Log to_file(const std::string& path, std::string& error, uint64_t max_bytes = 0);

    Log(Log&& other) noexcept;
    Log& operator=(Log&&) = delete;
    Log(const Log&) = delete;
    ~Log();

    void set_limit(Limit limit) { limit_ = limit; }
    void set_clock(Clock clock) { clock_ = std::move(clock); }

    void event(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The call has ended: what was held back of it is said, and its counts go.
    void call_ended(uint32_t conn);

  private:
    struct Bucket {
        double tokens = 0;
        uint64_t at = 0;
        uint64_t suppressed = 0;
        const char* kind = nullptr;
    };
    using Key = std::pair<uint32_t, uintptr_t>;  // the call, the format's address

    Log(int fd, bool owned);
    bool admit(uint32_t conn, const char* format, uint64_t now);
    void write(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void write_line(const char* format, va_list ap);
    void say_suppressed(uint32_t conn, const Bucket& b);
    // The line, with its time and line end; its length.
    static size_t format_line(char* out, size_t size, const char* format, va_list ap);
    static size_t format(char* out, size_t size, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    void emit(const char* line, size_t len);
    bool append(const char* line, size_t len);
    void rotate_if_full(size_t adding);

    Writer writer_;
    int fd_ = -1;
    bool owned_ = false;
    uint64_t lost_ = 0;  // lines not written, the disk being full
    std::string path_;
    uint64_t max_bytes_ = 0;
    uint64_t bytes_ = 0;
    Limit limit_;
    Clock clock_;
    std::map<Key, Bucket> buckets_;
};

// Printable ASCII stays, everything else becomes \xHH; quotes and backslashes
// are escaped. Cut at max bytes of input.
std::string log_escape(std::string_view text, size_t max = 64);

}  // namespace server
