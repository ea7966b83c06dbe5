#include "server/file_request.h"

#include <charconv>

#include "lib/le.h"
#include "server/payload.h"

namespace server {
namespace {

constexpr size_t kReportHead = 13;

bool text_fits(std::string_view s) {
    return !s.empty() && s.find('\0') == std::string_view::npos;
}

}  // namespace

std::vector<uint8_t> send_file_payload(std::string_view source, std::string_view directory) {
    std::vector<uint8_t> out;
    put_text(out, source);
    put_text(out, directory);
    return out;
}

bool parse_file_query(std::string_view text, FileQuery& out) {
    FileQuery q;
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view kind = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);
    if (kind == "program") {
        q.kind = FileQuery::PROGRAM;
    } else if (kind == "path") {
        q.kind = FileQuery::PATH;
    } else if (kind == "game") {
        q.kind = FileQuery::GAME;
        const size_t end = rest.find(':');
        if (end == std::string_view::npos) return false;
        unsigned id = 0;
        auto [p, ec] = std::from_chars(rest.data(), rest.data() + end, id);
        if (ec != std::errc() || p != rest.data() + end || id < 1 || id > 254) return false;
        q.data[0] = static_cast<uint8_t>(id);
        rest.remove_prefix(end + 1);
    } else {
        return false;
    }
    if (!text_fits(rest)) return false;
    q.name = std::string(rest);
    out = q;
    return true;
}

std::vector<uint8_t> file_query_payload(const FileQuery& query) {
    std::vector<uint8_t> out;
    out.reserve(query.data.size() + query.name.size() + 2);
    out.push_back(query.kind);
    for (uint8_t b : query.data) out.push_back(b);
    put_text(out, query.name);
    return out;
}

bool parse_file_report(std::span<const uint8_t> payload, FileReport& out) {
    if (payload.size() < kReportHead + 1) return false;
    FileReport r;
    r.kind = payload[0];
    r.size = le::get32(payload.data() + 1);
    r.exists = r.size != 0xFFFFFFFFu;
    r.crc = le::get32(payload.data() + 5);
    for (size_t i = 0; i < 4; ++i) r.data[i] = payload[9 + i];
    for (size_t i = kReportHead; i < payload.size() && payload[i] != 0; ++i)
        r.path.push_back(static_cast<char>(payload[i]));
    out = r;
    return true;
}

}  // namespace server
