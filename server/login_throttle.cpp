#include "server/login_throttle.h"

#include <algorithm>

namespace server {

LoginThrottle::Entry* LoginThrottle::find(const std::string& key, uint64_t now) {
    auto it = table_.find(key);
    if (it == table_.end()) return nullptr;
    if (expired(it->second, now)) {
        table_.erase(it);
        return nullptr;
    }
    return &it->second;
}

LoginThrottle::Entry& LoginThrottle::entry(const std::string& key, uint64_t now) {
    if (Entry* e = find(key, now)) return *e;
    if (table_.size() >= rules_.capacity) make_room(now);
    Entry& e = table_[key];
    e.last = now;
    return e;
}

uint64_t LoginThrottle::delay_ms(const std::string& key, uint64_t now) {
    const Entry* e = find(key, now);
    if (!e) return 0;
    if (now < e->locked_until) return rules_.max_delay_ms;
    const uint32_t count = e->failures + e->checking;
    if (count <= rules_.free) return 0;
    const uint32_t step = std::min<uint32_t>(count - rules_.free - 1, 20);
    return std::min<uint64_t>(uint64_t{500} << step, rules_.max_delay_ms);
}

bool LoginThrottle::locked(const std::string& key, uint64_t now) {
    const Entry* e = find(key, now);
    return e && now < e->locked_until;
}

bool LoginThrottle::at_limit(const std::string& key, uint64_t now) {
    const Entry* e = find(key, now);
    return e && (now < e->locked_until || e->failures + e->checking >= rules_.lock_after);
}

void LoginThrottle::begin(const std::string& key, uint64_t now) {
    ++entry(key, now).checking;
}

void LoginThrottle::end(const std::string& key) {
    auto it = table_.find(key);
    if (it != table_.end() && it->second.checking > 0) --it->second.checking;
}

void LoginThrottle::succeeded(const std::string& key) {
    auto it = table_.find(key);
    if (it == table_.end()) return;
    it->second.failures = 0;
    it->second.locked_until = 0;
}

void LoginThrottle::make_room(uint64_t now) {
    std::erase_if(table_, [&](const auto& kv) { return expired(kv.second, now); });
    while (table_.size() >= rules_.capacity) {
        // The one quiet the longest goes; it is the least likely to be an attack.
        auto oldest = std::min_element(
            table_.begin(), table_.end(),
            [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
        table_.erase(oldest);
    }
}

LoginThrottle::Change LoginThrottle::failed(const std::string& key, uint64_t now) {
    Entry& e = entry(key, now);
    e.last = now;
    if (now < e.locked_until) return Change::None;
    ++e.failures;
    if (e.failures >= rules_.lock_after) {
        e.locked_until = now + rules_.lockout_ms;
        // After the lockout the answers are slow again at once.
        e.failures = rules_.free + 1;
        return Change::Locked;
    }
    return e.failures == rules_.free + 1 ? Change::Throttled : Change::None;
}

}  // namespace server
