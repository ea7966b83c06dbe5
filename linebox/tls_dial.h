// A call to a TLS number: the handshake on the connected socket, the check of
// the server's certificate against what the phone book names (the system's
// authorities, a CA file, or a pinned certificate), then the call's records
// as the transport of a net::Stream. Never blocks the line box.
#pragma once

#include <memory>
#include <string>

#include "host/net.h"
#include "linebox/phonebook.h"

namespace linebox {

class TlsDial {
  public:
    // Takes the connected socket and sends the first handshake message.
    // nullptr with the reason when the check cannot even be set up (a CA or
    // pinned file that cannot be read); the socket is closed then.
    static std::unique_ptr<TlsDial> start(int fd, const CallTarget& target, std::string& error);
    ~TlsDial();
    TlsDial(const TlsDial&) = delete;
    TlsDial& operator=(const TlsDial&) = delete;

    enum class Step { more, connected, refused };
    // Goes on when the socket is ready; on `refused`, `why` says why.
    Step step(std::string& why);
    int fd() const;
    bool wants_write() const;
    // Once connected: the call, the socket and the session handed over.
    net::Stream take_stream();
    // "TLS1.3 AES-256-GCM, certificate pinned", for the log.
    std::string description() const;

    struct Impl;

  private:
    explicit TlsDial(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace linebox
