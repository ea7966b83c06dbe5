// The server's TLS calls: its certificate and key, and a TLS session for each
// call that comes on the TLS port (the server's loop drives it without
// blocking). Also `tls-init`, a self-signed certificate for a quick start.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/tls_session.h"
#include "server/settings.h"

namespace server {

class TlsListener {
  public:
    // Reads tls_cert and tls_key; false with the reason.
    bool load(const Settings& settings, std::string& error);
    // A server session on an accepted socket (which stays the caller's).
    std::unique_ptr<tls::Session> session(int fd, std::string& error) const;

  private:
    std::unique_ptr<tls::Credentials> creds_;
};

// Writes a self-signed certificate to tls_cert and its key to tls_key, for
// `names` (none: localhost, 127.0.0.1, ::1, this host's name and tls_listen's
// host), valid for ten years. Never writes over a file that is there. On
// success `report` says what was made and how players take it.
bool tls_init(const Settings& settings, std::vector<std::string> names, std::string& report,
              std::string& error);

}  // namespace server
