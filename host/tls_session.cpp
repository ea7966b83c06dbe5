/*
 * Puts GnuTLS objects under C++ ownership and reports failures as null, false or -1 with a text. A
 * Credentials factory fills a credentials object, and a Session factory ties it to a descriptor
 * through push() and pull(). handshake() is then repeated until it stops returning Step::more, and
 * application records follow with recv() and send(), which turn GnuTLS codes into errno values.
 * The handshake here judges no certificate, so a client must call verify_trusted() or
 * verify_pinned() itself before relying on the peer. The functions at the end load, fingerprint
 * and make certificates without a session.
 */
#include "host/tls_session.h"

#include <arpa/inet.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

namespace tls {

struct Credentials::Impl {
    gnutls_certificate_credentials_t creds = nullptr;
    ~Impl() {
        if (creds) gnutls_certificate_free_credentials(creds);
    }
};

// Releasing the session sends nothing and leaves fd open; a farewell needs bye() first.
struct Session::Impl {
    gnutls_session_t session = nullptr;
    int fd = -1;
    ~Impl() {
        if (session) gnutls_deinit(session);
    }
};

namespace {

std::string reason(int code) {
    return gnutls_strerror(code);
}

// The socket's own send, without SIGPIPE when the peer has gone.
ssize_t push(gnutls_transport_ptr_t ptr, const void* data, size_t n) {
    // The descriptor travels as the pointer's own value, put there by new_session(), so nothing is
    // dereferenced and no object has to stay alive for it.
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(ptr));
    return ::send(fd, data, n, MSG_NOSIGNAL);
}

// GnuTLS reads errno after a -1, so EAGAIN from the socket comes out as GNUTLS_E_AGAIN. A 0 is the
// peer's closed socket.
ssize_t pull(gnutls_transport_ptr_t ptr, void* data, size_t n) {
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(ptr));
    return ::recv(fd, data, n, 0);
}

bool is_address(const std::string& host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

std::unique_ptr<Credentials::Impl> new_credentials(std::string& error) {
    auto impl = std::make_unique<Credentials::Impl>();
    if (int rc = gnutls_certificate_allocate_credentials(&impl->creds); rc < 0) {
        // Nothing was allocated, so the destructor must find null and free nothing.
        impl->creds = nullptr;
        error = reason(rc);
        return nullptr;
    }
    return impl;
}

// Each failure returns through the unique_ptr, which releases a half-built session. GnuTLS keeps a
// pointer to the credentials and makes no copy, hence their need to outlive the session.
std::unique_ptr<Session::Impl> new_session(const Credentials& creds, int fd, unsigned flags,
                                           std::string& error) {
    auto impl = std::make_unique<Session::Impl>();
    impl->fd = fd;
    // The flag only informs GnuTLS. Nothing here changes the descriptor, so the caller must have
    // made it non-blocking already, or handshake() and recv() would wait in the socket calls.
    int rc = gnutls_init(&impl->session, flags | GNUTLS_NONBLOCK);
    if (rc < 0) {
        impl->session = nullptr;
        error = reason(rc);
        return nullptr;
    }
    if ((rc = gnutls_set_default_priority(impl->session)) < 0 ||
        (rc = gnutls_credentials_set(impl->session, GNUTLS_CRD_CERTIFICATE, creds.impl().creds)) <
            0) {
        error = reason(rc);
        return nullptr;
    }
    // The callers bound the handshake with their own time-outs.
    gnutls_handshake_set_timeout(impl->session, 0);
    gnutls_transport_set_ptr(impl->session,
                             reinterpret_cast<gnutls_transport_ptr_t>(static_cast<intptr_t>(fd)));
    gnutls_transport_set_push_function(impl->session, push);
    gnutls_transport_set_pull_function(impl->session, pull);
    return impl;
}

// Reads raw bytes, because load_certificate() tries the same content as PEM and as DER. An empty
// file counts as read; it is the import that turns it down.
bool read_file(const std::string& path, std::string& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// Owns a gnutls allocation until the end of the scope.
struct Datum {
    gnutls_datum_t d{nullptr, 0};
    // A Datum that was never filled holds null, which gnutls_free accepts, so early returns need
    // no special case.
    ~Datum() { gnutls_free(d.data); }
};

struct Certificate {
    gnutls_x509_crt_t crt = nullptr;
    Certificate() { gnutls_x509_crt_init(&crt); }
    ~Certificate() { gnutls_x509_crt_deinit(crt); }
};

// An empty string means within the dates, both ends included: for a validity of 100 to 200, times
// 100 and 200 pass, 99 is too early and 201 has expired.
std::string date_check(gnutls_x509_crt_t crt) {
    const std::time_t now = std::time(nullptr);
    if (gnutls_x509_crt_get_expiration_time(crt) < now) return "the certificate has expired";
    if (gnutls_x509_crt_get_activation_time(crt) > now) return "the certificate is not yet valid";
    return {};
}

}  // namespace

Credentials::Credentials(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
Credentials::~Credentials() = default;

std::unique_ptr<Credentials> Credentials::server(const std::string& cert_file,
                                                 const std::string& key_file, std::string& error) {
    auto impl = new_credentials(error);
    if (!impl) return nullptr;
    // GnuTLS also compares the key with the certificate, so a mismatched pair fails here and not
    // at the first handshake.
    int rc = gnutls_certificate_set_x509_key_file(impl->creds, cert_file.c_str(), key_file.c_str(),
                                                  GNUTLS_X509_FMT_PEM);
    if (rc < 0) {
        error = "cannot load " + cert_file + " and " + key_file + ": " + reason(rc);
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not call.
    return std::unique_ptr<Credentials>(new Credentials(std::move(impl)));
}

std::unique_ptr<Credentials> Credentials::client_system(std::string& error) {
    auto impl = new_credentials(error);
    if (!impl) return nullptr;
    int rc = gnutls_certificate_set_x509_system_trust(impl->creds);
    // The result is a count of certificates, so only a negative one is an error. With 0 the
    // credentials still exist, but hold no authority for verify_trusted() to accept.
    if (rc < 0) {
        error = "the system's certificate authorities cannot be read: " + reason(rc);
        return nullptr;
    }
    return std::unique_ptr<Credentials>(new Credentials(std::move(impl)));
}

std::unique_ptr<Credentials> Credentials::client_file(const std::string& ca_file,
                                                      std::string& error) {
    auto impl = new_credentials(error);
    if (!impl) return nullptr;
    int rc =
        gnutls_certificate_set_x509_trust_file(impl->creds, ca_file.c_str(), GNUTLS_X509_FMT_PEM);
    // Here a count of 0 is refused too. It is not an error code, so it gets its own text instead
    // of reason().
    if (rc <= 0) {
        error = ca_file + ": " + (rc < 0 ? reason(rc) : std::string("no certificate in it"));
        return nullptr;
    }
    return std::unique_ptr<Credentials>(new Credentials(std::move(impl)));
}

std::unique_ptr<Credentials> Credentials::client_none(std::string& error) {
    auto impl = new_credentials(error);
    if (!impl) return nullptr;
    return std::unique_ptr<Credentials>(new Credentials(std::move(impl)));
}

Session::Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Session::~Session() = default;

std::unique_ptr<Session> Session::server(const Credentials& creds, int fd, std::string& error) {
    auto impl = new_session(creds, fd, GNUTLS_SERVER, error);
    if (!impl) return nullptr;
    // Clients are not asked for a certificate, so TLS alone does not tell the server who is
    // calling.
    gnutls_certificate_server_set_request(impl->session, GNUTLS_CERT_IGNORE);
    return std::unique_ptr<Session>(new Session(std::move(impl)));
}

std::unique_ptr<Session> Session::client(const Credentials& creds, int fd,
                                         const std::string& server_name, std::string& error) {
    auto impl = new_session(creds, fd, GNUTLS_CLIENT, error);
    if (!impl) return nullptr;
    // The SNI extension carries DNS names only, so an address or an empty name is left out and the
    // handshake goes on without it.
    if (!server_name.empty() && !is_address(server_name))
        gnutls_server_name_set(impl->session, GNUTLS_NAME_DNS, server_name.data(),
                               server_name.size());
    return std::unique_ptr<Session>(new Session(std::move(impl)));
}

// For a fatal alert the code's own text says only that one arrived; which one has to be fetched
// from the session.
void Session::fail(int code) {
    error_ = reason(code);
    if (code == GNUTLS_E_FATAL_ALERT_RECEIVED)
        error_ += std::string(" (") + gnutls_alert_get_name(gnutls_alert_get(impl_->session)) + ")";
}

// GnuTLS keeps its place between calls, so after Step::more the caller polls and simply calls
// again. Other non-fatal codes are retried at once, up to 16 times in one call.
Session::Step Session::handshake() {
    // Warnings are not the end of it: the handshake goes on after them.
    for (int tries = 0; tries < 16; ++tries) {
        const int rc = gnutls_handshake(impl_->session);
        if (rc == GNUTLS_E_SUCCESS) return Step::done;
        if (rc == GNUTLS_E_AGAIN || rc == GNUTLS_E_INTERRUPTED) return Step::more;
        if (gnutls_error_is_fatal(rc)) {
            fail(rc);
            return Step::failed;
        }
    }
    // The limit keeps a peer that sends warning after warning from holding the caller in this
    // loop. No fatal code exists at this point, so the text is set without fail().
    error_ = "too many warnings during the handshake";
    return Step::failed;
}

bool Session::wants_write() const {
    // GnuTLS gives 1 for an operation interrupted while writing and 0 for reading. A handshake can
    // stop in either direction, so ask again after each Step::more.
    return gnutls_record_get_direction(impl_->session) == 1;
}

ssize_t Session::recv(uint8_t* data, size_t n) {
    for (;;) {
        const ssize_t got = gnutls_record_recv(impl_->session, data, n);
        // Zero is the peer's proper TLS close.
        if (got >= 0) return got;
        if (got == GNUTLS_E_INTERRUPTED) continue;
        if (got == GNUTLS_E_AGAIN) {
            errno = EAGAIN;
            return -1;
        }
        // A peer that closes the socket without the TLS goodbye has hung up all the same.
        if (got == GNUTLS_E_PREMATURE_TERMINATION) return 0;
        // A warning alert, for instance, brings no data but leaves the session usable, so it looks
        // to the caller like a socket that is not ready.
        if (!gnutls_error_is_fatal(static_cast<int>(got))) {
            errno = EAGAIN;
            return -1;
        }
        fail(static_cast<int>(got));
        // Set after fail(), whose string work could change errno.
        errno = ECONNRESET;
        return -1;
    }
}

ssize_t Session::send(const uint8_t* data, size_t n) {
    constexpr size_t kRecord = 16384;
    // One call sends at most one record's worth, so the caller must loop on the count returned.
    // With n = 20000, want is 16384; if the socket is full, unsent_ keeps 16384 and the next call
    // uses that size whatever its n. That call must therefore pass the same bytes, at least
    // unsent_ of them. Once they are sent, the remaining 3616 go in a further call.
    const size_t want = unsent_ ? unsent_ : std::min(n, kRecord);
    for (;;) {
        const ssize_t sent = gnutls_record_send(impl_->session, data, want);
        if (sent >= 0) {
            unsent_ = 0;
            return sent;
        }
        if (sent == GNUTLS_E_INTERRUPTED) continue;
        if (sent == GNUTLS_E_AGAIN) {
            unsent_ = want;
            errno = EAGAIN;
            return -1;
        }
        fail(static_cast<int>(sent));
        errno = EPIPE;
        return -1;
    }
}

// Reading 400 bytes of a 1000-byte record leaves 600 here, already taken off the socket. Drain
// them before polling, or they may wait until the peer sends more.
size_t Session::buffered() const {
    return gnutls_record_check_pending(impl_->session);
}

// GNUTLS_SHUT_WR sends the closing alert without waiting for the peer's. The result is dropped, as
// the session is ending anyway.
void Session::bye() {
    gnutls_bye(impl_->session, GNUTLS_SHUT_WR);
}

bool Session::verify_trusted(const std::string& host, std::string& why) const {
    unsigned status = 0;
    // A negative result means the check could not be carried out, while status holds the faults of
    // a check that was. An empty host becomes null, which leaves the name unchecked.
    const int rc = gnutls_certificate_verify_peers3(impl_->session,
                                                    host.empty() ? nullptr : host.c_str(), &status);
    if (rc < 0) {
        why = reason(rc);
        return false;
    }
    if (status == 0) return true;
    Datum text;
    if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text.d, 0) < 0) {
        why = "the certificate is not trusted";
    } else {
        why.assign(reinterpret_cast<const char*>(text.d.data), text.d.size);
        while (!why.empty() && why.back() == ' ') why.pop_back();
    }
    return false;
}

bool Session::verify_pinned(const std::vector<uint8_t>& pinned, std::string& why) const {
    unsigned count = 0;
    // The array belongs to the session and must not be freed. Entry 0 is the server's own
    // certificate; the rest of its chain plays no part in the pin.
    const gnutls_datum_t* peers = gnutls_certificate_get_peers(impl_->session, &count);
    if (!peers || count == 0) {
        why = "the server sent no certificate";
        return false;
    }
    // The sizes are compared first, since std::equal reads as many peer bytes as pinned has. The
    // whole certificate must match, so one renewed with the same key is refused. The host name is
    // not looked at.
    if (peers[0].size != pinned.size() ||
        !std::equal(pinned.begin(), pinned.end(), peers[0].data)) {
        why = "the certificate is not the one pinned (it is SHA-256 " +
              fingerprint(std::vector<uint8_t>(peers[0].data, peers[0].data + peers[0].size)) + ")";
        return false;
    }
    Certificate crt;
    if (gnutls_x509_crt_import(crt.crt, &peers[0], GNUTLS_X509_FMT_DER) < 0) {
        why = "the certificate cannot be read";
        return false;
    }
    why = date_check(crt.crt);
    return why.empty();
}

std::string Session::description() const {
    const char* version = gnutls_protocol_get_name(gnutls_protocol_get_version(impl_->session));
    const char* cipher = gnutls_cipher_get_name(gnutls_cipher_get(impl_->session));
    return std::string(version ? version : "?") + " " + (cipher ? cipher : "?");
}

bool load_certificate(const std::string& path, std::vector<uint8_t>& der, std::string& error) {
    std::string text;
    if (!read_file(path, text, error)) return false;
    gnutls_datum_t in{reinterpret_cast<unsigned char*>(text.data()),
                      static_cast<unsigned>(text.size())};
    Certificate crt;
    // PEM is tried first, then DER on the same bytes; the error is reported only if both fail.
    if (gnutls_x509_crt_import(crt.crt, &in, GNUTLS_X509_FMT_PEM) < 0 &&
        gnutls_x509_crt_import(crt.crt, &in, GNUTLS_X509_FMT_DER) < 0) {
        error = path + ": no certificate in it";
        return false;
    }
    Datum out;
    // Whichever form the file had, DER comes out, ready to be the `pinned` bytes that
    // verify_pinned() compares.
    if (int rc = gnutls_x509_crt_export2(crt.crt, GNUTLS_X509_FMT_DER, &out.d); rc < 0) {
        error = path + ": " + reason(rc);
        return false;
    }
    der.assign(out.d.data, out.d.data + out.d.size);
    return true;
}

std::string fingerprint(const std::vector<uint8_t>& der) {
    gnutls_datum_t in{const_cast<unsigned char*>(der.data()), static_cast<unsigned>(der.size())};
    unsigned char digest[32];
    size_t size = sizeof digest;
    if (gnutls_fingerprint(GNUTLS_DIG_SHA256, &in, digest, &size) < 0) return "?";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Byte 0xAB gives 10 and 11, so "AB". The 32 bytes make 64 digits and 31 colons, 95
    // characters.
    for (size_t i = 0; i < size; ++i) {
        if (i) out += ':';
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

// Each step runs only while rc is not negative, so the first failure skips the rest and is the one
// reported. `out` is written only after both exports have succeeded.
bool make_self_signed(const std::vector<std::string>& names, std::time_t not_before,
                      std::time_t not_after, SelfSigned& out, std::string& error) {
    if (names.empty()) {
        error = "a certificate needs a name";
        return false;
    }
    struct Key {
        gnutls_x509_privkey_t key = nullptr;
        Key() { gnutls_x509_privkey_init(&key); }
        ~Key() { gnutls_x509_privkey_deinit(key); }
    } key;
    Certificate crt;
    uint8_t serial[16];
    // The macro packs the curve into the bits argument, so this picks P-256 itself and not merely
    // a key size.
    int rc = gnutls_x509_privkey_generate(key.key, GNUTLS_PK_ECDSA,
                                          GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
    if (rc >= 0) rc = gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial);
    // DER integers are signed by their top bit: 0xF3 becomes 0x73.
    serial[0] &= 0x7F;  // a positive number
    // Extensions such as the constraints, key usage and alternative names below exist only in
    // version 3.
    if (rc >= 0) rc = gnutls_x509_crt_set_version(crt.crt, 3);
    if (rc >= 0) rc = gnutls_x509_crt_set_serial(crt.crt, serial, sizeof serial);
    if (rc >= 0)
        rc = gnutls_x509_crt_set_dn_by_oid(crt.crt, GNUTLS_OID_X520_COMMON_NAME, 0, names[0].data(),
                                           static_cast<unsigned>(names[0].size()));
    if (rc >= 0) rc = gnutls_x509_crt_set_activation_time(crt.crt, not_before);
    if (rc >= 0) rc = gnutls_x509_crt_set_expiration_time(crt.crt, not_after);
    // Its own authority, so that a player may name it as the one to trust.
    if (rc >= 0) rc = gnutls_x509_crt_set_basic_constraints(crt.crt, 1, 0);
    // Digital signature serves the TLS handshake with an ECDSA key; certificate signing goes with
    // being an authority.
    if (rc >= 0)
        rc = gnutls_x509_crt_set_key_usage(crt.crt,
                                           GNUTLS_KEY_DIGITAL_SIGNATURE | GNUTLS_KEY_KEY_CERT_SIGN);
    if (rc >= 0) rc = gnutls_x509_crt_set_key_purpose_oid(crt.crt, GNUTLS_KP_TLS_WWW_SERVER, 0);
    for (const std::string& name : names) {
        // The body assigns rc afresh, so without this a later name that succeeds would hide an
        // earlier failure.
        if (rc < 0) break;
        unsigned char ip[16];
        if (inet_pton(AF_INET, name.c_str(), ip) == 1) {
            rc = gnutls_x509_crt_set_subject_alt_name(crt.crt, GNUTLS_SAN_IPADDRESS, ip, 4,
                                                      GNUTLS_FSAN_APPEND);
        } else if (inet_pton(AF_INET6, name.c_str(), ip) == 1) {
            rc = gnutls_x509_crt_set_subject_alt_name(crt.crt, GNUTLS_SAN_IPADDRESS, ip, 16,
                                                      GNUTLS_FSAN_APPEND);
        } else {
            rc = gnutls_x509_crt_set_subject_alt_name(crt.crt, GNUTLS_SAN_DNSNAME, name.data(),
                                                      static_cast<unsigned>(name.size()),
                                                      GNUTLS_FSAN_APPEND);
        }
    }
    // Must precede the key identifier, which is computed from this public key.
    if (rc >= 0) rc = gnutls_x509_crt_set_key(crt.crt, key.key);
    if (rc >= 0) {
        unsigned char id[64];
        size_t id_size = sizeof id;
        rc = gnutls_x509_crt_get_key_id(crt.crt, 0, id, &id_size);
        if (rc >= 0) rc = gnutls_x509_crt_set_subject_key_id(crt.crt, id, id_size);
    }
    // Signing comes last, as the signature covers the fields set above; a later change would
    // invalidate it. The certificate is passed as its own issuer.
    if (rc >= 0) rc = gnutls_x509_crt_sign2(crt.crt, crt.crt, key.key, GNUTLS_DIG_SHA256, 0);
    Datum cert_pem, key_pem;
    if (rc >= 0) rc = gnutls_x509_crt_export2(crt.crt, GNUTLS_X509_FMT_PEM, &cert_pem.d);
    if (rc >= 0) rc = gnutls_x509_privkey_export2(key.key, GNUTLS_X509_FMT_PEM, &key_pem.d);
    if (rc < 0) {
        error = "cannot make the certificate: " + reason(rc);
        return false;
    }
    out.certificate.assign(reinterpret_cast<const char*>(cert_pem.d.data), cert_pem.d.size);
    out.key.assign(reinterpret_cast<const char*>(key_pem.d.data), key_pem.d.size);
    return true;
}

}  // namespace tls
