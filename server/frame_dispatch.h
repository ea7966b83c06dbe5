// The handlers of the client's frames (types C0h..D1h) once a player is
// logged in. Each lobby unit registers the types it answers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "server/link_frame.h"

namespace server {

class Session;

class FrameDispatch {
  public:
    using Handler = std::function<void(Session&, std::span<const uint8_t> payload)>;

    // False for a type outside C0h..D1h.
    bool set(uint8_t type, Handler handler) {
        if (type < CLIENT_TYPE_FIRST || type > CLIENT_TYPE_LAST) return false;
        handlers_[type - CLIENT_TYPE_FIRST] = std::move(handler);
        return true;
    }

    // The handler of a type, empty when none; lets a unit take some frames of
    // a type and pass the others on.
    Handler handler(uint8_t type) const {
        if (type < CLIENT_TYPE_FIRST || type > CLIENT_TYPE_LAST) return {};
        return handlers_[type - CLIENT_TYPE_FIRST];
    }

    // False when no handler takes the type.
    bool dispatch(Session& s, uint8_t type, std::span<const uint8_t> payload) const {
        if (type < CLIENT_TYPE_FIRST || type > CLIENT_TYPE_LAST) return false;
        const Handler& h = handlers_[type - CLIENT_TYPE_FIRST];
        if (!h) return false;
        h(s, payload);
        return true;
    }

  private:
    std::array<Handler, CLIENT_TYPE_LAST - CLIENT_TYPE_FIRST + 1> handlers_{};
};

}  // namespace server
