/*
 * Runs a TLS client handshake over an already connected socket and ends in a net::Stream that
 * carries the call. start() loads what the certificate is checked against and sends the first
 * message, step() is repeated until it stops answering `more`, and take_stream() then moves the
 * socket and session out. Until that move, Impl owns both, so dropping the TlsDial ends the call.
 */
#include "linebox/tls_dial.h"

#include <vector>

#include "host/tls_session.h"

namespace linebox {

namespace {

// The call's records once the certificate has passed; the session ends with
// the TLS goodbye when the stream lets it go.
class TlsTransport : public net::Transport {
  public:
    TlsTransport(std::unique_ptr<tls::Credentials> creds, std::unique_ptr<tls::Session> session)
        : creds_(std::move(creds)), session_(std::move(session)) {}
    // Runs before the members are destroyed, so the session still exists for its goodbye.
    ~TlsTransport() override { session_->bye(); }
    ssize_t recv(uint8_t* data, size_t n) override { return session_->recv(data, n); }
    ssize_t send(const uint8_t* data, size_t n) override { return session_->send(data, n); }
    size_t buffered() const override { return session_->buffered(); }

  private:
    std::unique_ptr<tls::Credentials> creds_;  // the session's, so it goes last
    std::unique_ptr<tls::Session> session_;
};

std::string handshake_failure(const tls::Session& session) {
    return "the TLS handshake failed (is it a TLS server?): " + session.error();
}

}  // namespace

struct TlsDial::Impl {
    int fd = -1;
    std::string host;
    CallTarget target;
    std::vector<uint8_t> pinned;
    std::unique_ptr<tls::Credentials> creds;
    std::unique_ptr<tls::Session> session;
    // The session was made on this descriptor, so it goes before the socket is closed.
    ~Impl() {
        session.reset();
        net::close_fd(fd);
    }
};

TlsDial::TlsDial(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TlsDial::~TlsDial() = default;

std::unique_ptr<TlsDial> TlsDial::start(int fd, const CallTarget& target, std::string& error) {
    auto impl = std::make_unique<Impl>();
    // From here Impl owns the socket, and each early return below closes it through ~Impl.
    impl->fd = fd;
    impl->target = target;
    uint16_t port = 0;
    net::split_host_port(target.address, impl->host, port);
    // A pin file wins over a CA file when both are set; with neither, the system's authorities
    // apply.
    if (!target.pin_file.empty()) {
        if (!tls::load_certificate(target.pin_file, impl->pinned, error)) return nullptr;
        impl->creds = tls::Credentials::client_none(error);
    } else if (!target.ca_file.empty()) {
        impl->creds = tls::Credentials::client_file(target.ca_file, error);
    } else {
        impl->creds = tls::Credentials::client_system(error);
    }
    if (!impl->creds) return nullptr;
    impl->session = tls::Session::client(*impl->creds, fd, impl->host, error);
    if (!impl->session) return nullptr;
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<TlsDial> dial(new TlsDial(std::move(impl)));
    // The client speaks first: its hello leaves now.
    if (dial->impl_->session->handshake() == tls::Session::Step::failed) {
        error = handshake_failure(*dial->impl_->session);
        return nullptr;
    }
    return dial;
}

TlsDial::Step TlsDial::step(std::string& why) {
    Impl& m = *impl_;
    switch (m.session->handshake()) {
        case tls::Session::Step::more:
            return Step::more;
        case tls::Session::Step::failed:
            why = handshake_failure(*m.session);
            return Step::refused;
        case tls::Session::Step::done:
            break;
    }
    // Reached only once the handshake is done: a finished handshake alone does not connect the
    // call. The host name counts only in the unpinned check; a pinned one compares with the loaded
    // certificate.
    const bool ok = m.pinned.empty() ? m.session->verify_trusted(m.host, why)
                                     : m.session->verify_pinned(m.pinned, why);
    return ok ? Step::connected : Step::refused;
}

int TlsDial::fd() const {
    return impl_->fd;
}

bool TlsDial::wants_write() const {
    return impl_->session->wants_write();
}

net::Stream TlsDial::take_stream() {
    Impl& m = *impl_;
    const int fd = m.fd;
    // Keeps ~Impl from closing the socket that the stream now holds.
    m.fd = -1;
    return net::Stream(fd,
                       std::make_unique<TlsTransport>(std::move(m.creds), std::move(m.session)));
}

std::string TlsDial::description() const {
    const CallTarget& t = impl_->target;
    std::string checked = !t.pin_file.empty()  ? "certificate pinned by " + t.pin_file
                          : !t.ca_file.empty() ? "certificate checked against " + t.ca_file
                                               : "certificate checked against the system's CAs";
    // After take_stream() the session is gone, so a pin file `a.pem` then gives "TLS, certificate
    // pinned by a.pem".
    return (impl_->session ? impl_->session->description() : std::string("TLS")) + ", " + checked;
}

}  // namespace linebox
