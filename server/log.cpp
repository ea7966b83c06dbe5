#include "server/log.h"

#include <sys/time.h>

#include <cstdarg>
#include <ctime>
#include <utility>

namespace server {

Log::Log(Writer writer) : writer_(std::move(writer)) {}

Log::Log(std::FILE* f, bool owned) : file_(f), owned_(owned) {
    writer_ = [f](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fputc('\n', f);
        std::fflush(f);
    };
}

Log Log::to_file(const std::string& path, std::string& error) {
    if (path.empty()) return Log(stderr, false);
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (!f) {
        error = path + ": cannot be opened for writing";
        return Log(stderr, false);
    }
    return Log(f, true);
}

Log::Log(Log&& other) noexcept
    : writer_(std::move(other.writer_)),
      file_(std::exchange(other.file_, nullptr)),
      owned_(std::exchange(other.owned_, false)) {}

Log::~Log() {
    if (owned_ && file_) std::fclose(file_);
}

void Log::event(const char* format, ...) {
    char text[512];
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    gmtime_r(&tv.tv_sec, &tm);
    int n = static_cast<int>(std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm));
    n += std::snprintf(text + n, sizeof text - n, ".%03dZ ", static_cast<int>(tv.tv_usec / 1000));
    va_list ap;
    va_start(ap, format);
    int m = std::vsnprintf(text + n, sizeof text - n, format, ap);
    va_end(ap);
    size_t len = m < 0 ? n : std::min(sizeof text - 1, static_cast<size_t>(n + m));
    if (writer_) writer_(std::string_view(text, len));
}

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
