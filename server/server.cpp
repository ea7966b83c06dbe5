#include "server/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>

#include "host/hop_trace.h"
#include "lib/le.h"
#include "server/backlog.h"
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

// Changes A to Z only, whatever the locale; other bytes stay as they are. The result is the key of
// logged_in_ and by_pseudo_, so "Bob" and "BOB" are one player there.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

constexpr size_t READ_CHUNK = 64 * 1024;
constexpr size_t SPARE_OUT = 16 * 1024;    // what a drained output buffer may keep
constexpr size_t PLAYER_LINE_BYTES = 51;   // a player's record in the lobby's lists
constexpr uint64_t CLOSE_GRACE_MS = 5000;  // a hang-up waits this long for its output to leave
// The client sends its password at once after "passe"; one that does not
// holds a place among the logins being checked.
constexpr uint64_t PASSWORD_WAIT_MS = 20000;
// The client asks four times, 3 units apart, before it gives up on "passe".
constexpr uint64_t QUEUE_WAIT_MS = 30000;
// "passe" is sent no later than this after the pseudonym came, so that it
// arrives well before the client's 3 units run out.
constexpr uint64_t PASSE_SAFE_MS = 6500;
// The hashing of the logins let in at once takes at most this long, so
// that a throttling delay on top of it stays inside the client's 5 units.
constexpr uint64_t LOGIN_WORK_MS = 4000;
constexpr uint64_t CLEAN_EVERY_MS = 60000;
// A call not logged in that has sent nothing for this long gives its place
// to a newcomer when there is no other; a client never pauses this long in
// its login but for the password's check.
constexpr uint64_t QUIET_MS = 1000;
constexpr uint64_t NEVER = UINT64_MAX;
// epoll tags of the descriptors that are not calls (calls are tagged with their id).
constexpr uint64_t TAG_WAKE = UINT64_MAX;
constexpr uint64_t TAG_WORKER = UINT64_MAX - 1;
constexpr uint64_t TAG_LISTEN = UINT64_MAX - 2;
constexpr uint64_t TAG_TLS_LISTEN = UINT64_MAX - 3;
constexpr int MAX_EVENTS = 256;

// Lobby updates that the players and arenas lists sent whole replace.
bool is_list_update(uint8_t type) {
    return (type >= 0xE1 && type <= 0xE4) || (type >= 0xEC && type <= 0xEF);
}

// The settings are in seconds, the rules in milliseconds: a lockout_s of 120 becomes 120000.
// Widening comes before the product, which could pass 32 bits.
LoginThrottle::Rules throttle_rules(const Settings& s, uint32_t free, uint32_t lock_after) {
    LoginThrottle::Rules r;
    r.free = free;
    r.max_delay_ms = s.throttle_max_delay_ms;
    r.lock_after = lock_after;
    r.lockout_ms = uint64_t{s.lockout_s} * 1000;
    r.window_ms = uint64_t{s.throttle_window_s} * 1000;
    return r;
}

// Calls not logged in never take the last places: a quarter of them (one at
// least) is kept for players.
size_t unauthenticated_cap(const Settings& s) {
    const size_t places = s.max_connections;
    const size_t kept = std::max<size_t>(1, places / 4);
    return std::clamp<size_t>(places > kept ? places - kept : 1, 1, s.max_unauthenticated);
}

const char* state_name(Session::State s) {
    switch (s) {
        case Session::State::Identifying:
            return "identifying";
        case Session::State::Pseudonym:
            return "pseudonym";
        case Session::State::Queued:
            return "queued";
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

// A non-blocking socket listening on `address`; -1 with the error. Sets the
// host as written and the port bound.
int open_listener(const std::string& address, int backlog, std::string& host, uint16_t& bound,
                  std::string& error) {
    uint16_t port = 0;
    if (!split_host_port(address, host, port)) {
        error = "bad listen address '" + address + "'";
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        error = address + ": " + gai_strerror(rc);
        return -1;
    }
    int listen_fd = -1;
    for (addrinfo* a = found; a; a = a->ai_next) {
        int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, backlog) == 0) {
            listen_fd = fd;
            break;
        }
        error = address + ": " + std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(found);
    if (listen_fd < 0) {
        if (error.empty()) error = address + ": no address to listen on";
        return -1;
    }
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    bound = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return listen_fd;
}

}  // namespace

struct Server::Connection {
    Connection(SessionId id, int fd_in, SessionHost& host, const Session::Limits& limits,
               std::string address_in, std::string peer_in, uint64_t now)
        : fd(fd_in),
          session(id, host, limits),
          address(std::move(address_in)),
          peer(std::move(peer_in)),
          since(now),
          last_input(now) {}
    ~Connection() {
        if (fd >= 0) close(fd);
    }
    size_t queued() const { return out.size() - out_pos; }
    // What waits for it, sent or held.
    size_t backlog() const { return queued() + held.size(); }

    int fd;
    Session session;
    std::string address;        // the caller's host
    std::string peer;           // host and port
    uint64_t since;             // connected, or last logged out
    uint64_t last_input;        // bytes last came
    uint64_t pseudonym_at = 0;  // the pseudonym last came
    // What the player makes the server send: tokens of its frames and of the
    // bytes they send to others, and the seconds in a row it went over.
    double frame_tokens = 0;
    double fanout_tokens = 0;
    uint64_t budget_at = 0;
    uint64_t window_start = 0;
    bool window_over = false;
    uint32_t strikes = 0;
    uint64_t over_budget = 0;     // its frames dropped
    uint64_t dropped_for_it = 0;  // others' output to it dropped, it reading slowly
    bool lists_stale = false;     // lobby updates to it were dropped
    // The loop's bookkeeping: what epoll watches, the deadline in the set.
    uint32_t interest = 0;
    uint64_t deadline = NEVER;
    bool touched = false;
    bool flush_due = false;  // sent to while an event is handled: written at its end
    bool counted_unauthenticated = false;
    std::vector<uint8_t> out;
    size_t out_pos = 0;
    std::vector<uint8_t> pending;  // read but not yet taken by the session
    bool closing = false;
    uint64_t closing_since = 0;
    bool dead = false;
    // Set when a write found the call gone: a send happens inside other
    // units' loops over their players, so the drop waits for the run loop.
    const char* failed = nullptr;
    // Output that came during a transfer: the client reads the line as
    // packets then, and would skip it as noise.
    std::vector<uint8_t> held;
    std::unique_ptr<FilePush> push;       // while a file goes to the client
    std::unique_ptr<FileReceive> upload;  // while a file comes from the client
    bool transfer_heard = false;          // the client answered the transfer
    bool request_due = false;             // request_file waits for the push to end
    std::string upload_source;            // the path the request named
    // The pseudonym and address whose login is being checked, counted in the throttles.
    std::string check_key;
    bool transfer() const { return push || upload; }
    // A call on the TLS port: its session, and whether its handshake runs
    // (the session starts once it is done).
    std::unique_ptr<tls::Session> tls;
    bool handshaking = false;
};

Server::Server(const Settings& settings, Log& log, Accounts& accounts)
    : settings_(settings),
      log_(log),
      accounts_(accounts),
      worker_(settings.hash_cost, settings.hash_threads),
      by_pair_(throttle_rules(settings, settings.throttle_free, settings.lockout_pseudo_after)),
      by_address_(
          throttle_rules(settings, settings.throttle_address_free, settings.lockout_address_after)),
      unauthenticated_cap_(unauthenticated_cap(settings)) {
    frames_.set(FRAME_FILE_REPORT,
                [this](Session& s, std::span<const uint8_t> p) { file_report(s, p); });
}

Server::~Server() {
    connections_.clear();
    if (epoll_fd_ >= 0) close(epoll_fd_);
    if (listen_fd_ >= 0) close(listen_fd_);
    if (tls_fd_ >= 0) close(tls_fd_);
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
    const uint64_t hash_start = now_ms();
    if (!hash_password(Secret("decoy"), settings_.hash_cost, decoy_hash_)) {
        error = "cannot hash passwords (not enough memory?)";
        return false;
    }
    hash_ms_ = static_cast<double>(std::max<uint64_t>(1, now_ms() - hash_start));
    // Hashes beside each other share the memory bus: timed with every thread busy.
    // A few are enough for the first estimate, which the logins then correct.
    const size_t trial = std::min<size_t>(worker_.threads(), 4);
    for (size_t i = 0; i < trial; ++i) worker_.hash(0, Secret("decoy"));
    for (size_t done = 0; done < trial;) {
        pollfd p{worker_.fd(), POLLIN, 0};
        poll(&p, 1, 1000);
        for (const auto& r : worker_.take_results()) {
            hash_ms_ = std::max<double>(hash_ms_, r.ms);
            ++done;
        }
    }
    measure_hash(static_cast<uint32_t>(hash_ms_));
    if (size_t n = remove_stale_partials(settings_.upload_dir, 0, {}))
        log_.event("removed %zu partial uploads left from before", n);
    if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0) {
        error = std::string("epoll: ") + std::strerror(errno);
        return false;
    }
    std::string host;
    const int somaxconn = system_somaxconn();
    const int backlog = listen_backlog(settings_.max_connections, somaxconn);
    listen_fd_ = open_listener(settings_.listen, backlog, host, port_, error);
    if (listen_fd_ < 0) return false;
    std::string tls_host;
    if (!settings_.tls_listen.empty()) {
        if (!tls_.load(settings_, error)) return false;
        tls_fd_ = open_listener(settings_.tls_listen, backlog, tls_host, tls_port_, error);
        if (tls_fd_ < 0) return false;
    }
    // Always watched: a call the server has no room for is told at once.
    for (auto [fd, tag] : {std::pair{wake_[0], TAG_WAKE}, std::pair{worker_.fd(), TAG_WORKER},
                           std::pair{listen_fd_, TAG_LISTEN}, std::pair{tls_fd_, TAG_TLS_LISTEN}}) {
        if (fd < 0) continue;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = tag;
        epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
    }
    error.clear();
    log_.event("listening on %s port %u", log_escape(host).c_str(), port_);
    if (tls_fd_ >= 0)
        log_.event("listening for TLS calls on %s port %u", log_escape(tls_host).c_str(),
                   tls_port_);
    if (unauthenticated_cap_ < settings_.max_unauthenticated)
        log_.event("calls not logged in: at most %zu, to leave room for players",
                   unauthenticated_cap_);
    if (static_cast<uint32_t>(backlog) < settings_.max_connections)
        log_.event(
            "the system's somaxconn (%d) holds %d calls waiting to be accepted, fewer than "
            "max_connections (%u): a larger burst waits for the SYN retry",
            somaxconn, backlog, settings_.max_connections);
    log_.event("hashing on %zu threads, %.0f ms a hash, %zu logins checked at once at first",
               worker_.threads(), hash_ms_, login_capacity_);
    return true;
}

// The flag is set before the byte is written, so the loop finds it set when the byte wakes it. The
// calls are ended by run as it leaves, not here.
void Server::stop() {
    stopping_.store(true);
    const char one = 1;
    if (wake_[1] >= 0) {
        [[maybe_unused]] ssize_t n = write(wake_[1], &one, 1);
    }
}

// Runs fn on the loop thread and returns when it is done, which is why the posted function may
// refer to locals here. It has to come from another thread while run is going: the loop thread
// would wait for itself.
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

// The pipe is emptied before the list is taken. A function posted in between is in this batch or
// has a byte that wakes the loop again; the other way round, its byte could be swallowed while it
// stayed in the list.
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
    std::vector<uint8_t> buffer(READ_CHUNK);
    epoll_event events[MAX_EVENTS];
    batching_ = true;
    while (!stopping_.load()) {
        flush_batch();
        apply_touched();
        const int n = epoll_wait(epoll_fd_, events, MAX_EVENTS, poll_timeout(now_ms()));
        if (n < 0 && errno != EINTR) {
            log_.event("epoll failed: %s", std::strerror(errno));
            break;
        }
        for (int i = 0; i < n; ++i) {
            const uint64_t tag = events[i].data.u64;
            if (tag == TAG_WAKE) {
                run_posted();
            } else if (tag == TAG_WORKER) {
                take_login_results();
            } else if (tag == TAG_LISTEN || tag == TAG_TLS_LISTEN) {
                accept_calls(tag == TAG_LISTEN ? listen_fd_ : tls_fd_);
            } else if (auto it = connections_.find(static_cast<SessionId>(tag));
                       it != connections_.end() && !it->second->dead) {
                on_ready(*it->second, events[i].events, buffer);
            }
            flush_batch();
        }
        drop_failed();
        timers(now_ms());
        drop_failed();
        admit_queued();
        resync_lists();
        drop_failed();
        for (SessionId id : dead_) connections_.erase(id);
        dead_.clear();
    }
    flush_batch();
    batching_ = false;
    log_.event("stopping with %zu connections", connections_.size());
    for (auto& [id, c] : connections_) drop(*c, "server-stopping");
    connections_.clear();
}

void Server::on_ready(Connection& c, uint32_t events, std::vector<uint8_t>& buffer) {
    touch(c);
    if (events & EPOLLERR) {
        drop(c, "line-error");
        return;
    }
    if (c.handshaking) {
        handshake(c);
        return;
    }
    if (events & EPOLLOUT) flush(c);
    if (c.dead || !(events & (EPOLLIN | EPOLLHUP))) return;
    const ssize_t got = receive(c, buffer);
    hop_trace::event("srv.in", static_cast<long>(got));
    if (got > 0) {
        c.last_input = now_ms();
        c.pending.insert(c.pending.end(), buffer.begin(), buffer.begin() + got);
        feed(c);
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        drop(c, "hang-up");
    }
}

ssize_t Server::receive(Connection& c, std::vector<uint8_t>& buffer) {
    if (!c.tls) return recv(c.fd, buffer.data(), buffer.size(), 0);
    // What the session holds decrypted shows in no poll of the socket: it is
    // all taken now. Past half the buffer only that is read, at most a record,
    // which the other half holds.
    size_t total = 0;
    while (total < buffer.size() && (total < buffer.size() / 2 || c.tls->buffered() > 0)) {
        const ssize_t n = c.tls->recv(buffer.data() + total, buffer.size() - total);
        if (n > 0) {
            total += static_cast<size_t>(n);
            continue;
        }
        if (total == 0) {
            if (n < 0 && errno != EAGAIN)
                log_.event("conn=%u TLS error: %s", c.session.id(), c.tls->error().c_str());
            return n;
        }
        break;
    }
    return static_cast<ssize_t>(total);
}

ssize_t Server::transmit(Connection& c) {
    if (!c.tls) return ::send(c.fd, c.out.data() + c.out_pos, c.queued(), MSG_NOSIGNAL);
    return c.tls->send(c.out.data() + c.out_pos, c.queued());
}

void Server::handshake(Connection& c) {
    switch (c.tls->handshake()) {
        case tls::Session::Step::more:
            return;
        case tls::Session::Step::failed:
            log_.event("conn=%u TLS handshake failed: %s", c.session.id(), c.tls->error().c_str());
            drop(c, "tls-handshake-failed");
            return;
        case tls::Session::Step::done:
            break;
    }
    c.handshaking = false;
    // The caller has spoken: its silence counts from here, as a plain call's from its arrival.
    c.last_input = now_ms();
    log_.event("conn=%u TLS session %s", c.session.id(), c.tls->description().c_str());
    c.session.start();
}

// Notes that the epoll interest or deadline of the call may have changed; apply_touched works both
// out once before the next wait, however many changes came. Ids are kept, as the call may be gone
// by then.
void Server::touch(Connection& c) {
    if (c.touched || c.dead) return;
    c.touched = true;
    touched_.push_back(c.session.id());
}

void Server::apply_touched() {
    for (SessionId id : touched_) {
        auto it = connections_.find(id);
        if (it == connections_.end()) continue;
        Connection& c = *it->second;
        c.touched = false;
        if (c.dead) continue;
        // A place kept for a password that will not come (the caller logged out).
        if (const Session::State st = c.session.state();
            st != Session::State::Password && st != Session::State::Checking)
            reserved_.erase(id);
        uint32_t want = 0;
        // A peer that does not read what it is sent is not read either.
        if (!c.closing && c.queued() < settings_.out_soft_limit &&
            c.session.state() != Session::State::Checking)
            want |= EPOLLIN;
        if (c.queued() > 0) want |= EPOLLOUT;
        if (c.handshaking) want = c.tls->wants_write() ? EPOLLOUT : EPOLLIN;
        if (want != c.interest) {
            epoll_event ev{};
            ev.events = want;
            ev.data.u64 = id;
            epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c.fd, &ev);
            c.interest = want;
        }
        const uint64_t due = next_deadline(c);
        if (due != c.deadline) {
            deadlines_.erase({c.deadline, id});
            if (due != NEVER) deadlines_.emplace(due, id);
            c.deadline = due;
        }
    }
    touched_.clear();
}

// The earliest moment call_timers has work on this call. The conditions in both have to agree: a
// time that call_timers does not act on would be set again as already past, and the loop would
// spin. A call in Identifying with since at 10000 and a login timeout of 60 s is due by 70000.
uint64_t Server::next_deadline(const Connection& c) const {
    uint64_t due = NEVER;
    if (c.session.in_frame()) due = std::min(due, c.session.frame_deadline());
    if (c.push) due = std::min(due, c.push->deadline());
    if (c.upload) due = std::min(due, c.upload->deadline());
    if (c.closing) return std::min<uint64_t>(due, c.closing_since + CLOSE_GRACE_MS);
    const Session::State st = c.session.state();
    if (st != Session::State::LoggedIn)
        due = std::min(due, c.since + uint64_t{settings_.login_timeout_s} * 1000);
    if (st == Session::State::Identifying)
        due = std::min(due, c.last_input + uint64_t{settings_.login_idle_s} * 1000);
    if (st == Session::State::LoggedIn && settings_.idle_timeout_s)
        due = std::min(due, c.last_input + uint64_t{settings_.idle_timeout_s} * 1000);
    if (auto r = reserved_.find(c.session.id());
        r != reserved_.end() && st == Session::State::Password)
        due = std::min(due, r->second + PASSWORD_WAIT_MS);
    return due;
}

// Queued calls stand in order of arrival, so the first is the soonest; delayed logins differ in
// their waits and are all looked at. A time already past gives 0, and the cap of 60000 keeps the
// result within an int.
int Server::poll_timeout(uint64_t now) const {
    uint64_t soonest = next_clean_;
    if (!deadlines_.empty()) soonest = std::min(soonest, deadlines_.begin()->first);
    for (const DelayedLogin& d : delayed_) soonest = std::min(soonest, d.due);
    if (!queued_.empty()) soonest = std::min(soonest, queued_.front().second + QUEUE_WAIT_MS);
    return soonest <= now ? 0 : static_cast<int>(std::min<uint64_t>(soonest - now, 60000));
}

void Server::timers(uint64_t now) {
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
        const SessionId id = deadlines_.begin()->second;
        // The entry is removed and deadline reset to match; the touch makes apply_touched store
        // the next one.
        deadlines_.erase(deadlines_.begin());
        auto it = connections_.find(id);
        if (it == connections_.end() || it->second->dead) continue;
        it->second->deadline = NEVER;
        touch(*it->second);
        call_timers(*it->second, now);
    }
    while (!queued_.empty() && now >= queued_.front().second + QUEUE_WAIT_MS) {
        if (Connection* c = connection(queued_.front().first);
            c && c->session.state() == Session::State::Queued)
            hang_up(c->session, "login-queue-full");
        queued_.pop_front();
    }
    run_delayed_logins(now);
    // The pause is half the age, held between 1 s and 60 s: an age of 20 s gives 20 * 500 = 10000
    // ms, an age of an hour gives 60000 ms.
    if (now >= next_clean_) {
        // Often enough that a partial file goes soon after its age.
        next_clean_ = now + std::clamp<uint64_t>(uint64_t{settings_.upload_part_age_s} * 500, 1000,
                                                 CLEAN_EVERY_MS);
        clean_partials(now, settings_.upload_part_age_s);
    }
}

// The session and the transfer are given the time first and may end the call themselves, hence the
// test for dead after them. A closing call has only its grace time left to watch; for the others
// at most one timeout is acted on.
void Server::call_timers(Connection& c, uint64_t now) {
    c.session.tick(now);
    if (c.push) push_output(c, c.push->tick(now));
    if (c.upload) upload_output(c, c.upload->tick(now));
    if (c.dead) return;
    if (c.closing) {
        if (now >= c.closing_since + CLOSE_GRACE_MS) drop(c, "hang-up-output-stuck");
        return;
    }
    const Session::State st = c.session.state();
    if (st != Session::State::LoggedIn &&
        now >= c.since + uint64_t{settings_.login_timeout_s} * 1000) {
        hang_up(c.session, "login-timeout");
    } else if (st == Session::State::Identifying &&
               now >= c.last_input + uint64_t{settings_.login_idle_s} * 1000) {
        hang_up(c.session, "login-idle");
    } else if (st == Session::State::LoggedIn && settings_.idle_timeout_s &&
               now >= c.last_input + uint64_t{settings_.idle_timeout_s} * 1000) {
        hang_up(c.session, "idle");
    } else if (auto r = reserved_.find(c.session.id()); r != reserved_.end() &&
                                                        st == Session::State::Password &&
                                                        now >= r->second + PASSWORD_WAIT_MS) {
        hang_up(c.session, "no-password");
    }
}

void Server::clean_partials(uint64_t, uint64_t max_age_s) {
    std::vector<std::string> in_use;
    for (const auto& [id, c] : connections_)
        if (c->upload && !c->dead) in_use.push_back(c->upload->partial_path());
    if (size_t n = remove_stale_partials(settings_.upload_dir, max_age_s, in_use))
        log_.event("removed %zu partial uploads older than %llu s", n,
                   static_cast<unsigned long long>(max_age_s));
}

bool Server::address_full(const std::string& address) const {
    auto it = unauthenticated_from_.find(address);
    return it != unauthenticated_from_.end() &&
           it->second >= settings_.max_unauthenticated_per_address;
}

const char* Server::refusal(const std::string& address) const {
    if (connections_.size() - dead_.size() >= settings_.max_connections) return "server full";
    if (unauthenticated_ >= unauthenticated_cap_) return "too many calls not logged in";
    if (address_full(address)) return "too many calls not logged in from there";
    return nullptr;
}

bool Server::hang_up_quietest(const std::string& address, bool from_there) {
    const uint64_t now = now_ms();
    Connection* quietest = nullptr;
    for (auto& [id, c] : connections_) {
        const Session::State st = c->session.state();
        // Calls in the middle of their login are left alone.
        if (c->dead || c->closing || c->failed ||
            (st != Session::State::Identifying && st != Session::State::Pseudonym &&
             st != Session::State::LoggedOut) ||
            now - c->last_input < QUIET_MS || (from_there && c->address != address))
            continue;
        if (!quietest || c->last_input < quietest->last_input) quietest = c.get();
    }
    if (!quietest) return false;
    log_.event("conn=%u hang-up silent-for-a-newcomer", quietest->session.id());
    drop(*quietest, "silent-for-a-newcomer");
    return true;
}

// Compares what should be counted with what was, so it can follow any change of state and repeated
// calls change nothing. An address whose count falls to 0 is removed, which keeps the map small.
void Server::count_unauthenticated(Connection& c) {
    const bool counted = !c.dead && c.session.state() != Session::State::LoggedIn;
    if (counted == c.counted_unauthenticated) return;
    c.counted_unauthenticated = counted;
    if (counted) {
        ++unauthenticated_;
        ++unauthenticated_from_[c.address];
        return;
    }
    --unauthenticated_;
    if (auto it = unauthenticated_from_.find(c.address);
        it != unauthenticated_from_.end() && --it->second == 0)
        unauthenticated_from_.erase(it);
}

void Server::accept_calls(int listen_fd) {
    for (;;) {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        char host[NI_MAXHOST] = "?";
        char serv[NI_MAXSERV] = "?";
        getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV);
        const char* why = refusal(host);
        // A call that has said nothing for a while gives its place to the newcomer.
        // One from the caller's address when it has its share: that makes
        // room under every limit at once.
        if (why && hang_up_quietest(host, address_full(host))) why = refusal(host);
        if (why) {
            log_.event("call from %s refused: %s (%zu calls)", host, why, connections_.size());
            close(fd);
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (settings_.send_buffer) {
            const int size = static_cast<int>(settings_.send_buffer);
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        }
        const SessionId id = next_session_++;
        Session::Limits limits;
        limits.frame_timeout_ms = settings_.frame_timeout_ms;
        limits.max_login_failures = settings_.max_login_failures;
        SessionHost& self = *this;
        auto c = std::make_unique<Connection>(id, fd, self, limits, host,
                                              std::string(host) + ":" + serv, now_ms());
        Connection& ref = *c;
        if (listen_fd == tls_fd_) {
            std::string tls_error;
            ref.tls = tls_.session(fd, tls_error);
            if (!ref.tls) {
                log_.event("call from %s refused: no TLS session (%s)", host, tls_error.c_str());
                continue;
            }
            ref.handshaking = true;
        }
        connections_.emplace(id, std::move(c));
        epoll_event ev{};
        ev.events = ref.interest = EPOLLIN;
        ev.data.u64 = id;
        epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
        count_unauthenticated(ref);
        touch(ref);
        log_.event("conn=%u call from %s%s", id, ref.peer.c_str(), ref.tls ? " (TLS)" : "");
        if (!ref.handshaking) ref.session.start();
    }
}

// Gives the session the waiting bytes; it may take fewer, and the rest goes back to the front of
// pending. Of 100 bytes with 60 taken, 40 stay for the next feed, which comes with new input or
// from answer_login.
void Server::feed(Connection& c) {
    if (c.dead || c.closing || c.pending.empty()) return;
    if (c.transfer()) {
        feed_transfer(c);
        return;
    }
    // A hang-up while the session takes the bytes clears what waits.
    std::vector<uint8_t> in = std::move(c.pending);
    c.pending.clear();
    const size_t taken = c.session.feed(in, now_ms());
    if (!c.dead && !c.closing)
        c.pending.insert(c.pending.begin(), in.begin() + static_cast<std::ptrdiff_t>(taken),
                         in.end());
}

void Server::flush(Connection& c, bool may_drop) {
    if (c.handshaking) return;
    while (c.queued() > 0) {
        ssize_t n = transmit(c);
        hop_trace::event("srv.out", static_cast<long>(n));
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
        // The lists sent whole to a player of a crowd leave a large buffer
        // behind; kept, every player would hold one.
        if (c.out.capacity() > SPARE_OUT) c.out.shrink_to_fit();
    } else if (c.out_pos > c.out.size() / 2) {
        c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(c.out_pos));
        c.out_pos = 0;
    }
    if (c.closing && c.queued() == 0) end_call(c, "hung-up-by-server", may_drop);
}

// When the drop has to wait, the first reason is kept. From then on connection() gives null for
// the call, so nothing more is queued for it until drop_failed ends it.
void Server::end_call(Connection& c, const char* reason, bool now) {
    if (now) {
        drop(c, reason);
    } else if (!c.failed) {
        c.failed = reason;
        failed_.push_back(c.session.id());
    }
}

void Server::drop_failed() {
    // A drop tells the other units, whose sends may find more calls gone.
    while (!failed_.empty()) {
        // The list is taken whole, as drop may add to failed_ during the walk; the outer loop then
        // handles those.
        std::vector<SessionId> now = std::exchange(failed_, {});
        for (SessionId id : now)
            if (auto it = connections_.find(id); it != connections_.end())
                drop(*it->second, it->second->failed);
    }
}

void Server::drop(Connection& c, const char* reason) {
    if (c.dead) return;
    c.dead = true;
    const SessionId id = c.session.id();
    dead_.push_back(id);
    deadlines_.erase({c.deadline, id});
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c.fd, nullptr);
    leave_game(c.session);
    const std::string& p = c.session.pseudo();
    if (c.session.state() == Session::State::LoggedIn) {
        auto it = logged_in_.find(lower(p));
        if (it != logged_in_.end() && it->second == id) logged_in_.erase(it);
        const SessionId before = std::exchange(cause_, id);
        left_lobby(c.session);
        cause_ = before;
    }
    std::erase(waiting_for_game_, id);
    reserved_.erase(id);
    end_check(c);
    count_unauthenticated(c);
    log_.event(
        "conn=%u closed %s state=%s pseudo=\"%s\" faults=%u frames-over-budget=%llu "
        "dropped-for-slow-reading=%llu",
        id, reason, state_name(c.session.state()), log_escape(p).c_str(), c.session.faults(),
        static_cast<unsigned long long>(c.over_budget),
        static_cast<unsigned long long>(c.dropped_for_it));
    log_.call_ended(id);
    if (c.tls && !c.handshaking) c.tls->bye();
    shutdown(c.fd, SHUT_RDWR);
}

// Null also for a call that is dead or has failed but is not yet erased, so callers need one test
// for all these cases.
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

// Starts sending a file; false if the call is not logged in, has a transfer already, or the
// content is longer than 0xFFFFFF bytes, the most three bytes can count. The 0xE0 frame goes out
// ahead of the transfer's first bytes.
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

void Server::transfer_send(Connection& c, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    transfer_sending_ = true;
    send(c.session, bytes);
    transfer_sending_ = false;
}

void Server::release_held(Connection& c) {
    if (c.transfer()) return;
    // Already counted on whose account it was when it came.
    const SessionId before = std::exchange(cause_, 0);
    // The lists first: what was held may be a launch order, after which the
    // client is no longer reading frames.
    if (c.lists_stale && lists_handler_ && !c.closing &&
        c.session.state() == Session::State::LoggedIn) {
        c.lists_stale = false;
        lists_handler_(c.session);
    }
    if (!c.held.empty()) send(c.session, std::exchange(c.held, {}));
    cause_ = before;
}

void Server::push_output(Connection& c, const std::vector<uint8_t>& bytes) {
    transfer_send(c, bytes);
    if (!c.push || !c.push->finished()) return;
    if (c.push->succeeded()) {
        log_.event("conn=%u push done bytes=%zu", c.session.id(), c.push->bytes_sent());
    } else {
        log_.event("conn=%u push failed: %s", c.session.id(), c.push->failure().c_str());
    }
    c.push.reset();
    release_held(c);
    start_due_request(c);
}

// Until the client answers the transfer, its bytes go to the session one at a time, because
// whether the next '=' is the answer depends on in_frame after the byte before it: a '=' within a
// frame is data. The first '=' outside a frame and what follows go to the transfer.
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

// Asks the client for one file and sets up its reception in the player's own directory. The query
// goes out before the request, so that its report can give the upload the size and checksum to
// expect.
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
    const std::string directory = settings_.upload_dir + "/" + label;
    FileReceive::Limits limits;
    limits.max_files = 1;  // the one file asked for
    limits.max_file = settings_.upload_max_file;
    const uint64_t held = directory_bytes(directory);
    // The room left under the quota: 1000 allowed and 800 held leave 200. Once the quota is
    // reached it is 0, where an unsigned difference could wrap to a huge number.
    limits.room = held >= settings_.upload_quota ? 0 : settings_.upload_quota - held;
    c->upload = std::make_unique<FileReceive>(directory, label, now_ms(), limits);
    return true;
}

void Server::upload_output(Connection& c, const std::vector<uint8_t>& bytes) {
    transfer_send(c, bytes);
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
    release_held(c);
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

// Passes size and checksum to the upload only if the report is about the very path requested; a
// report on another file is just logged.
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

// Builds the frame in the reused scratch_ and tells send its type through sending_type_, so that
// list updates can be recognised. True means the frame was built for a live call, not that it was
// delivered: send may drop it.
bool Server::send_frame(SessionId id, uint8_t type, std::span<const uint8_t> payload) {
    Session* s = session(id);
    if (!s) return false;
    scratch_.clear();
    if (!append_link_frame(scratch_, type, payload)) return false;
    sending_type_ = type;
    send(*s, scratch_);
    sending_type_ = 0;
    return true;
}

void Server::send(Session& s, std::span<const uint8_t> bytes) {
    Connection* c = connection(s.id());
    if (!c) return;
    if (cause_ != 0 && cause_ != s.id()) {
        // Someone else's doing: on its budget, and never more than a slow
        // reader can take.
        if (auto from = connections_.find(cause_); from != connections_.end())
            from->second->fanout_tokens -= static_cast<double>(bytes.size());
        if (c->backlog() >= settings_.out_soft_limit) {
            if (is_list_update(sending_type_)) {
                if (!c->lists_stale) stale_.push_back(s.id());
                c->lists_stale = true;
            } else {
                ++c->dropped_for_it;
                c->session.report_fault(Session::FaultKind::SlowReader,
                                        "output-from-others-dropped-slow-reader");
            }
            return;
        }
    }
    if (c->transfer() && !transfer_sending_) {
        hold(*c, bytes);
        return;
    }
    const bool idle = c->queued() == 0;
    touch(*c);
    c->out.insert(c->out.end(), bytes.begin(), bytes.end());
    if (c->queued() > settings_.out_hard_limit) {
        end_call(*c, "output-overflow", false);
        return;
    }
    if (idle) flush_soon(*c);  // most writes leave at once, without waiting for poll
}

void Server::flush_soon(Connection& c) {
    if (!batching_) {
        flush(c, false);
        return;
    }
    if (c.flush_due) return;
    c.flush_due = true;
    flush_due_.push_back(c.session.id());
}

void Server::flush_batch() {
    for (size_t i = 0; i < flush_due_.size(); ++i) {
        Connection* c = connection(flush_due_[i]);
        if (!c || !c->flush_due) continue;
        c->flush_due = false;
        if (!c->dead) flush(*c, false);
    }
    flush_due_.clear();
}

void Server::hold(Connection& c, std::span<const uint8_t> bytes) {
    // The lists go again whole after the transfer: their latest state, not each change.
    if (is_list_update(sending_type_)) {
        if (!c.lists_stale) stale_.push_back(c.session.id());
        c.lists_stale = true;
        return;
    }
    c.held.insert(c.held.end(), bytes.begin(), bytes.end());
    if (c.backlog() > settings_.out_hard_limit) end_call(c, "output-overflow", false);
}

// Ends a call but lets its waiting output leave. The game is left at once and input is no longer
// taken; flush drops the call when the buffer is empty, or call_timers after 5000 ms. With nothing
// waiting it is dropped here, so callers may find it dead on return.
void Server::hang_up(Session& s, const char* reason) {
    Connection* c = connection(s.id());
    if (!c || c->closing) return;
    log_.event("conn=%u hang-up %s", s.id(), reason);
    touch(*c);
    c->closing = true;
    c->closing_since = now_ms();
    c->pending.clear();
    leave_game(s);
    if (c->queued() == 0) drop(*c, reason);
}

void Server::fault(Session& s, const char* what) {
    log_.event("conn=%u fault %s (dropped; further ones not logged)", s.id(), what);
}

// True gives the call a place in reserved_. A newcomer queues even with a place free if others
// wait, so it does not overtake them. Each repeat renews the time of the pseudonym but not the
// turn in the queue.
bool Server::may_ask_password(Session& s) {
    const uint64_t now = now_ms();
    Connection* c = connection(s.id());
    if (!c) return false;
    c->pseudonym_at = now;
    if (queued_.empty() && reserved_.size() < login_capacity_) {
        reserved_[s.id()] = now;
        return true;
    }
    // In the order they came; the client asks again meanwhile.
    for (const auto& [id, t] : queued_)
        if (id == s.id()) return false;
    queued_.emplace_back(s.id(), now);
    return false;
}

// Gives free places to queued calls from the front. One whose pseudonym is too old is stepped over
// and keeps its turn, so those behind may go first: a pseudonym from 10000 allows the prompt until
// 16499, and from 16500 on the next repeat is awaited.
void Server::admit_queued() {
    const uint64_t now = now_ms();
    for (auto it = queued_.begin(); it != queued_.end() && reserved_.size() < login_capacity_;) {
        Connection* c = connection(it->first);
        if (!c || c->closing || c->session.state() != Session::State::Queued) {
            it = queued_.erase(it);
            continue;
        }
        // Near the end of the client's wait for "passe" its pseudonym comes
        // again, and would be taken for the password: it waits for that one.
        if (now >= c->pseudonym_at + PASSE_SAFE_MS) {
            ++it;
            continue;
        }
        reserved_[it->first] = now;
        it = queued_.erase(it);
        // What came while it waited can only be the pseudonym again.
        c->pending.clear();
        c->session.ask_password();
    }
}

void Server::measure_hash(uint32_t ms) {
    // A moving average, one fifth new: an estimate of 100 ms and a result of 200 ms give 120, and
    // 4 threads then get 16000 / 120 = 133 places.
    hash_ms_ = 0.8 * hash_ms_ + 0.2 * std::max<uint32_t>(ms, 1);
    if (settings_.max_pending_logins) {
        login_capacity_ = settings_.max_pending_logins;
        return;
    }
    // As many as the threads answer within the work time, at the pace they keep now.
    login_capacity_ = std::clamp<size_t>(
        static_cast<size_t>(static_cast<double>(worker_.threads() * LOGIN_WORK_MS) / hash_ms_),
        worker_.threads(), 4096);
}

void Server::login_done(SessionId id) {
    reserved_.erase(id);
}

void Server::check_login(Session& s, const std::string& pseudo, Secret password) {
    Connection* c = connection(s.id());
    if (!c) return;
    const uint64_t now = now_ms();
    // Guesses cost the guesser's address: the same pseudonym from elsewhere
    // is not held up, nor another player from that address refused.
    c->check_key = lower(pseudo) + '\n' + c->address;
    const bool refuse = by_pair_.at_limit(c->check_key, now);
    const uint64_t wait = refuse ? settings_.throttle_max_delay_ms
                                 : std::max(by_pair_.delay_ms(c->check_key, now),
                                            by_address_.delay_ms(c->address, now));
    by_pair_.begin(c->check_key, now);
    by_address_.begin(c->address, now);
    if (refuse) {
        // Refused without a check, after the longest wait; it holds no place
        // among the logins checked.
        reserved_.erase(s.id());
        delayed_.push_back({s.id(), pseudo, Secret(), now + wait, true});
        return;
    }
    if (wait > 0) {
        delayed_.push_back({s.id(), pseudo, std::move(password), now + wait, false});
        return;
    }
    start_check(s.id(), pseudo, std::move(password));
}

void Server::end_check(Connection& c) {
    if (c.check_key.empty()) return;
    by_pair_.end(c.check_key);
    by_address_.end(c.address);
    c.check_key.clear();
}

void Server::run_delayed_logins(uint64_t now) {
    for (size_t i = 0; i < delayed_.size();) {
        if (delayed_[i].due > now) {
            ++i;
            continue;
        }
        DelayedLogin d = std::move(delayed_[i]);
        delayed_.erase(delayed_.begin() + static_cast<std::ptrdiff_t>(i));
        Connection* c = connection(d.session);
        if (!c) continue;
        // A lockout that began during the wait holds for it too.
        if (d.refuse || by_pair_.locked(c->check_key, now)) {
            answer_login(d.session, d.pseudo, Session::Outcome::Refused, "locked-out");
        } else {
            start_check(d.session, d.pseudo, std::move(d.password));
        }
    }
}

void Server::start_check(SessionId id, const std::string& pseudo, Secret password) {
    const uint64_t ticket = next_ticket_++;
    Accounts::Record rec;
    const Accounts::Result r = accounts_.find(pseudo, rec);
    if (r == Accounts::Result::Ok) {
        logins_[ticket] = PendingLogin{id, PendingLogin::Mode::Verify, rec.pseudo, rec.credit, {}};
        worker_.verify(ticket, rec.hash, std::move(password));
        return;
    }
    if (r == Accounts::Result::Failed) {
        log_.event("conn=%u accounts error: %s", id, log_escape(accounts_.last_error()).c_str());
        answer_login(id, pseudo, Session::Outcome::Unavailable, "service-fault");
        return;
    }
    if (r == Accounts::Result::Missing && settings_.create_on_login && valid_pseudonym(pseudo) &&
        password.view().size() >= 1) {
        logins_[ticket] =
            PendingLogin{id, PendingLogin::Mode::Create, pseudo, 0, Secret(password.view())};
        worker_.hash(ticket, std::move(password));
        return;
    }
    logins_[ticket] = PendingLogin{id, PendingLogin::Mode::Decoy, pseudo, 0, {}};
    worker_.verify(ticket, decoy_hash_, std::move(password));
}

void Server::note_failure(Connection& c, const std::string& pseudo) {
    const uint64_t now = now_ms();
    const std::string who = "pseudo=\"" + log_escape(pseudo) + "\" from " + c.address;
    // Said once when the answers start to wait and once when the lockout starts.
    switch (by_pair_.failed(c.check_key, now)) {
        case LoginThrottle::Change::Throttled:
            log_.event("failed logins for %s: answers wait", who.c_str());
            break;
        case LoginThrottle::Change::Locked:
            log_.event("failed logins for %s: refused for %u s", who.c_str(), settings_.lockout_s);
            break;
        case LoginThrottle::Change::None:
            break;
    }
    switch (by_address_.failed(c.address, now)) {
        case LoginThrottle::Change::Throttled:
            log_.event("failed logins from address %s: answers wait", c.address.c_str());
            break;
        case LoginThrottle::Change::Locked:
            log_.event("failed logins from address %s: answers wait the longest for %u s",
                       c.address.c_str(), settings_.lockout_s);
            break;
        case LoginThrottle::Change::None:
            break;
    }
}

void Server::answer_login(SessionId id, const std::string& pseudo, Session::Outcome outcome,
                          const char* why) {
    login_done(id);
    Connection* c = connection(id);
    if (!c) return;  // the caller went away meanwhile
    log_.event("conn=%u login pseudo=\"%s\" %s", id, log_escape(pseudo).c_str(), why);
    if (outcome == Session::Outcome::Refused && std::strcmp(why, "locked-out") != 0)
        note_failure(*c, pseudo);
    if (outcome == Session::Outcome::Accepted) by_pair_.succeeded(c->check_key);
    end_check(*c);
    if (outcome == Session::Outcome::Accepted) {
        // A player calling again while an old call lingers takes it over.
        if (Session* old = session_of(pseudo); old && old->id() != id) {
            logged_in_.erase(lower(pseudo));
            hang_up(*old, "replaced-by-new-call");
        }
        accounts_.note_login(pseudo);
    }
    touch(*c);
    const SessionId before = std::exchange(cause_, id);
    c->session.login_result(outcome);
    cause_ = before;
    feed(*c);
}

void Server::take_login_results() {
    for (auto& result : worker_.take_results()) {
        measure_hash(result.ms);
        auto it = logins_.find(result.ticket);
        if (it == logins_.end()) continue;
        PendingLogin login = std::move(it->second);
        logins_.erase(it);
        if (!connection(login.session)) {
            login_done(login.session);
            continue;
        }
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
                outcome = Session::Outcome::Unavailable;
                why = "service-fault";
                if (!result.ok) {
                    log_.event(
                        "conn=%u account cannot be created pseudo=\"%s\": the password "
                        "cannot be hashed",
                        login.session, log_escape(login.pseudo).c_str());
                    break;
                }
                const Accounts::Result add =
                    accounts_.add(login.pseudo, result.hash, settings_.create_credit);
                if (add == Accounts::Result::Exists) {
                    // Another call made it meanwhile: this one is a login to it.
                    Accounts::Record rec;
                    if (accounts_.find(login.pseudo, rec) != Accounts::Result::Ok) {
                        log_.event("conn=%u account cannot be read pseudo=\"%s\": %s",
                                   login.session, log_escape(login.pseudo).c_str(),
                                   log_escape(accounts_.last_error(), 200).c_str());
                        break;
                    }
                    const uint64_t ticket = next_ticket_++;
                    logins_[ticket] = PendingLogin{
                        login.session, PendingLogin::Mode::Verify, rec.pseudo, rec.credit, {}};
                    worker_.verify(ticket, rec.hash, std::move(login.retry));
                    continue;
                }
                if (add != Accounts::Result::Ok) {
                    log_.event("conn=%u account cannot be created pseudo=\"%s\": %s", login.session,
                               log_escape(login.pseudo).c_str(),
                               log_escape(accounts_.last_error(), 200).c_str());
                    break;
                }
                log_.event("conn=%u account created pseudo=\"%s\" credit=%lld", login.session,
                           log_escape(login.pseudo).c_str(),
                           static_cast<long long>(settings_.create_credit));
                outcome = settings_.create_credit >= settings_.min_credit
                              ? Session::Outcome::Accepted
                              : Session::Outcome::NoCredit;
                why = outcome == Session::Outcome::Accepted ? "accepted" : "no-credit";
                break;
            }
            case PendingLogin::Mode::Decoy:
                why = "unknown-pseudonym";
                break;
        }
        answer_login(login.session, login.pseudo, outcome, why);
    }
}

// The name is entered before the handlers run, so they can find the player. The query goes before
// the push, since query_file refuses during a transfer. The call is looked up again afterwards, as
// one of these steps may have ended it.
void Server::logged_in(Session& s) {
    if (Connection* c = connection(s.id())) count_unauthenticated(*c);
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
    // With auto_game at 3 the first two players wait here and the third forms the game, stations
    // numbered in the order of login.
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
    const SessionId before = std::exchange(cause_, s.id());
    left_lobby(s);
    cause_ = before;
    auto it = logged_in_.find(lower(s.pseudo()));
    if (it != logged_in_.end() && it->second == s.id()) logged_in_.erase(it);
    std::erase(waiting_for_game_, s.id());
    if (Connection* c = connection(s.id())) {
        // The login timeout starts afresh from the logout, not from when the call came in.
        c->since = now_ms();
        count_unauthenticated(*c);
        touch(*c);
    }
}

void Server::left_lobby(Session& s) {
    for (const SessionHandler& h : leave_handlers_) h(s);
}

// Does nothing outside a game, so hang_up and the later drop can both call it.
void Server::leave_game(Session& s) {
    const uint32_t game = relay_.game_of(s.id());
    if (game == 0) return;
    relay_.leave(s.id());
    s.set_own_marker(std::nullopt);
    log_.event("conn=%u left game %u", s.id(), game);
}

// All or nothing: a player who is not logged in or already plays gives 0 and no game. Station
// numbers follow the order of pseudos, and each session is then given its own marker.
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

double Server::fanout_burst() const {
    constexpr double kLineUpdate = 6 + PLAYER_LINE_BYTES + 1 + 6;  // E2h with its record, E4h
    return std::max(4.0 * settings_.fanout_rate,
                    2.0 * kLineUpdate * static_cast<double>(logged_in_.size()));
}

bool Server::within_budget(Connection& c, uint64_t now) {
    const double frame_burst = 4.0 * settings_.frame_rate;
    const double fanout_burst = this->fanout_burst();
    if (c.budget_at == 0) {
        c.frame_tokens = frame_burst;
        c.fanout_tokens = fanout_burst;
        c.budget_at = c.window_start = now;
    }
    const double seconds = static_cast<double>(now - c.budget_at) / 1000.0;
    c.frame_tokens = std::min(frame_burst, c.frame_tokens + seconds * settings_.frame_rate);
    c.fanout_tokens = std::min(fanout_burst, c.fanout_tokens + seconds * settings_.fanout_rate);
    c.budget_at = now;
    if (now - c.window_start >= 1000) {
        // A quiet second forgives; every second over the budget counts.
        c.strikes = c.window_over && now - c.window_start < 2000 ? c.strikes + 1 : 0;
        c.window_over = false;
        c.window_start = now;
    }
    if (c.frame_tokens >= 1 && c.fanout_tokens > 0) {
        c.frame_tokens -= 1;
        return true;
    }
    ++c.over_budget;
    c.window_over = true;
    c.session.report_fault(Session::FaultKind::OverBudget, "frames-over-budget-dropped");
    if (c.strikes >= settings_.flood_close_s) hang_up(c.session, "flooding");
    return false;
}

// The budget is judged before a handler runs. The sender is then named in cause_, so that what its
// frame sends to others is charged to it, and the old value is put back after.
void Server::client_frame(Session& s, uint8_t type, std::span<const uint8_t> payload) {
    Connection* c = connection(s.id());
    if (!c || c->closing || !within_budget(*c, now_ms())) return;
    const SessionId before = std::exchange(cause_, s.id());
    if (!frames_.dispatch(s, type, payload))
        s.report_fault(Session::FaultKind::UnhandledFrame, "frame-type-not-handled-yet");
    cause_ = before;
}

// Has the full lists sent to calls that missed updates, once their output is empty and no transfer
// runs.
void Server::resync_lists() {
    for (size_t i = 0; i < stale_.size();) {
        Connection* c = connection(stale_[i]);
        if (c && c->lists_stale && (c->queued() > 0 || c->transfer())) {
            ++i;  // once it has read what waits
            continue;
        }
        const SessionId id = stale_[i];
        // The last entry fills the gap, so i stays where it is to look at that one next.
        stale_[i] = stale_.back();
        stale_.pop_back();
        if (!c || !c->lists_stale) continue;
        // Cleared before the handler, so an update lost from here on marks the call afresh.
        c->lists_stale = false;
        if (c->closing || c->session.state() != Session::State::LoggedIn) continue;
        log_.event("conn=%u lists sent again after updates dropped", id);
        if (lists_handler_) lists_handler_(c->session);
    }
}

void Server::opx_frame(Session& s, uint8_t dest, uint8_t source, std::span<const uint8_t> payload) {
    switch (relay_.route(s.id(), dest, route_)) {
        case Relay::Route::ToServer:
            if (Connection* c = connection(s.id()); !c || !within_budget(*c, now_ms())) return;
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
        if (c->transfer()) {
            // Its client is not running the game's driver: nobody would read it.
            c->session.report_fault(Session::FaultKind::OpxDuringTransfer,
                                    "opx-dropped-during-transfer");
            continue;
        }
        if (c->queued() >= settings_.out_soft_limit) {
            // Game traffic is not retried by anyone: a late frame is worth less than none.
            c->session.report_fault(Session::FaultKind::OutputFull, "opx-dropped-line-full");
            continue;
        }
        le::put16(scratch_.data(), t.marker);
        send(c->session, scratch_);
    }
}

}  // namespace server
