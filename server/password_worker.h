// Password hashing off the network loop, on a pool of threads, so that a
// login never stalls the stations of a game and logins do not queue behind
// one hash. Jobs are taken in the order given. Results come back through a
// descriptor the loop polls.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/passwords.h"

namespace server {

class PasswordWorker {
  public:
    enum class Kind { Verify, Hash };
    struct Result {
        uint64_t ticket;
        Kind kind;
        bool ok;           // Verify: the password matches; Hash: a hash was made
        std::string hash;  // Hash only
        uint32_t ms = 0;   // how long the job took, with the others running beside it
    };

    // threads: 0 for one per core; never fewer than 2.
    PasswordWorker(HashCost cost, unsigned threads);
    ~PasswordWorker();
    PasswordWorker(const PasswordWorker&) = delete;
    PasswordWorker& operator=(const PasswordWorker&) = delete;

    bool started() const { return pipe_[0] >= 0; }
    size_t threads() const { return threads_.size(); }
    // Readable when results wait.
    int fd() const { return pipe_[0]; }

    void verify(uint64_t ticket, std::string encoded, Secret password);
    void hash(uint64_t ticket, Secret password);
    std::vector<Result> take_results();

  private:
    struct Job {
        uint64_t ticket;
        Kind kind;
        std::string encoded;
        Secret password;
    };
    void run();

    HashCost cost_;
    int pipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<Result> results_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace server
