// TLS over a non-blocking socket, for the host programs only (the server and
// the line box): credentials, one session's handshake and records, the checks
// of a peer's certificate, and the making of a self-signed certificate.
// Nothing here blocks: an operation that would wait says so, and the caller
// polls the socket in the direction wants_write() gives.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace tls {

// The certificates a session presents or trusts.
class Credentials {
  public:
    ~Credentials();
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;

    // A server's certificate chain and key, PEM files.
    static std::unique_ptr<Credentials> server(const std::string& cert_file,
                                               const std::string& key_file, std::string& error);
    // A client trusting the system's certificate authorities, or only the
    // certificates of a PEM file, or nothing (the caller checks a pin).
    static std::unique_ptr<Credentials> client_system(std::string& error);
    static std::unique_ptr<Credentials> client_file(const std::string& ca_file, std::string& error);
    static std::unique_ptr<Credentials> client_none(std::string& error);

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    explicit Credentials(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class Session {
  public:
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A session on a connected socket; the socket stays the caller's. The
    // credentials must outlive the session. `server_name` is sent to the
    // server (SNI) unless it is an address.
    static std::unique_ptr<Session> server(const Credentials& creds, int fd, std::string& error);
    static std::unique_ptr<Session> client(const Credentials& creds, int fd,
                                           const std::string& server_name, std::string& error);

    enum class Step { more, done, failed };
    // Goes on with the handshake as far as the socket lets it; on failure
    // error() says why.
    Step handshake();
    // While an operation waits: whether it waits to write (else to read).
    bool wants_write() const;

    // Records, with the manners of recv() and send(): bytes, 0 at the end of
    // the call, or -1 with errno EAGAIN (try again when the socket is ready)
    // or another errno (the call is broken; error() says why). A send that
    // had to wait must be called again with the same bytes first.
    ssize_t recv(uint8_t* data, size_t n);
    ssize_t send(const uint8_t* data, size_t n);
    // Received bytes held inside the session, that no poll of the socket shows.
    size_t buffered() const;
    // Tells the peer the session ends, if the socket takes it at once.
    void bye();

    // After the handshake (client side): the server's certificate checked
    // against the credentials' authorities and `host`; false with the reason.
    bool verify_trusted(const std::string& host, std::string& why) const;
    // Or checked to be exactly `pinned` (DER) and within its dates.
    bool verify_pinned(const std::vector<uint8_t>& pinned, std::string& why) const;
    // "TLS1.3 AES-256-GCM", for the logs.
    std::string description() const;
    const std::string& error() const { return error_; }

    struct Impl;

  private:
    explicit Session(std::unique_ptr<Impl> impl);
    void fail(int code);
    std::unique_ptr<Impl> impl_;
    std::string error_;
    size_t unsent_ = 0;  // a record that send() began and the socket did not take
};

// The first certificate of a PEM (or DER) file, as DER.
bool load_certificate(const std::string& path, std::vector<uint8_t>& der, std::string& error);
// Its SHA-256 fingerprint, "AB:CD:...", for people to compare.
std::string fingerprint(const std::vector<uint8_t>& der);

// A self-signed certificate for `names` (host names or addresses; the first
// is also its common name), valid from `not_before` to `not_after`, with a
// new ECDSA P-256 key. Both come back as PEM texts.
struct SelfSigned {
    std::string certificate;
    std::string key;
};
bool make_self_signed(const std::vector<std::string>& names, std::time_t not_before,
                      std::time_t not_after, SelfSigned& out, std::string& error);

}  // namespace tls
