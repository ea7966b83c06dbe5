// Where the files players send are kept: one directory per player under the
// upload directory. A file is written under a partial name, takes its own
// name only once it is whole, and never replaces a file already there.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// The file name a received name stands for, or "" when it may not be stored.
// label is the directory the server named in its request: "LABEL/NAME" and
// "NAME" are taken; a name must be one part of printable ASCII without '/',
// '\', ':' or a leading '.', at most UPLOAD_NAME_MAX bytes.
std::string upload_base_name(std::string_view received, std::string_view label);
constexpr size_t UPLOAD_NAME_MAX = 64;

// A player's directory name: ASCII letters in lower case, digits, '-' and
// '_' as they are, every other byte as %XX.
std::string player_directory_name(std::string_view pseudo);

// The client's check of a file: CRC-32 (reflected, polynomial EDB88320h) from
// FFFFFFFFh, without the final complement.
uint32_t crc32_register(uint32_t crc, std::span<const uint8_t> bytes);

// Makes the directory and those above it that are missing, owner-only.
bool make_private_directories(const std::string& path, std::string& error);

// Removes the partial files under the upload directory that are at least
// max_age_s old, except the ones named; returns how many went.
size_t remove_stale_partials(const std::string& upload_dir, uint64_t max_age_s,
                             const std::vector<std::string>& in_use);

// What the files of a directory hold together.
uint64_t directory_bytes(const std::string& path);

class UploadFile {
  public:
    explicit UploadFile(std::string directory) : directory_(std::move(directory)) {}
    ~UploadFile() { close(); }
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;

    enum class Opened { Fresh, Resumed, Exists, Failed };
    // Opens the partial file of name for a file of size bytes. The one a cut
    // transfer of the same name and size left is resumed: offset is then
    // what it holds. Exists: a whole file of that name is already there.
    Opened open(const std::string& name, uint32_t size, uint32_t& offset);
    bool write_at(uint32_t offset, std::span<const uint8_t> bytes);
    // The check of what the partial file holds.
    bool check(uint32_t& crc);
    // Puts it on disk and gives it its name; false leaves the partial file.
    bool finish();
    // Removes the partial file.
    void discard();
    void close();

    // The whole file's path, once open() named it.
    const std::string& path() const { return final_; }
    const std::string& partial_path() const { return partial_; }
    const std::string& error() const { return error_; }

  private:
    bool fail(const char* what);

    std::string directory_;
    std::string final_;
    std::string partial_;
    int fd_ = -1;
    std::string error_;
};

}  // namespace server
