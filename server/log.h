// One line per event. Values that come from the line are escaped, so a peer
// cannot forge lines; passwords are never handed to the log.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace server {

class Log {
  public:
    using Writer = std::function<void(std::string_view line)>;

    // Lines go to the writer, which receives them without their line end.
    explicit Log(Writer writer);
    // Lines go to the file (appended), or to standard error when path is empty.
    static Log to_file(const std::string& path, std::string& error);

    Log(Log&& other) noexcept;
    Log& operator=(Log&&) = delete;
    Log(const Log&) = delete;
    ~Log();

    void event(const char* format, ...) __attribute__((format(printf, 2, 3)));

  private:
    Log(std::FILE* f, bool owned);
    Writer writer_;
    std::FILE* file_ = nullptr;
    bool owned_ = false;
};

// Printable ASCII stays, everything else becomes \xHH; quotes and backslashes
// are escaped. Cut at max bytes of input.
std::string log_escape(std::string_view text, size_t max = 64);

}  // namespace server
