// Failed logins counted by a key (a pseudonym, an address): the first few
// are free, then each answer waits twice as long as the one before, up to a
// maximum, then the key is refused for a while. A key with no failure for
// the window is forgotten; the table never holds more than its capacity.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace server {

class LoginThrottle {
  public:
    struct Rules {
        uint32_t free = 3;
        uint32_t max_delay_ms = 8000;
        uint32_t lock_after = 10;
        uint64_t lockout_ms = 300000;
        uint64_t window_ms = 900000;
        size_t capacity = 8192;
    };
    // What a failure changed, so that it is logged once.
    enum class Change { None, Throttled, Locked };

    explicit LoginThrottle(Rules rules) : rules_(rules) {}

    // How long the answer to a login for the key waits.
    uint64_t delay_ms(const std::string& key, uint64_t now);
    bool locked(const std::string& key, uint64_t now);
    Change failed(const std::string& key, uint64_t now);
    void succeeded(const std::string& key) { table_.erase(key); }
    size_t size() const { return table_.size(); }

  private:
    struct Entry {
        uint32_t failures = 0;
        uint64_t last = 0;
        uint64_t locked_until = 0;
    };
    Entry* find(const std::string& key, uint64_t now);
    void make_room(uint64_t now);
    bool expired(const Entry& e, uint64_t now) const {
        return now >= e.locked_until && now - e.last >= rules_.window_ms;
    }

    Rules rules_;
    std::unordered_map<std::string, Entry> table_;
};

}  // namespace server
