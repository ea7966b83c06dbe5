// Crowd benchmark: how a lobby of 1,000 and 5,000 logged-in players costs the
// reference server. The server is the real korvane-server, a child process at
// the minimum hash cost; the players are raw clients of the bench, each logs
// in with the client's dialogue and answers the identification request as the
// client does (game report, identification, visiting card). Then, at a steady
// rate, joins, leaves, private messages and invitations (each invitee refuses).
// For each it reports the server's CPU time per event (all its threads), the
// time from the event to the last player's update, and the bytes the server
// sent for it; and the server's memory per player.
//   crowd_bench [--players 1000,5000] [--events 40] [--rate 20] [--readers 4]
//               [--server PATH] [--port PORT]
// PORT 0 (the default) is any free one. A plain program; not a test.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_line.h"
#include "lib/checksum8.h"
#include "lib/le.h"
#include "server/link_frame.h"

// Runs a child server for each crowd size, fills it with raw loopback players, and measures what
// single events cost it. The main thread fires one event at a time through Crowd, while the
// Readers threads drain the players' sockets and recognise the frames that the event causes. The
// two sides meet in one shared Target: the event thread arms it before sending, the readers note
// arrival times and a count in it, and the event thread waits for the count. Server CPU time and
// received bytes are read only after the traffic has gone quiet, so they cover a whole run of
// events. The readers must be stopped before the sockets are closed and the players freed.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// The steady clock does not jump with the wall clock, and it is common to the threads, so a
// reader's stamp may be subtracted from the event thread's start time.
int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

enum class Kind { None, Join, Leave, Message, Invitation };

// The event being measured; the readers note when each player it concerns
// has been told.
struct Target {
    // Stored last when an event is armed: a reader that sees the new kind also sees the fields
    // written before it. None makes the readers ignore what arrives.
    std::atomic<Kind> kind{Kind::None};
    char pseudo[16] = {};
    std::atomic<int> to{-1};    // a message's addressee, an invitation's invitee
    std::atomic<int> from{-1};  // an invitation's inviter
    std::atomic<int> told{0};
    std::atomic<int64_t> last_ns{0};
    std::atomic<int64_t> first_ns{0};  // an invitation's arrival at the invitee

    // Keeps the latest time of several readers. A failed exchange reloads `was`, so the loop ends
    // once this time is stored or a later one is already there. The count goes up only afterwards:
    // whoever sees the expected `told` also finds those players' times in last_ns.
    void note(int64_t t) {
        int64_t was = last_ns.load();
        while (t > was && !last_ns.compare_exchange_weak(was, t)) {
        }
        told.fetch_add(1);
    }
};

// After adoption the buffer and the id are written by a single reader thread, the one its index
// selects. An id of 0 means that none has come yet, and an fd of -1 that the login did not
// succeed.
struct Player {
    int fd = -1;
    int index = 0;
    std::string pseudo;
    uint16_t id = 0;
    Bytes in;
};

// Sends the whole buffer over as many calls as it takes. A full socket or an interrupted call
// waits up to a second for room and tries again; another error drops the rest without telling the
// caller, so a dead connection shows up later as an event not told in time.
void send_all(int fd, const Bytes& b) {
    size_t done = 0;
    while (done < b.size()) {
        ssize_t n = send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 1000);
                continue;
            }
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void frame(int fd, uint8_t type, const Bytes& payload) {
    Bytes f;
    server::append_link_frame(f, type, payload);
    send_all(fd, f);
}

void text_frame(int fd, const std::string& text) {
    Bytes f;
    server::append_text_frame(f, text);
    send_all(fd, f);
}

// What the client answers to EAh: its games, its identification, its card.
void identify(int fd) {
    frame(fd, 0xC1, {3, 3, 0, 1, 0, 2, 0, 3, 0});
    Bytes id = {0x80, 0x25, 1, 4, 0xF8, 0x03};
    for (const char* text : {"ATZ", "C:\\KORVANE"})
        id.insert(id.end(), text, text + strlen(text) + 1);
    // The texts before this were copied with their closing zero (strlen + 1); these ten zero bytes
    // follow the last of them.
    id.insert(id.end(), 10, 0);
    frame(fd, 0xC5, id);
    const char card[] = "Joueur du banc d'essai";
    frame(fd, 0xC3, Bytes(card, card + sizeof card));
}

// A fixed set of threads, each with its own epoll set. A player belongs to thread index % count,
// so with 4 threads player 10 is read by thread 2 and no other thread touches its buffer; that is
// why parsing needs no lock per player.
class Readers {
  public:
    // The vector is built at its final size and must not grow: the running threads hold references
    // to its elements. They start in the constructor's body, when stop_ has already been
    // initialised.
    Readers(size_t n, Target& target) : target_(target), threads_(n) {
        for (auto& t : threads_) {
            t.epoll = epoll_create1(EPOLL_CLOEXEC);
            t.thread = std::thread([this, &t] { run(t); });
        }
    }
    ~Readers() { stop(); }
    void stop() {
        // The exchange lets the destructor follow an explicit stop without joining twice. A thread
        // waiting in epoll sees the flag within about 50 ms.
        if (stop_.exchange(true)) return;
        for (auto& t : threads_) {
            t.thread.join();
            close(t.epoll);
        }
    }
    // From here on the player's bytes are read by one of the threads.
    void adopt(Player* p) {
        Thread& t = threads_[static_cast<size_t>(p->index) % threads_.size()];
        std::lock_guard<std::mutex> g(t.lock);
        // The size must be read before the socket is registered below, because from then on the
        // reader thread may append to this buffer.
        t.bytes += p->in.size();  // what came with "Bon fun"
        // The leftover bytes may already hold whole frames. They would raise no epoll event of
        // their own, so the thread is told to parse them.
        t.handover.push_back(p);
        epoll_event ev{};
        // Level-triggered: bytes that reached the socket before this registration are reported
        // too, as is anything a read leaves behind.
        ev.events = EPOLLIN;
        ev.data.ptr = p;
        epoll_ctl(t.epoll, EPOLL_CTL_ADD, p->fd, &ev);
    }
    // Stops further events for the player, but the thread may still be working on one it has
    // already fetched. The Player must therefore outlive this call.
    void forget(Player* p) {
        Thread& t = threads_[static_cast<size_t>(p->index) % threads_.size()];
        epoll_ctl(t.epoll, EPOLL_CTL_DEL, p->fd, nullptr);
    }
    uint64_t bytes() const {
        // The threads keep adding while this sums, so two readings give an exact difference only
        // when the traffic has paused, as after quiet().
        uint64_t n = 0;
        for (const auto& t : threads_) n += t.bytes.load();
        return n;
    }
    // The players who have their id.
    size_t with_id() const {
        size_t n = 0;
        for (const auto& t : threads_) n += t.ids.load();
        return n;
    }

  private:
    struct Thread {
        int epoll = -1;
        std::thread thread;
        // Guards the handover list alone; the counters are atomic because other threads read them.
        std::mutex lock;
        std::vector<Player*> handover;  // bytes read before the hand-over, to parse
        std::atomic<uint64_t> bytes{0};
        std::atomic<size_t> ids{0};
    };

    void run(Thread& t) {
        epoll_event evs[256];
        uint8_t buf[65536];
        while (!stop_) {
            {
                std::lock_guard<std::mutex> g(t.lock);
                for (Player* p : t.handover) parse(t, *p);
                t.handover.clear();
            }
            // The timeout bounds how long a handed-over player or a stop request waits when no
            // socket has anything to read.
            const int n = epoll_wait(t.epoll, evs, 256, 50);
            for (int i = 0; i < n; ++i) {
                auto* p = static_cast<Player*>(evs[i].data.ptr);
                for (;;) {
                    // The sockets themselves are blocking; without this flag a drained one would
                    // hold up the thread's other players.
                    const ssize_t got = recv(p->fd, buf, sizeof buf, MSG_DONTWAIT);
                    if (got <= 0) {
                        // A closed connection stays readable for ever in a level-triggered set, so
                        // it is taken out or the loop would spin on it.
                        if (got == 0) epoll_ctl(t.epoll, EPOLL_CTL_DEL, p->fd, nullptr);
                        break;
                    }
                    t.bytes += static_cast<uint64_t>(got);
                    p->in.insert(p->in.end(), buf, buf + got);
                    // A read that did not fill the buffer has most likely emptied the socket,
                    // which saves a further call; later bytes raise a new event.
                    if (static_cast<size_t>(got) < sizeof buf) break;
                }
                parse(t, *p);
            }
        }
    }

    // Server frames out of the player's bytes; what is not a frame (pages) is skipped.
    void parse(Thread& t, Player& p) {
        size_t at = 0;
        const Bytes& in = p.in;
        // Six bytes are the smallest frame: two fixed marks, the type, a checksum and a
        // little-endian length.
        while (at + 6 <= in.size()) {
            const uint8_t type = in[at + 2];
            if (in[at] != 0x02 || in[at + 1] != 0x01 || type < 0xE0 || type > 0xF7) {
                // Moves on by one byte only, since a real frame may begin inside what looked like
                // a header.
                ++at;
                continue;
            }
            // The checksum is taken over the type, a zero and the two length bytes, so it vouches
            // for the header and not for the payload. It keeps chance matches in page text from
            // being taken as frames.
            uint8_t header[4] = {type, 0, in[at + 4], in[at + 5]};
            if (checksum8(header, 4) != in[at + 3]) {
                ++at;
                continue;
            }
            const size_t length = le::get16(&in[at + 4]);
            // A payload is followed by one more byte, which an empty frame lacks: length 19 takes
            // 6 + 19 + 1 = 26 bytes, length 0 takes 6.
            const size_t whole = 6 + (length ? length + 1 : 0);
            // The rest of the frame has not come yet; it stays in the buffer from its first byte
            // and is parsed again after the next read.
            if (at + whole > in.size()) break;
            on_frame(t, p, type, {in.data() + at + 6, length});
            at += whole;
        }
        p.in.erase(p.in.begin(), p.in.begin() + static_cast<std::ptrdiff_t>(at));
    }

    // Runs on the player's reader thread and matches the frame against the armed event. The kind
    // is loaded once, so one frame is judged by one kind even if the event ends meanwhile.
    void on_frame(Thread& t, Player& p, uint8_t type, std::span<const uint8_t> payload) {
        const Kind kind = target_.kind.load();
        // Compares the lengths first, so joueur1 does not match joueur10 and memcmp stays inside
        // the payload. `most` limits how far the name may reach.
        auto named = [&](size_t most) {
            const size_t n = std::min(payload.size(), most);
            return strnlen(reinterpret_cast<const char*>(payload.data()), n) ==
                       strnlen(target_.pseudo, sizeof target_.pseudo) &&
                   std::memcmp(payload.data(), target_.pseudo, strnlen(target_.pseudo, 16)) == 0;
        };
        switch (type) {
            case 0xE8:
                if (payload.size() >= 2) {
                    // Counts a player once, on its first id, so that with_id() is a number of
                    // players and not of frames.
                    if (p.id == 0) ++t.ids;
                    p.id = le::get16(payload.data());
                }
                break;
            case 0xE2:  // a player's record: the joiner's, with its games
                // The joiner's own copy is left out, which matches the count Crowd::event waits
                // for: the players present before the join.
                if (kind == Kind::Join && payload.size() >= 19 && payload[18] > 0 && named(16) &&
                    p.pseudo != target_.pseudo)
                    target_.note(now_ns());
                break;
            case 0xE3:
                if (kind == Kind::Leave && named(payload.size())) target_.note(now_ns());
                break;
            case 0xF1:
                if (payload.size() < 3 || p.index != target_.to.load()) break;
                if (kind == Kind::Message && payload[2] == 0xC4) target_.note(now_ns());
                if (kind == Kind::Invitation && payload[2] == 0x10) {
                    target_.first_ns = now_ns();
                    // The refusal goes out from the reader thread, with the first two bytes of the
                    // invitation sent back. The event ends only when the inviter hears of it, so
                    // an invitation's time covers the whole round trip.
                    frame(p.fd, 0xCE, {payload[0], payload[1], 0x10, 2});  // refused
                }
                break;
            case 0xF0:  // "... refuse votre invitation"
                if (kind == Kind::Invitation && p.index == target_.from.load())
                    target_.note(now_ns());
                break;
            default:
                break;
        }
    }

    Target& target_;
    std::vector<Thread> threads_;
    std::atomic<bool> stop_{false};
};

// Dials and logs in; the player's socket, or -1. What came after "Bon fun" is
// left in the player's buffer.
bool log_in(uint16_t port, Player& p) {
    // Each step waits up to 30 s for its prompt before answering; once one fails, the later ones
    // are skipped. `seen` carries over between the waits, so a prompt that arrived together with
    // the previous one is not lost.
    const int fd = dial_loopback(port);
    if (fd < 0) return false;
    std::string seen;
    bool ok = wait_for_texts(fd, seen, {"etablie"}, 30000) == 0;
    if (ok)
        send_all(fd, Bytes{'D', 'I', 'V', 'E', 'Z', 'E', 'D', 'I', 'Z', 'O', '1', '.', '3', '\r'});
    ok = ok && wait_for_texts(fd, seen, {"bienvenue"}, 30000) == 0;
    if (ok) text_frame(fd, p.pseudo + "\r");
    ok = ok && wait_for_texts(fd, seen, {"passe"}, 30000) == 0;
    // The password follows from the name. No account is prepared beforehand, because the server is
    // started with --create-on-login.
    if (ok) text_frame(fd, "mot-" + p.pseudo + "\r");
    ok = ok && wait_for_texts(fd, seen, {"Bon fun"}, 30000) == 0;
    if (!ok) {
        close(fd);
        return false;
    }
    // Set only on success, so an fd of -1 marks a player that never got in; main sorts the crowd
    // by it.
    p.fd = fd;
    p.in.assign(seen.begin(), seen.end());
    identify(fd);
    return true;
}

// The child server.
class ServerProcess {
  public:
    ServerProcess(const std::string& binary, uint16_t port, size_t players) {
        dir_ = std::filesystem::temp_directory_path() / ("korv_crowd_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        log_ = (dir_ / "server.log").string();
        // Leaves 256 calls beyond the starting crowd for the players that join during the run:
        // 5000 players give 5256, and the sum is capped at 65535.
        const std::string calls = std::to_string(std::min<size_t>(players + 256, 65535));
        std::vector<std::string> args = {binary,
                                         "--db",
                                         (dir_ / "crowd.db").string(),
                                         "--log",
                                         log_,
                                         "--listen",
                                         "127.0.0.1:" + std::to_string(port),
                                         "--hash-cost",
                                         "min",
                                         "--create-on-login",
                                         "--max-connections",
                                         calls,
                                         "--max-unauthenticated",
                                         "1024",
                                         "--max-unauthenticated-per-address",
                                         "1024",
                                         "--upload-dir",
                                         (dir_ / "uploads").string()};
        std::vector<char*> argv;
        // These pointers reach into the strings of `args`, which must stay unchanged until the
        // spawn has returned.
        for (auto& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, binary.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            // The server is ended and waited for before its directory goes, so it is not still
            // writing there during the removal.
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::filesystem::remove_all(dir_);
    }
    // The port it listens on, once its log says; 0 when it does not start.
    uint16_t port() const {
        // Reads the log afresh every 100 ms, up to 300 times, so about 30 s. A failed spawn left
        // pid_ at -1 and returns 0 at once.
        for (int i = 0; i < 300 && pid_ > 0; ++i) {
            std::ifstream f(log_);
            std::string line;
            while (std::getline(f, line)) {
                // The text searched for is 28 characters long, so atoi starts at the port's first
                // digit. With port 0 asked for, this line is how the bench learns the real one.
                const size_t at = line.find("listening on 127.0.0.1 port ");
                if (at != std::string::npos)
                    return static_cast<uint16_t>(std::atoi(line.c_str() + at + 28));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    }
    // CPU time of all its threads, in nanoseconds.
    int64_t cpu_ns() const {
        int64_t sum = 0;
        const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
        // The first number in a task's schedstat is its time on the CPU in nanoseconds. The sum
        // covers the threads that exist at the moment of the call.
        for (const auto& task : std::filesystem::directory_iterator(tasks)) {
            std::ifstream f(task.path() / "schedstat");
            int64_t ns = 0;
            if (f >> ns) sum += ns;
        }
        return sum;
    }
    // Resident memory, in KiB.
    long rss_kib() const {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(f, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
        return 0;
    }
    size_t log_lines_with(const char* text) const {
        std::ifstream f(log_);
        std::string line;
        size_t n = 0;
        while (std::getline(f, line)) n += line.find(text) != std::string::npos;
        return n;
    }

  private:
    std::filesystem::path dir_;
    std::string log_;
    pid_t pid_ = -1;
};

// The CPU time and the bytes are averaged over all events of a run; the two times come only from
// those that completed.
struct Measure {
    double cpu_us = 0;     // per event
    double median_ms = 0;  // to the last player told
    double max_ms = 0;
    double bytes = 0;       // the server sent, per event
    size_t incomplete = 0;  // events not told to all in time
};

// Takes the values by copy because it sorts them. With 40 values and q = 0.5 it returns index 20,
// the 21st smallest; the min keeps q = 1 inside the vector, and an empty one gives 0.
double at_quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// Main fills this by position in braces, so the order of the fields matters.
struct Crowd {
    ServerProcess& server;
    uint16_t port;
    Readers& readers;
    Target& target;
    std::vector<std::unique_ptr<Player>> players;  // logged in
    int next_index = 0;

    std::unique_ptr<Player> make_player() {
        auto p = std::make_unique<Player>();
        // Indexes are not used again after a leave, which keeps the names distinct. The counter is
        // not atomic: players are made on one thread only.
        p->index = next_index++;
        p->pseudo = "joueur" + std::to_string(p->index);
        return p;
    }

    // Waits until `expected` players have been told of the target, at most 30 s.
    bool wait_told(int expected) {
        const int64_t end = now_ns() + 30'000'000'000;
        while (target.told.load() < expected) {
            if (now_ns() > end) return false;
            // The pause does not blur the result, since an event's time comes from the readers'
            // stamps and not from when this loop wakes.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    void start(Kind kind, const std::string& pseudo) {
        // Disarmed first, so that readers do not match frames against half-changed fields; the
        // kind is set again only when the rest is ready.
        target.kind = Kind::None;
        std::snprintf(target.pseudo, sizeof target.pseudo, "%s", pseudo.c_str());
        target.told = 0;
        target.last_ns = 0;
        target.first_ns = 0;
        target.kind = kind;
    }

    // One event of the kind; the time to the last player told, or -1.
    double event(Kind kind, uint32_t& seed) {
        auto pick = [&] {
            // A linear congruential step that wraps at 32 bits. Its low bits repeat after short
            // cycles, so the pick drops the lowest eight.
            seed = seed * 1103515245u + 12345u;
            return static_cast<size_t>((seed >> 8) % players.size());
        };
        const int64_t t0 = now_ns();
        bool ok = true;
        switch (kind) {
            case Kind::Join: {
                auto p = make_player();
                // Armed before the dialogue begins, because the others may be told before log_in
                // returns. The measured time thus includes dialling and logging in.
                start(kind, p->pseudo);
                const int others = static_cast<int>(players.size());
                if (!log_in(port, *p)) return -1;
                readers.adopt(p.get());
                players.push_back(std::move(p));
                ok = wait_told(others);
                break;
            }
            case Kind::Leave: {
                const size_t i = pick();
                std::unique_ptr<Player> p = std::move(players[i]);
                // The last player fills the gap, so the order changes but the vector stays dense.
                // The leaver is out before the size is taken: of 1000 players, 999 must be told.
                players[i] = std::move(players.back());
                players.pop_back();
                start(kind, p->pseudo);
                text_frame(p->fd, "*RACR\n");
                ok = wait_told(static_cast<int>(players.size()));
                readers.forget(p.get());
                close(p->fd);
                gone.push_back(std::move(p));  // a reader may still hold it
                break;
            }
            case Kind::Message:
            case Kind::Invitation: {
                const size_t a = pick();
                size_t b = pick();
                // Nobody writes to himself: an equal pick moves to the next player, from the last
                // one round to the first.
                if (b == a) b = (a + 1) % players.size();
                start(Kind::None, "");
                // Set between the disarming and the new kind, so a late frame of the previous
                // event is not matched with this pair.
                target.to = players[b]->index;
                target.from = players[a]->index;
                target.kind = kind;
                Bytes payload(4, 0);
                le::put16(payload.data(), players[a]->id);
                le::put16(payload.data() + 2, players[b]->id);
                if (kind == Kind::Message) {
                    const char text[] = "Une partie ce soir ?";
                    payload.insert(payload.end(), text, text + sizeof text);
                    frame(players[a]->fd, 0xC4, payload);
                } else {
                    // An invitation names only the invitee, while a message carries the sender's
                    // id and then the addressee's.
                    payload = {0, 0, 1, 0};
                    le::put16(payload.data(), players[b]->id);
                    frame(players[a]->fd, 0xC6, payload);
                }
                ok = wait_told(1);
                break;
            }
            case Kind::None:
                break;
        }
        // Updates that straggle in after this are not counted towards the next event.
        target.kind = Kind::None;
        return ok ? static_cast<double>(target.last_ns.load() - t0) / 1e6 : -1;
    }

    Measure run(Kind kind, int events, double rate) {
        // A fixed seed for each kind repeats the same series of picks from run to run: Join, being
        // 1, starts at 7919 + 17 = 7936.
        uint32_t seed = static_cast<uint32_t>(kind) * 7919u + 17u;
        std::vector<double> ms;
        Measure m;
        quiet();
        const int64_t cpu0 = server.cpu_ns();
        const uint64_t bytes0 = readers.bytes();
        const int64_t start_ns = now_ns();
        for (int i = 0; i < events; ++i) {
            // Due times count from the start of the run, so delays do not add up: at 20 a second,
            // event 3 is due at 150 ms. Events do not overlap; one that overruns makes the next
            // start at once.
            const int64_t due = start_ns + static_cast<int64_t>(i * 1e9 / rate);
            while (now_ns() < due) std::this_thread::sleep_for(std::chrono::microseconds(100));
            const double t = event(kind, seed);
            if (t < 0) {
                ++m.incomplete;
            } else {
                ms.push_back(t);
            }
        }
        // Lets the last event's remaining traffic arrive, so its bytes and CPU time are still
        // counted.
        quiet();
        const double cpu = static_cast<double>(server.cpu_ns() - cpu0) / 1e3;
        m.cpu_us = cpu / events;
        m.bytes = static_cast<double>(readers.bytes() - bytes0) / events;
        m.median_ms = at_quantile(ms, 0.5);
        m.max_ms = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
        return m;
    }

    // Until nothing has come for 300 ms.
    void quiet() {
        uint64_t was = readers.bytes();
        int64_t since = now_ns();
        // Each change in the byte count starts the 300 ms again, so this returns only after a full
        // pause and has no upper limit.
        while (now_ns() - since < 300'000'000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const uint64_t b = readers.bytes();
            if (b != was) {
                was = b;
                since = now_ns();
            }
        }
    }

    std::vector<std::unique_ptr<Player>> gone;
};

void raise_file_limit() {
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    // Raises the soft limit to the hard one. The bench holds a socket for each player, and the
    // server spawned later inherits the limit for its own ends.
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
}

std::vector<size_t> sizes_of(const std::string& text) {
    std::vector<size_t> out;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ','))
        if (!part.empty()) out.push_back(static_cast<size_t>(std::atol(part.c_str())));
    return out;
}

const char* option(int argc, char** argv, const char* name, const char* fallback) {
    // Stops one short of the end so that a value always follows; an option given as the last word
    // gets the fallback. The first of repeated options wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string default_server =
        (std::filesystem::path(argv[0]).parent_path() / ".." / "bin" / "korvane-server").string();
    const std::string binary = option(argc, argv, "--server", default_server.c_str());
    const std::vector<size_t> sizes = sizes_of(option(argc, argv, "--players", "1000,5000"));
    // At least one event, and below a rate of at least 0.1, because run() divides by both.
    const int events = std::max(1, std::atoi(option(argc, argv, "--events", "40")));
    const double rate = std::max(0.1, std::atof(option(argc, argv, "--rate", "20")));
    const size_t reader_threads =
        static_cast<size_t>(std::max(1, std::atoi(option(argc, argv, "--readers", "4"))));
    const std::string kinds_wanted = option(argc, argv, "--kinds", "join,leave,message,invitation");
    const auto port_setting = static_cast<uint16_t>(std::atoi(option(argc, argv, "--port", "0")));
    raise_file_limit();
    signal(SIGPIPE, SIG_IGN);
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    std::printf("%zu cores, %ld files a process, %d events of each kind at %.0f a second\n",
                static_cast<size_t>(std::thread::hardware_concurrency()),
                static_cast<long>(files.rlim_cur), events, rate);
    std::printf("%-8s %-11s %12s %12s %12s %12s %6s\n", "players", "event", "server us",
                "median ms", "max ms", "bytes sent", "late");
    for (size_t n : sizes) {
        // Keeps 300 descriptors for joiners and the bench's own files: with a limit of 1024, a
        // crowd of 1000 is passed over.
        if (n + 300 > files.rlim_cur) {
            std::printf("%zu players: too many for the file limit\n", n);
            continue;
        }
        ServerProcess server(binary, port_setting, n);
        const uint16_t port = server.port();
        if (port == 0) {
            std::fprintf(stderr, "crowd_bench: the server did not start (%s)\n", binary.c_str());
            return 1;
        }
        Target target;
        Readers readers(reader_threads, target);
        Crowd crowd{server, port, readers, target, {}, 0, {}};
        const long rss0 = server.rss_kib();
        const int64_t cpu0 = server.cpu_ns();
        const int64_t fill0 = now_ns();
        // The crowd logs in on a few lines at once, as callers do.
        std::vector<std::unique_ptr<Player>> fresh(n);
        for (auto& p : fresh) p = crowd.make_player();
        std::atomic<size_t> next{0};
        std::atomic<size_t> failed{0};
        std::vector<std::thread> callers;
        for (int c = 0; c < 16; ++c)
            callers.emplace_back([&] {
                // The atomic counter hands each index to a single caller, so no two threads log in
                // the same player.
                for (size_t i; (i = next++) < n;) {
                    if (log_in(port, *fresh[i])) {
                        // The reader keeps this raw pointer. Later only the unique_ptr moves into
                        // the crowd; the Player stays at its address.
                        readers.adopt(fresh[i].get());
                    } else {
                        ++failed;
                    }
                }
            });
        for (auto& t : callers) t.join();
        for (auto& p : fresh)
            if (p->fd >= 0) crowd.players.push_back(std::move(p));
        // Messages and invitations carry the players' ids, so the events may not begin before
        // these have come.
        while (readers.with_id() < crowd.players.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        crowd.quiet();
        // Takes off the 300 ms of silence that quiet() waited for after the last byte.
        const double fill_s = static_cast<double>(now_ns() - fill0) / 1e9 - 0.3;
        const double fill_cpu_s = static_cast<double>(server.cpu_ns() - cpu0) / 1e9;
        const long rss1 = server.rss_kib();
        std::printf("%-8zu %-11s %11.1fs %11.1fs %12s %11.1fM %6zu\n", n, "fill", fill_cpu_s,
                    fill_s, "", static_cast<double>(readers.bytes()) / 1e6, failed.load());
        std::printf("%-8zu %-11s %12.1f KiB a player (%ld KiB in all)\n", n, "memory",
                    static_cast<double>(rss1 - rss0) / static_cast<double>(n), rss1);
        const std::pair<Kind, const char*> kinds[] = {{Kind::Join, "join"},
                                                      {Kind::Leave, "leave"},
                                                      {Kind::Message, "message"},
                                                      {Kind::Invitation, "invitation"}};
        for (auto [kind, name] : kinds) {
            // A plain substring search in the --kinds list, so the separator between the names
            // does not matter.
            if (kinds_wanted.find(name) == std::string::npos) continue;
            const Measure m = crowd.run(kind, events, rate);
            std::printf("%-8zu %-11s %12.1f %12.2f %12.2f %12.0f %6zu\n", n, name, m.cpu_us,
                        m.median_ms, m.max_ms, m.bytes, m.incomplete);
        }
        for (const char* fault :
             {"fault frames-over-budget", "fault output-from-others-dropped", "lists sent again"})
            if (const size_t k = server.log_lines_with(fault))
                std::printf("%-8zu the server logged \"%s\" for %zu calls\n", n, fault, k);
        std::fflush(stdout);
        // Explicit, because the crowd is declared after the readers and is destroyed before them:
        // the threads must have ended before the sockets close and the players are freed.
        readers.stop();
        for (auto& p : crowd.players) close(p->fd);
    }
    return 0;
}
