// Failed logins counted by a key (a pseudonym from an address, an address):
// the first few are free, then each answer waits twice as long as the one
// before, up to a maximum, then the key is locked for a while. Logins being
// checked count as failures to come, so that calls in parallel gain nothing.
// A key with no failure for the window is forgotten; the table never holds
// more than its capacity.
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

    // How long the answer to a login for the key waits: the longest while it is locked.
    uint64_t delay_ms(const std::string& key, uint64_t now);
    // A lockout runs.
    bool locked(const std::string& key, uint64_t now);
    // Locked, or the logins being checked would lock it if they all failed.
    bool at_limit(const std::string& key, uint64_t now);
    // A login for the key is being checked, from its wait to its answer.
    void begin(const std::string& key, uint64_t now);
    void end(const std::string& key);
    Change failed(const std::string& key, uint64_t now);
    // Its failures are forgotten; the checks under way still count.
    void succeeded(const std::string& key);
    size_t size() const { return table_.size(); }

  private:
    struct Entry {
        uint32_t failures = 0;
        uint32_t checking = 0;
        uint64_t last = 0;
        uint64_t locked_until = 0;
    };
    Entry* find(const std::string& key, uint64_t now);
    Entry& entry(const std::string& key, uint64_t now);
    void make_room(uint64_t now);
    bool expired(const Entry& e, uint64_t now) const {
        return e.checking == 0 && now >= e.locked_until && now - e.last >= rules_.window_ms;
    }

    Rules rules_;
    std::unordered_map<std::string, Entry> table_;
};

}  // namespace server
