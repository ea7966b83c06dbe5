// What the server asks of a client's files: one file sent back with the
// transfer protocol (F3h), or a report of a file's size and check (F4h,
// answered with D1h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace server {

inline constexpr uint8_t FRAME_SEND_FILE = 0xF3;
inline constexpr uint8_t FRAME_FILE_QUERY = 0xF4;
inline constexpr uint8_t FRAME_FILE_REPORT = 0xD1;

// F3h: the path on the client's machine, then the directory the client puts
// before the name it sends.
std::vector<uint8_t> send_file_payload(std::string_view source, std::string_view directory);

struct FileQuery {
    enum Kind : uint8_t { PATH = 0, PROGRAM = 1, GAME = 2 };
    uint8_t kind = PATH;
    // Given back in the report: all four for PROGRAM, the first three for
    // GAME, whose first byte is the game's id.
    std::array<uint8_t, 4> data{};
    std::string name;
};

// "program:NAME" (in the client's program directory), "game:ID:NAME" (in that
// game's directory) or "path:NAME" (as it stands).
bool parse_file_query(std::string_view text, FileQuery& out);
std::vector<uint8_t> file_query_payload(const FileQuery& query);

struct FileReport {
    uint8_t kind = 0;
    bool exists = false;
    uint32_t size = 0;
    uint32_t crc = 0;  // the register left by the whole file, not complemented
    std::array<uint8_t, 4> data{};
    std::string path;
};

// False for a payload shorter than a report with an empty path.
bool parse_file_report(std::span<const uint8_t> payload, FileReport& out);

}  // namespace server
