// Salted slow password hashes (Argon2id through libsodium's crypto_pwhash_str).
#pragma once

#include <string>
#include <string_view>

#include "server/settings.h"

namespace server {

// A password held in memory only as long as needed, wiped when it goes.
class Secret {
  public:
    Secret() = default;
    explicit Secret(std::string_view text) : text_(text) {}
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { wipe(); }

    std::string_view view() const { return text_; }
    void wipe();

  private:
    std::string text_;
};

// False only when libsodium cannot start.
bool passwords_init();

// The encoded hash (algorithm, parameters, salt and hash in one string).
bool hash_password(const Secret& password, HashCost cost, std::string& encoded);

bool verify_password(std::string_view encoded, const Secret& password);

}  // namespace server
