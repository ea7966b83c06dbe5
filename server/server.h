// The network loop: one thread, non-blocking sockets, many calls at once.
// Owns the connections and binds the sessions to the accounts and the relay.
// Its cost per wake-up follows what happens, not how many calls wait: epoll
// reports the calls that are ready, and each call's next deadline is kept in
// one ordered set.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/accounts.h"
#include "server/file_push.h"
#include "server/file_request.h"
#include "server/frame_dispatch.h"
#include "server/log.h"
#include "server/login_throttle.h"
#include "server/password_worker.h"
#include "server/relay.h"
#include "server/session.h"
#include "server/settings.h"
#include "server/tls_listener.h"

namespace server {

class Server : private SessionHost {
  public:
    Server(const Settings& settings, Log& log, Accounts& accounts);
    ~Server() override;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens; the port may be 0 for any free one.
    bool start(std::string& error);
    uint16_t port() const { return port_; }
    // The port of TLS calls, 0 when there are none.
    uint16_t tls_port() const { return tls_port_; }

    // Serves until stop().
    void run();
    // Safe from any thread and from a signal handler.
    void stop();
    // Runs fn on the loop's thread and waits for it; only while run() runs,
    // and never from the loop's own thread.
    void call(std::function<void()> fn);

    // What follows belongs to the loop's thread.
    FrameDispatch& frames() { return frames_; }
    using StationHandler = std::function<void(Session&, std::span<const uint8_t> payload)>;
    // OPX frames that stations address to the server (station 14).
    void set_server_station_handler(StationHandler h) { station_handler_ = std::move(h); }
    // Run, in the order added, after a player's "Bon fun".
    using SessionHandler = std::function<void(Session&)>;
    void add_login_handler(SessionHandler h) { login_handlers_.push_back(std::move(h)); }
    // Run when a logged-in player logs out or the call ends.
    void add_leave_handler(SessionHandler h) { leave_handlers_.push_back(std::move(h)); }
    // Sends a player the players and arenas lists whole, once updates that
    // someone else's doing sent it were dropped because it reads slowly.
    void set_lists_handler(SessionHandler h) { lists_handler_ = std::move(h); }
    // Raw bytes to a call (videotex pages).
    void send_bytes(Session& s, std::span<const uint8_t> bytes) { send(s, bytes); }
    Log& log() { return log_; }

    // A game of the logged-in players named, numbered in that order; 0 when a
    // name is not logged in or the relay refuses.
    uint32_t form_game(const std::vector<std::string>& pseudos);
    Relay& relay() { return relay_; }
    Session* session(SessionId id);
    Session* session_of(const std::string& pseudo);
    bool send_frame(SessionId id, uint8_t type, std::span<const uint8_t> payload);
    // Sends E0h and pushes the file; the call's bytes go to the transfer
    // until it ends. false when the player is not there or already receiving.
    bool push_file(SessionId id, std::vector<uint8_t> content, const std::string& name);
    // Sends F3h for that path of the client's machine and receives the file
    // into the player's directory under upload_dir. false when the player is
    // not there or a transfer runs.
    bool request_file(SessionId id, const std::string& source);
    // Sends F4h; the D1h report is logged. false as for request_file.
    bool query_file(SessionId id, const FileQuery& query);
    size_t connection_count() const { return connections_.size(); }
    // The logins whose passwords may be in the hands of the hashing threads at once.
    size_t login_capacity() const { return login_capacity_; }
    size_t hash_threads() const { return worker_.threads(); }

  private:
    struct Connection;
    struct PendingLogin {
        SessionId session;
        enum class Mode { Verify, Create, Decoy } mode;
        std::string pseudo;
        int64_t credit;
        Secret retry;  // Create only: checked against the account another call made meanwhile
    };
    // A login whose check waits for its throttling delay.
    struct DelayedLogin {
        SessionId session;
        std::string pseudo;
        Secret password;
        uint64_t due;
        bool refuse;  // locked out: refused without a check
    };

    // SessionHost
    void send(Session& s, std::span<const uint8_t> bytes) override;
    bool may_ask_password(Session& s) override;
    void check_login(Session& s, const std::string& pseudo, Secret password) override;
    void client_frame(Session& s, uint8_t type, std::span<const uint8_t> payload) override;
    void opx_frame(Session& s, uint8_t dest, uint8_t source,
                   std::span<const uint8_t> payload) override;
    void logged_in(Session& s) override;
    void logged_out(Session& s) override;
    void hang_up(Session& s, const char* reason) override;
    void fault(Session& s, const char* what) override;

    void accept_calls(int listen_fd);
    void handshake(Connection& c);
    // The call's own recv() and send(), in clear or through its TLS session.
    ssize_t receive(Connection& c, std::vector<uint8_t>& buffer);
    ssize_t transmit(Connection& c);
    const char* refusal(const std::string& address) const;
    bool address_full(const std::string& address) const;
    // Makes room for a call from the address: false when no call may go.
    bool hang_up_quietest(const std::string& address, bool from_there);
    void start_check(SessionId id, const std::string& pseudo, Secret password);
    void run_delayed_logins(uint64_t now);
    void login_done(SessionId id);
    void measure_hash(uint32_t ms);
    void answer_login(SessionId id, const std::string& pseudo, Session::Outcome outcome,
                      const char* why);
    void admit_queued();
    void note_failure(Connection& c, const std::string& pseudo);
    void end_check(Connection& c);
    bool within_budget(Connection& c, uint64_t now);
    // Four seconds of fanout_rate, and never less than two changes of a
    // player's own line told to the whole lobby: in a crowd the game report
    // after a login must leave room for the identification and card behind it.
    double fanout_burst() const;
    void resync_lists();
    void clean_partials(uint64_t now, uint64_t max_age_s);
    void read_from(Connection& c);
    void feed(Connection& c);
    // may_drop: false inside a send, which may run within another unit's loop.
    void flush(Connection& c, bool may_drop = true);
    // What one event makes the loop send to a call leaves in one write, when
    // the event has been handled: a lobby update to a crowd costs a write per
    // player, not one per frame.
    void flush_soon(Connection& c);
    void flush_batch();
    void drop(Connection& c, const char* reason);
    void end_call(Connection& c, const char* reason, bool now);
    void drop_failed();
    void take_login_results();
    void push_output(Connection& c, const std::vector<uint8_t>& bytes);
    // The transfer's own packets, which nothing holds back.
    void transfer_send(Connection& c, const std::vector<uint8_t>& bytes);
    // What waited for the transfer to end goes out, in its order.
    void release_held(Connection& c);
    void hold(Connection& c, std::span<const uint8_t> bytes);
    void push_configured_file(SessionId id);
    void upload_output(Connection& c, const std::vector<uint8_t>& bytes);
    void start_due_request(Connection& c);
    void feed_transfer(Connection& c);
    void file_report(Session& s, std::span<const uint8_t> payload);
    void run_posted();
    void timers(uint64_t now);
    int poll_timeout(uint64_t now) const;
    void on_ready(Connection& c, uint32_t events, std::vector<uint8_t>& buffer);
    void call_timers(Connection& c, uint64_t now);
    // The call's interest or deadline may have changed: looked at before the next wait.
    void touch(Connection& c);
    void apply_touched();
    uint64_t next_deadline(const Connection& c) const;
    void count_unauthenticated(Connection& c);
    void leave_game(Session& s);
    void left_lobby(Session& s);
    Connection* connection(SessionId id);

    Settings settings_;
    Log& log_;
    Accounts& accounts_;
    PasswordWorker worker_;
    std::string decoy_hash_;
    FrameDispatch frames_;
    StationHandler station_handler_;
    std::vector<SessionHandler> login_handlers_;
    std::vector<SessionHandler> leave_handlers_;
    SessionHandler lists_handler_;
    Relay relay_;

    int listen_fd_ = -1;
    int tls_fd_ = -1;
    uint16_t tls_port_ = 0;
    TlsListener tls_;
    int epoll_fd_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};

    std::map<SessionId, std::unique_ptr<Connection>> connections_;
    std::set<std::pair<uint64_t, SessionId>> deadlines_;  // each call's next one
    std::vector<SessionId> touched_;
    std::vector<SessionId> flush_due_;
    bool batching_ = false;          // inside run(): sends wait for flush_batch()
    std::vector<SessionId> failed_;  // found gone by a send, to drop from the run loop
    std::vector<SessionId> dead_;    // dropped, to remove from the run loop
    std::vector<SessionId> stale_;   // lobby updates to it were dropped
    size_t unauthenticated_ = 0;
    std::unordered_map<std::string, size_t> unauthenticated_from_;
    std::unordered_map<std::string, SessionId> logged_in_;  // by lower-case pseudonym
    std::vector<SessionId> waiting_for_game_;
    std::unordered_map<uint64_t, PendingLogin> logins_;
    // Sessions asked for their password whose login is not answered yet, and
    // the pseudonyms waiting for room among them, in their order.
    std::unordered_map<SessionId, uint64_t> reserved_;
    std::deque<std::pair<SessionId, uint64_t>> queued_;
    std::vector<DelayedLogin> delayed_;
    size_t login_capacity_ = 0;
    double hash_ms_ = 1;     // how long a hash takes lately, hashes running beside it
    LoginThrottle by_pair_;  // a pseudonym from an address
    LoginThrottle by_address_;
    size_t unauthenticated_cap_;  // what max_unauthenticated leaves room for players
    // The session whose frame or login is being handled: what is sent to
    // others meanwhile is on its account (0: the server's own doing).
    SessionId cause_ = 0;
    uint8_t sending_type_ = 0;       // the link frame being sent, 0 for other bytes
    bool transfer_sending_ = false;  // a transfer's packet is being sent
    uint64_t next_clean_ = 0;
    uint64_t next_ticket_ = 1;
    SessionId next_session_ = 1;
    std::vector<uint8_t> scratch_;
    std::vector<const Station*> route_;

    std::mutex posted_mutex_;
    std::vector<std::function<void()>> posted_;
};

}  // namespace server
