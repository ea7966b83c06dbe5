#include "server/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>

#include "server/file_receive.h"
#include "server/opx_codec.h"
#include "server/upload_store.h"

namespace server {
namespace {

uint64_t now_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

constexpr size_t READ_CHUNK = 64 * 1024;
constexpr uint64_t CLOSE_GRACE_MS = 5000;  // a hang-up waits this long for its output to leave

const char* state_name(Session::State s) {
    switch (s) {
        case Session::State::Identifying:
            return "identifying";
        case Session::State::Pseudonym:
            return "pseudonym";
        case Session::State::Password:
            return "password";
        case Session::State::Checking:
            return "checking";
        case Session::State::LoggedIn:
            return "logged-in";
        case Session::State::LoggedOut:
            return "logged-out";
    }
    return "?";
}

}  // namespace

struct Server::Connection {
    Connection(SessionId id, int fd_in, SessionHost& host, const Session::Limits& limits,
               std::string peer_in, uint64_t now)
        : fd(fd_in), session(id, host, limits), peer(std::move(peer_in)), since(now) {}
    ~Connection() {
        if (fd >= 0) close(fd);
    }
    size_t queued() const { return out.size() - out_pos; }

    int fd;
    Session session;
    std::string peer;
    uint64_t since;  // connected, or last logged out
    std::vector<uint8_t> out;
    size_t out_pos = 0;
    std::vector<uint8_t> pending;  // read but not yet taken by the session
    bool closing = false;
    uint64_t closing_since = 0;
    bool dead = false;
    // Set when a write found the call gone: a send happens inside other
    // units' loops over their players, so the drop waits for the run loop.
    const char* failed = nullptr;
    std::unique_ptr<FilePush> push;       // while a file goes to the client
    std::unique_ptr<FileReceive> upload;  // while a file comes from the client
    bool transfer_heard = false;          // the client answered the transfer
    bool request_due = false;             // request_file waits for the push to end
    std::string upload_source;            // the path the request named
    bool transfer() const { return push || upload; }
};

Server::Server(const Settings& settings, Log& log, Accounts& accounts)
    : settings_(settings), log_(log), accounts_(accounts), worker_(settings.hash_cost) {
    frames_.set(FRAME_FILE_REPORT,
                [this](Session& s, std::span<const uint8_t> p) { file_report(s, p); });
}

Server::~Server() {
    connections_.clear();
    if (listen_fd_ >= 0) close(listen_fd_);
    for (int fd : wake_)
        if (fd >= 0) close(fd);
}

bool Server::start(std::string& error) {
    if (!passwords_init() || !worker_.started()) {
        error = "the password hashing cannot start";
        return false;
    }
    // Unknown pseudonyms are checked against this, so that they take as long
    // as known ones.
    if (!hash_password(Secret("decoy"), settings_.hash_cost, decoy_hash_)) {
        error = "cannot hash passwords (not enough memory?)";
        return false;
    }
    if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::string host;
    uint16_t port = 0;
    if (!split_host_port(settings_.listen, host, port)) {
        error = "bad listen address '" + settings_.listen + "'";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        error = settings_.listen + ": " + gai_strerror(rc);
        return false;
    }
    for (addrinfo* a = found; a; a = a->ai_next) {
        int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 64) == 0) {
            listen_fd_ = fd;
            break;
        }
        error = settings_.listen + ": " + std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(found);
    if (listen_fd_ < 0) {
        if (error.empty()) error = settings_.listen + ": no address to listen on";
        return false;
    }
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    error.clear();
    log_.event("listening on %s port %u", log_escape(host).c_str(), port_);
    return true;
}

void Server::stop() {
    stopping_.store(true);
    const char one = 1;
    if (wake_[1] >= 0) {
        [[maybe_unused]] ssize_t n = write(wake_[1], &one, 1);
    }
}

void Server::call(std::function<void()> fn) {
    std::promise<void> done;
    auto future = done.get_future();
    {
        std::lock_guard lock(posted_mutex_);
        posted_.push_back([&] {
            fn();
            done.set_value();
        });
    }
    const char one = 1;
    [[maybe_unused]] ssize_t n = write(wake_[1], &one, 1);
    future.wait();
}

void Server::run_posted() {
    char drain[64];
    while (read(wake_[0], drain, sizeof drain) > 0) {
    }
    std::vector<std::function<void()>> todo;
    {
        std::lock_guard lock(posted_mutex_);
        todo.swap(posted_);
    }
    for (auto& fn : todo) fn();
}

void Server::run() {
    std::vector<pollfd> fds;
    std::vector<Connection*> polled;
    std::vector<uint8_t> buffer(READ_CHUNK);
    while (!stopping_.load()) {
        fds.clear();
        polled.clear();
        const bool room = connections_.size() < settings_.max_connections;
        fds.push_back({wake_[0], POLLIN, 0});
        fds.push_back({worker_.fd(), POLLIN, 0});
        fds.push_back({listen_fd_, static_cast<short>(room ? POLLIN : 0), 0});
        for (auto& [id, c] : connections_) {
            short events = 0;
            // A peer that does not read what it is sent is not read either.
            if (!c->closing && c->queued() < settings_.out_soft_limit &&
                c->session.state() != Session::State::Checking)
                events |= POLLIN;
            if (c->queued() > 0) events |= POLLOUT;
            fds.push_back({c->fd, events, 0});
            polled.push_back(c.get());
        }
        int n = poll(fds.data(), fds.size(), poll_timeout(now_ms()));
        if (n < 0 && errno != EINTR) {
            log_.event("poll failed: %s", std::strerror(errno));
            break;
        }
        if (n > 0) {
            if (fds[0].revents) run_posted();
            if (fds[1].revents) take_login_results();
            if (fds[2].revents & POLLIN) accept_calls();
            for (size_t i = 0; i < polled.size(); ++i) {
                Connection& c = *polled[i];
                const short r = fds[i + 3].revents;
                if (c.dead || r == 0) continue;
                if (r & (POLLERR | POLLNVAL)) {
                    drop(c, "line-error");
                    continue;
                }
                if (r & POLLOUT) flush(c);
                if (!c.dead && (r & (POLLIN | POLLHUP))) {
                    ssize_t got = recv(c.fd, buffer.data(), buffer.size(), 0);
                    if (got > 0) {
                        c.pending.insert(c.pending.end(), buffer.begin(), buffer.begin() + got);
                        feed(c);
                    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                        drop(c, "hang-up");
                    }
                }
            }
        }
        drop_failed();
        timers(now_ms());
        drop_failed();
        std::erase_if(connections_, [](const auto& kv) { return kv.second->dead; });
    }
    log_.event("stopping with %zu connections", connections_.size());
    for (auto& [id, c] : connections_) drop(*c, "server-stopping");
    connections_.clear();
}

int Server::poll_timeout(uint64_t now) const {
    uint64_t soonest = UINT64_MAX;
    for (const auto& [id, c] : connections_) {
        if (c->session.in_frame()) soonest = std::min(soonest, c->session.frame_deadline());
        if (c->push) soonest = std::min(soonest, c->push->deadline());
        if (c->upload) soonest = std::min(soonest, c->upload->deadline());
        if (c->closing) soonest = std::min<uint64_t>(soonest, c->closing_since + CLOSE_GRACE_MS);
        if (c->session.state() != Session::State::LoggedIn)
            soonest = std::min(soonest, c->since + uint64_t{settings_.login_timeout_s} * 1000);
    }
    if (soonest == UINT64_MAX) return -1;
    return soonest <= now ? 0 : static_cast<int>(std::min<uint64_t>(soonest - now, 60000));
}

void Server::timers(uint64_t now) {
    for (auto& [id, c] : connections_) {
        if (c->dead) continue;
        c->session.tick(now);
        if (c->push) push_output(*c, c->push->tick(now));
        if (c->upload) upload_output(*c, c->upload->tick(now));
        if (c->closing && now >= c->closing_since + CLOSE_GRACE_MS) {
            drop(*c, "hang-up-output-stuck");
        } else if (c->session.state() != Session::State::LoggedIn && !c->closing &&
                   now >= c->since + uint64_t{settings_.login_timeout_s} * 1000) {
            log_.event("conn=%u login-timeout", id);
            hang_up(c->session, "login-timeout");
        }
    }
}

void Server::accept_calls() {
    for (;;) {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (connections_.size() >= settings_.max_connections) {
            log_.event("call refused: %zu connections already", connections_.size());
            close(fd);
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char host[NI_MAXHOST] = "?";
        char serv[NI_MAXSERV] = "?";
        getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV);
        const SessionId id = next_session_++;
        Session::Limits limits;
        limits.frame_timeout_ms = settings_.frame_timeout_ms;
        limits.max_login_failures = settings_.max_login_failures;
        SessionHost& self = *this;
        auto c = std::make_unique<Connection>(id, fd, self, limits, std::string(host) + ":" + serv,
                                              now_ms());
        Connection& ref = *c;
        connections_.emplace(id, std::move(c));
        log_.event("conn=%u call from %s", id, ref.peer.c_str());
        ref.session.start();
    }
}

void Server::feed(Connection& c) {
    if (c.dead || c.closing || c.pending.empty()) return;
    if (c.transfer()) {
        feed_transfer(c);
        return;
    }
    size_t taken = c.session.feed(c.pending, now_ms());
    c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<std::ptrdiff_t>(taken));
}

void Server::flush(Connection& c, bool may_drop) {
    while (c.queued() > 0) {
        ssize_t n = ::send(c.fd, c.out.data() + c.out_pos, c.queued(), MSG_NOSIGNAL);
        if (n > 0) {
            c.out_pos += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        end_call(c, "line-error", may_drop);
        return;
    }
    if (c.out_pos == c.out.size()) {
        c.out.clear();
        c.out_pos = 0;
    } else if (c.out_pos > c.out.size() / 2) {
        c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(c.out_pos));
        c.out_pos = 0;
    }
    if (c.closing && c.queued() == 0) end_call(c, "hung-up-by-server", may_drop);
}

void Server::end_call(Connection& c, const char* reason, bool now) {
    if (now) {
        drop(c, reason);
    } else if (!c.failed) {
        c.failed = reason;
    }
}

void Server::drop_failed() {
    // A drop tells the other units, whose sends may find more calls gone.
    for (bool again = true; again;) {
        again = false;
        for (auto& [id, c] : connections_) {
            if (c->dead || !c->failed) continue;
            drop(*c, c->failed);
            again = true;
        }
    }
}

void Server::drop(Connection& c, const char* reason) {
    if (c.dead) return;
    c.dead = true;
    leave_game(c.session);
    const std::string& p = c.session.pseudo();
    if (c.session.state() == Session::State::LoggedIn) {
        auto it = logged_in_.find(lower(p));
        if (it != logged_in_.end() && it->second == c.session.id()) logged_in_.erase(it);
        left_lobby(c.session);
    }
    std::erase(waiting_for_game_, c.session.id());
    log_.event("conn=%u closed %s state=%s pseudo=\"%s\" faults=%u", c.session.id(), reason,
               state_name(c.session.state()), log_escape(p).c_str(), c.session.faults());
    shutdown(c.fd, SHUT_RDWR);
}

Server::Connection* Server::connection(SessionId id) {
    auto it = connections_.find(id);
    return it == connections_.end() || it->second->dead || it->second->failed ? nullptr
                                                                              : it->second.get();
}

Session* Server::session(SessionId id) {
    Connection* c = connection(id);
    return c ? &c->session : nullptr;
}

Session* Server::session_of(const std::string& pseudo) {
    auto it = logged_in_.find(lower(pseudo));
    return it == logged_in_.end() ? nullptr : session(it->second);
}

bool Server::push_file(SessionId id, std::vector<uint8_t> content, const std::string& name) {
    Connection* c = connection(id);
    if (!c || c->transfer() || c->session.state() != Session::State::LoggedIn) return false;
    if (content.size() > 0xFFFFFF) return false;
    log_.event("conn=%u push name=\"%s\" size=%zu", id, log_escape(name).c_str(), content.size());
    send_frame(id, 0xE0, {});
    c->transfer_heard = false;
    c->push = std::make_unique<FilePush>(std::move(content), name);
    push_output(*c, c->push->start(now_ms()));
    return true;
}

void Server::push_configured_file(SessionId id) {
    std::ifstream in(settings_.push_file, std::ios::binary);
    if (!in) {
        log_.event("push file cannot be read: %s", log_escape(settings_.push_file).c_str());
        return;
    }
    std::vector<uint8_t> content{std::istreambuf_iterator<char>(in), {}};
    // The client is given the base name only: it creates it in its own directory.
    const size_t slash = settings_.push_file.find_last_of('/');
    push_file(
        id, std::move(content),
        slash == std::string::npos ? settings_.push_file : settings_.push_file.substr(slash + 1));
}

void Server::push_output(Connection& c, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) send(c.session, bytes);
    if (!c.push || !c.push->finished()) return;
    if (c.push->succeeded()) {
        log_.event("conn=%u push done bytes=%zu", c.session.id(), c.push->bytes_sent());
    } else {
        log_.event("conn=%u push failed: %s", c.session.id(), c.push->failure().c_str());
    }
    c.push.reset();
    start_due_request(c);
}

void Server::feed_transfer(Connection& c) {
    const uint64_t now = now_ms();
    size_t i = 0;
    // Frames the client sent before it took the transfer's command are the lobby's.
    while (!c.transfer_heard && i < c.pending.size()) {
        if (c.pending[i] == '=' && !c.session.in_frame()) {
            c.transfer_heard = true;
            break;
        }
        c.session.feed(std::span(&c.pending[i], 1), now);
        ++i;
        if (c.dead || c.closing || !c.transfer()) break;
    }
    const std::span<const uint8_t> rest = std::span(c.pending).subspan(i);
    if (c.dead || c.closing) {
        c.pending.clear();
        return;
    }
    if (c.push) {
        push_output(c, c.push->feed(rest, now));
    } else if (c.upload) {
        upload_output(c, c.upload->feed(rest, now));
    } else {
        c.session.feed(rest, now);
    }
    c.pending.clear();
}

bool Server::request_file(SessionId id, const std::string& source) {
    Connection* c = connection(id);
    if (!c || c->transfer() || c->session.state() != Session::State::LoggedIn) return false;
    // The directory named to the client comes back before the name it sends.
    const std::string label = player_directory_name(c->session.pseudo());
    log_.event("conn=%u request path=\"%s\"", id, log_escape(source).c_str());
    // Its report comes before the file and tells whether the file came whole.
    FileQuery query;
    query.name = source;
    send_frame(id, FRAME_FILE_QUERY, file_query_payload(query));
    send_frame(id, FRAME_SEND_FILE, send_file_payload(source, label));
    c->upload_source = source;
    c->transfer_heard = false;
    c->upload = std::make_unique<FileReceive>(settings_.upload_dir + "/" + label, label, now_ms());
    return true;
}

void Server::upload_output(Connection& c, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) send(c.session, bytes);
    if (!c.upload || !c.upload->finished()) return;
    for (const FileReceive::Stored& f : c.upload->stored())
        log_.event("conn=%u upload stored path=\"%s\" bytes=%u resumed-at=%u", c.session.id(),
                   log_escape(f.path, 256).c_str(), f.size, f.resumed_at);
    if (c.upload->succeeded()) {
        log_.event("conn=%u upload done files=%zu", c.session.id(), c.upload->stored().size());
    } else {
        log_.event("conn=%u upload failed: %s", c.session.id(),
                   log_escape(c.upload->failure(), 256).c_str());
    }
    const bool again = c.upload->resumed_differs();
    c.upload.reset();
    if (again) request_file(c.session.id(), c.upload_source);
}

void Server::start_due_request(Connection& c) {
    if (!c.request_due || c.transfer() || c.dead || c.closing) return;
    c.request_due = false;
    request_file(c.session.id(), settings_.request_file);
}

bool Server::query_file(SessionId id, const FileQuery& query) {
    Connection* c = connection(id);
    // A frame sent during a transfer would be taken for line noise.
    if (!c || c->transfer() || c->session.state() != Session::State::LoggedIn) return false;
    log_.event("conn=%u query kind=%u name=\"%s\"", id, query.kind, log_escape(query.name).c_str());
    return send_frame(id, FRAME_FILE_QUERY, file_query_payload(query));
}

void Server::file_report(Session& s, std::span<const uint8_t> payload) {
    FileReport r;
    if (!parse_file_report(payload, r)) {
        s.report_fault(Session::FaultKind::UnhandledFrame, "file-report-too-short");
        return;
    }
    Connection* c = connection(s.id());
    // FFFFFFFFh for a file with bytes is a client that could not read it.
    const bool checked = r.exists && (r.crc != 0xFFFFFFFFu || r.size == 0);
    if (c && c->upload && checked && r.kind == FileQuery::PATH && r.path == c->upload_source)
        c->upload->expect(r.size, r.crc);
    if (r.exists) {
        log_.event("conn=%u file report kind=%u path=\"%s\" size=%u crc=%08X", s.id(), r.kind,
                   log_escape(r.path, 256).c_str(), r.size, r.crc);
    } else {
        log_.event("conn=%u file report kind=%u path=\"%s\" missing", s.id(), r.kind,
                   log_escape(r.path, 256).c_str());
    }
}

bool Server::send_frame(SessionId id, uint8_t type, std::span<const uint8_t> payload) {
    Session* s = session(id);
    if (!s) return false;
    scratch_.clear();
    if (!append_link_frame(scratch_, type, payload)) return false;
    send(*s, scratch_);
    return true;
}

void Server::send(Session& s, std::span<const uint8_t> bytes) {
    Connection* c = connection(s.id());
    if (!c) return;
    const bool idle = c->queued() == 0;
    c->out.insert(c->out.end(), bytes.begin(), bytes.end());
    if (c->queued() > settings_.out_hard_limit) {
        end_call(*c, "output-overflow", false);
        return;
    }
    if (idle) flush(*c, false);  // most writes leave at once, without waiting for poll
}

void Server::hang_up(Session& s, const char* reason) {
    Connection* c = connection(s.id());
    if (!c || c->closing) return;
    log_.event("conn=%u hang-up %s", s.id(), reason);
    c->closing = true;
    c->closing_since = now_ms();
    c->pending.clear();
    leave_game(s);
    if (c->queued() == 0) drop(*c, reason);
}

void Server::fault(Session& s, const char* what) {
    log_.event("conn=%u fault %s (dropped; further ones not logged)", s.id(), what);
}

void Server::check_login(Session& s, const std::string& pseudo, Secret password) {
    const uint64_t ticket = next_ticket_++;
    Accounts::Record rec;
    const Accounts::Result r = accounts_.find(pseudo, rec);
    if (r == Accounts::Result::Ok) {
        logins_[ticket] = PendingLogin{s.id(), PendingLogin::Mode::Verify, rec.pseudo, rec.credit};
        worker_.verify(ticket, rec.hash, std::move(password));
        return;
    }
    if (r == Accounts::Result::Failed)
        log_.event("conn=%u accounts error: %s", s.id(),
                   log_escape(accounts_.last_error()).c_str());
    if (r == Accounts::Result::Missing && settings_.create_on_login && valid_pseudonym(pseudo) &&
        password.view().size() >= 1) {
        logins_[ticket] = PendingLogin{s.id(), PendingLogin::Mode::Create, pseudo, 0};
        worker_.hash(ticket, std::move(password));
        return;
    }
    logins_[ticket] = PendingLogin{s.id(), PendingLogin::Mode::Decoy, pseudo, 0};
    worker_.verify(ticket, decoy_hash_, std::move(password));
}

void Server::take_login_results() {
    for (auto& result : worker_.take_results()) {
        auto it = logins_.find(result.ticket);
        if (it == logins_.end()) continue;
        PendingLogin login = std::move(it->second);
        logins_.erase(it);
        Connection* c = connection(login.session);
        if (!c) continue;  // the caller went away meanwhile
        Session::Outcome outcome = Session::Outcome::Refused;
        const char* why = "wrong-password";
        switch (login.mode) {
            case PendingLogin::Mode::Verify:
                if (result.ok) {
                    outcome = login.credit >= settings_.min_credit ? Session::Outcome::Accepted
                                                                   : Session::Outcome::NoCredit;
                    why = outcome == Session::Outcome::Accepted ? "accepted" : "no-credit";
                }
                break;
            case PendingLogin::Mode::Create: {
                why = "cannot-create";
                if (!result.ok) break;
                const Accounts::Result add =
                    accounts_.add(login.pseudo, result.hash, settings_.create_credit);
                if (add == Accounts::Result::Ok) {
                    log_.event("conn=%u account created pseudo=\"%s\" credit=%lld", login.session,
                               log_escape(login.pseudo).c_str(),
                               static_cast<long long>(settings_.create_credit));
                    outcome = settings_.create_credit >= settings_.min_credit
                                  ? Session::Outcome::Accepted
                                  : Session::Outcome::NoCredit;
                    why = outcome == Session::Outcome::Accepted ? "accepted" : "no-credit";
                }
                break;
            }
            case PendingLogin::Mode::Decoy:
                why = "unknown-pseudonym";
                break;
        }
        log_.event("conn=%u login pseudo=\"%s\" %s", login.session,
                   log_escape(login.pseudo).c_str(), why);
        if (outcome == Session::Outcome::Accepted) {
            // A player calling again while an old call lingers takes it over.
            if (Session* old = session_of(login.pseudo); old && old->id() != login.session) {
                logged_in_.erase(lower(login.pseudo));
                hang_up(*old, "replaced-by-new-call");
            }
            accounts_.note_login(login.pseudo);
        }
        c->session.login_result(outcome);
        feed(*c);
    }
}

void Server::logged_in(Session& s) {
    logged_in_[lower(s.pseudo())] = s.id();
    for (const SessionHandler& h : login_handlers_) h(s);
    if (FileQuery q; !settings_.query_file.empty() && parse_file_query(settings_.query_file, q))
        query_file(s.id(), q);
    if (!settings_.push_file.empty()) push_configured_file(s.id());
    if (Connection* c = connection(s.id()); c && !settings_.request_file.empty()) {
        c->request_due = true;
        start_due_request(*c);
    }
    if (settings_.auto_game == 0) return;
    waiting_for_game_.push_back(s.id());
    if (waiting_for_game_.size() < settings_.auto_game) return;
    std::vector<std::string> names;
    for (SessionId id : waiting_for_game_)
        if (Session* w = session(id)) names.push_back(w->pseudo());
    waiting_for_game_.clear();
    form_game(names);
}

void Server::logged_out(Session& s) {
    log_.event("conn=%u logout pseudo=\"%s\"", s.id(), log_escape(s.pseudo()).c_str());
    leave_game(s);
    left_lobby(s);
    auto it = logged_in_.find(lower(s.pseudo()));
    if (it != logged_in_.end() && it->second == s.id()) logged_in_.erase(it);
    std::erase(waiting_for_game_, s.id());
    if (Connection* c = connection(s.id())) c->since = now_ms();
}

void Server::left_lobby(Session& s) {
    for (const SessionHandler& h : leave_handlers_) h(s);
}

void Server::leave_game(Session& s) {
    const uint32_t game = relay_.game_of(s.id());
    if (game == 0) return;
    relay_.leave(s.id());
    s.set_own_marker(std::nullopt);
    log_.event("conn=%u left game %u", s.id(), game);
}

uint32_t Server::form_game(const std::vector<std::string>& pseudos) {
    std::vector<SessionId> ids;
    for (const std::string& p : pseudos) {
        Session* s = session_of(p);
        if (!s) return 0;
        ids.push_back(s->id());
    }
    const uint32_t game = relay_.form_game(ids);
    if (game == 0) return 0;
    for (const Station& st : *relay_.stations(game)) {
        Session* s = session(st.session);
        s->set_own_marker(st.marker);
        log_.event("conn=%u game %u station %u marker %04x pseudo=\"%s\"", st.session, game,
                   st.number, st.marker, log_escape(s->pseudo()).c_str());
    }
    return game;
}

void Server::client_frame(Session& s, uint8_t type, std::span<const uint8_t> payload) {
    if (!frames_.dispatch(s, type, payload))
        s.report_fault(Session::FaultKind::UnhandledFrame, "frame-type-not-handled-yet");
}

void Server::opx_frame(Session& s, uint8_t dest, uint8_t source, std::span<const uint8_t> payload) {
    switch (relay_.route(s.id(), dest, route_)) {
        case Relay::Route::ToServer:
            if (station_handler_) {
                station_handler_(s, payload);
            } else {
                const std::string_view text(reinterpret_cast<const char*>(payload.data()),
                                            payload.size());
                log_.event("conn=%u opx to server len=%zu%s", s.id(), payload.size(),
                           text == "ACKEXEC" ? " ACKEXEC" : "");
            }
            return;
        case Relay::Route::NotInGame:
            s.report_fault(Session::FaultKind::OpxNotInGame, "opx-outside-a-game");
            return;
        case Relay::Route::NoSuchStation:
            s.report_fault(Session::FaultKind::OpxNoSuchStation, "opx-for-missing-station");
            return;
        case Relay::Route::Delivered:
            break;
    }
    const Station* me = relay_.station_of(s.id());
    if (source != me->number)
        s.report_fault(Session::FaultKind::OpxSourceMismatch, "opx-source-rewritten");
    scratch_.clear();
    append_opx_frame(scratch_, 0, dest, me->number, payload);
    // Copy the targets first: sending can drop a connection and change the game.
    std::vector<Station> targets;
    for (const Station* t : route_) targets.push_back(*t);
    for (const Station& t : targets) {
        Connection* c = connection(t.session);
        if (!c || c->closing) continue;
        if (c->queued() >= settings_.out_soft_limit) {
            // Game traffic is not retried by anyone: a late frame is worth less than none.
            c->session.report_fault(Session::FaultKind::OutputFull, "opx-dropped-line-full");
            continue;
        }
        scratch_[0] = static_cast<uint8_t>(t.marker & 0xFF);
        scratch_[1] = static_cast<uint8_t>(t.marker >> 8);
        send(c->session, scratch_);
    }
}

}  // namespace server
