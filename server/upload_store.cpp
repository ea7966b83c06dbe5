/*
 * Turns received names into file and directory names and carries an upload from partial file to
 * finished one. UploadFile::open() makes the directory and sets both paths and the descriptor that
 * write_at(), check() and finish() need; without one they return false. finish() closes it once
 * the data is flushed, and discard() at once, so more writing calls for another open(). open()
 * uses the name as given; the rules for names are in upload_base_name().
 */
#include "server/upload_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "lib/dos_device.h"

namespace server {

std::string upload_base_name(std::string_view received, std::string_view label) {
    std::string_view name = received;
    // With label UP, "UP/A.TXT" becomes "A.TXT"; "UP/" leaves an empty name, refused below.
    if (!label.empty() && name.size() > label.size() && name.substr(0, label.size()) == label &&
        name[label.size()] == '/')
        name.remove_prefix(label.size() + 1);
    if (name.empty() || name.size() > UPLOAD_NAME_MAX || name.front() == '.') return {};
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || c == '/' || c == '\\' || c == ':') return {};
    }
    if (dos_device_name(name.data(), name.size())) return {};
    return std::string(name);
}

std::string player_directory_name(std::string_view pseudo) {
    std::string out;
    for (char c : pseudo) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 'A' && b <= 'Z') {
            out.push_back(static_cast<char>(b - 'A' + 'a'));
        } else if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || c == '-' || c == '_') {
            out.push_back(c);
        } else {
            // Three characters and the closing NUL: a space becomes %20 and '%' itself %25, so an
            // escape can't be confused with plain characters.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", b);
            out += hex;
        }
    }
    return out;
}

uint32_t crc32_register(uint32_t crc, std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) {
        crc ^= b;
        // The subtraction gives all ones when the low bit is set, else zero, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

bool make_private_directories(const std::string& path, std::string& error) {
    // Starting at 1 skips the root slash; going up to path.size() makes the last part too: "/a/b"
    // gives "/a", then "/a/b".
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = part + ": " + std::strerror(errno);
            return false;
        }
    }
    // mkdir also reports EEXIST for a plain file, so the kind is checked here.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = path + ": not a directory";
        return false;
    }
    return true;
}

size_t remove_stale_partials(const std::string& upload_dir, uint64_t max_age_s,
                             const std::vector<std::string>& in_use) {
    namespace fs = std::filesystem;
    std::error_code ec;
    size_t removed = 0;
    const auto now = fs::file_time_type::clock::now();
    for (auto it = fs::recursive_directory_iterator(upload_dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Entries directly under upload_dir have depth 0, those in a player's directory depth 1;
        // directories at depth 2 are not entered.
        if (it.depth() > 1) it.disable_recursion_pending();
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (!name.starts_with(".") || !name.ends_with(".part") || !it->is_regular_file(ec))
            continue;
        const auto written = fs::last_write_time(p, ec);
        // increment(ec) resets ec, so an error here skips one file without ending the walk.
        if (ec || now - written < std::chrono::seconds(max_age_s)) continue;
        if (std::find(in_use.begin(), in_use.end(), p.string()) != in_use.end()) continue;
        if (fs::remove(p, ec)) ++removed;
    }
    return removed;
}

uint64_t directory_bytes(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    uint64_t total = 0;
    for (fs::directory_iterator it(path, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec)) total += it->file_size(ec);
    return total;
}

bool UploadFile::fail(const char* what) {
    error_ = std::string(what) + ": " + std::strerror(errno);
    return false;
}

UploadFile::Opened UploadFile::open(const std::string& name, uint32_t size, uint32_t& offset) {
    close();
    offset = 0;
    if (!make_private_directories(directory_, error_)) return Opened::Failed;
    final_ = directory_ + "/" + name;
    char tail[32];
    // The size is part of the name, so a cut transfer resumes only for the same size: A.TXT of
    // 4096 bytes uses .A.TXT.001000.part.
    std::snprintf(tail, sizeof tail, ".%06X.part", size);
    partial_ = directory_ + "/." + name + tail;
    struct stat st {};
    // lstat also counts a dangling symbolic link as an existing file.
    if (lstat(final_.c_str(), &st) == 0) return Opened::Exists;
    fd_ = ::open(partial_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) <= size) {
        offset = static_cast<uint32_t>(st.st_size);
        return offset > 0 ? Opened::Resumed : Opened::Fresh;
    }
    // Reached, for one, when the partial file is missing or longer than size; it is then created
    // or emptied.
    close();
    fd_ = ::open(partial_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        fail(partial_.c_str());
        return Opened::Failed;
    }
    return Opened::Fresh;
}

bool UploadFile::write_at(uint32_t offset, std::span<const uint8_t> bytes) {
    if (fd_ < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(partial_.c_str());
        done += static_cast<size_t>(n);
    }
    return true;
}

bool UploadFile::check(uint32_t& crc) {
    if (fd_ < 0) return false;
    crc = 0xFFFFFFFFu;
    uint8_t block[8192];
    for (off_t at = 0;;) {
        // Reading starts at offset 0, so the result covers resumed bytes as well as new ones.
        const ssize_t n = pread(fd_, block, sizeof block, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(partial_.c_str());
        if (n == 0) return true;
        crc = crc32_register(crc, std::span(block, static_cast<size_t>(n)));
        at += n;
    }
}

bool UploadFile::finish() {
    if (fd_ < 0) return false;
    // Flushed before the link, so the final name is not given to data still waiting to be written.
    if (fsync(fd_) != 0) return fail(partial_.c_str());
    close();
    // A link never replaces a file that came meanwhile, as a rename would.
    if (link(partial_.c_str(), final_.c_str()) != 0) return fail(final_.c_str());
    // Both names refer to one file at this point; dropping the partial one leaves the content in
    // place.
    unlink(partial_.c_str());
    return true;
}

void UploadFile::discard() {
    close();
    if (!partial_.empty()) unlink(partial_.c_str());
}

void UploadFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace server
