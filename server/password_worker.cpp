/*
 * Checks and hashes passwords on a pool of threads and hands the results to a polling loop. verify
 * and hash queue a job and wake a thread; run takes the oldest job, works without the lock, stores
 * the result and writes a byte to a pipe. take_results collects what is stored. Jobs may finish
 * out of order, so each result carries its ticket.
 */
#include "server/password_worker.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace server {

PasswordWorker::PasswordWorker(HashCost cost, unsigned threads) : cost_(cost) {
    // Non-blocking, so the drain in take_results ends when the pipe is empty. On failure no thread
    // starts and started() is false.
    if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    if (threads == 0) {
        // The cores this process may run on, which a container or taskset narrows.
        cpu_set_t set;
        threads = sched_getaffinity(0, sizeof set, &set) == 0
                      ? static_cast<unsigned>(CPU_COUNT(&set))
                      : std::thread::hardware_concurrency();
    }
    threads = std::max(threads, 2u);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

PasswordWorker::~PasswordWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The pipe is closed only after the joins, since a finishing job still writes to it.
    for (std::thread& t : threads_) t.join();
    for (int fd : pipe_)
        if (fd >= 0) close(fd);
}

void PasswordWorker::verify(uint64_t ticket, std::string encoded, Secret password) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{ticket, Kind::Verify, std::move(encoded), std::move(password)});
    }
    wake_.notify_one();
}

void PasswordWorker::hash(uint64_t ticket, Secret password) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{ticket, Kind::Hash, {}, std::move(password)});
    }
    wake_.notify_one();
}

std::vector<PasswordWorker::Result> PasswordWorker::take_results() {
    // Drained before the results are taken: a result stored in between still leaves its byte or is
    // taken now. The other order could swallow the byte and leave its result unnoticed.
    char drain[64];
    while (read(pipe_[0], drain, sizeof drain) > 0) {
    }
    std::lock_guard lock(mutex_);
    return std::exchange(results_, {});
}

void PasswordWorker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Jobs still queued at this point are dropped without a result.
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        Result r{job.ticket, job.kind, false, {}, 0};
        const auto started = std::chrono::steady_clock::now();
        if (job.kind == Kind::Verify) {
            r.ok = verify_password(job.encoded, job.password);
        } else {
            r.ok = hash_password(job.password, cost_, r.hash);
        }
        job.password.wipe();
        r.ms = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count());
        {
            std::lock_guard lock(mutex_);
            results_.push_back(std::move(r));
        }
        const char one = 1;
        // A full pipe makes this write fail harmlessly, as the descriptor is already readable.
        [[maybe_unused]] ssize_t n = write(pipe_[1], &one, 1);
    }
}

}  // namespace server
