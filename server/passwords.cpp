/*
 * Turns passwords into encoded hash strings and checks them later, with the caller's Secret
 * lending its bytes as a view. passwords_init has to succeed before the hashing calls are used.
 * The cost sets the work and memory of a new hash; a check reads them from the encoded string
 * instead.
 */
#include "server/passwords.h"

#include <sodium.h>

namespace server {

Secret::Secret(Secret&& other) noexcept : text_(std::move(other.text_)) {
    other.wipe();
}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        // The old text is zeroed before the assignment replaces it.
        wipe();
        text_ = std::move(other.text_);
        other.wipe();
    }
    return *this;
}

void Secret::wipe() {
    if (!text_.empty()) sodium_memzero(text_.data(), text_.size());
    text_.clear();
}

bool passwords_init() {
    // sodium_init returns 1 when the library already runs, so a repeated call succeeds too.
    return sodium_init() >= 0;
}

bool hash_password(const Secret& password, HashCost cost, std::string& encoded) {
    unsigned long long ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    size_t mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    switch (cost) {
        case HashCost::Min:
            ops = crypto_pwhash_OPSLIMIT_MIN;
            mem = crypto_pwhash_MEMLIMIT_MIN;
            break;
        case HashCost::Interactive:
            break;
        case HashCost::Moderate:
            ops = crypto_pwhash_OPSLIMIT_MODERATE;
            mem = crypto_pwhash_MEMLIMIT_MODERATE;
            break;
        case HashCost::Sensitive:
            ops = crypto_pwhash_OPSLIMIT_SENSITIVE;
            mem = crypto_pwhash_MEMLIMIT_SENSITIVE;
            break;
    }
    char out[crypto_pwhash_STRBYTES];
    std::string_view pw = password.view();
    // The usual failure is too little memory for mem; encoded then keeps its old value.
    if (crypto_pwhash_str(out, pw.data(), pw.size(), ops, mem) != 0) return false;
    encoded = out;
    return true;
}

bool verify_password(std::string_view encoded, const Secret& password) {
    std::string e(encoded);  // needs its NUL
    std::string_view pw = password.view();
    return crypto_pwhash_str_verify(e.c_str(), pw.data(), pw.size()) == 0;
}

}  // namespace server
