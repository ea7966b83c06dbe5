// The reference server inside a benchmark's own process: a database of its
// own under /tmp, removed at the end, and the run loop on a thread.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "server/accounts.h"
#include "server/log.h"
#include "server/passwords.h"
#include "server/server.h"

class BenchServer {
  public:
    explicit BenchServer(const char* name)
        : db_("/tmp/korv_" + std::string(name) + "_" + std::to_string(getpid()) + ".db") {}
    ~BenchServer() {
        if (srv_) {
            srv_->stop();
            loop_.join();
        }
        srv_.reset();
        accounts_.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) std::remove((db_ + suffix).c_str());
    }

    // The accounts, to fill before start; null (and said) when they cannot open.
    server::Accounts* accounts() {
        std::string e;
        if (!accounts_) accounts_ = server::Accounts::open(db_, e);
        if (!accounts_ || !server::passwords_init()) {
            std::fprintf(stderr, "bench: %s\n", e.c_str());
            return nullptr;
        }
        return accounts_.get();
    }
    // Listens on a free loopback port and serves; null (and said) on failure.
    server::Server* start(server::Settings s) {
        if (!accounts()) return nullptr;
        s.listen = "127.0.0.1:0";
        srv_ = std::make_unique<server::Server>(s, log_, *accounts_);
        std::string e;
        if (!srv_->start(e)) {
            std::fprintf(stderr, "bench: %s\n", e.c_str());
            srv_.reset();
            return nullptr;
        }
        loop_ = std::thread([this] { srv_->run(); });
        return srv_.get();
    }
    std::thread& loop() { return loop_; }

  private:
    std::string db_;
    std::unique_ptr<server::Accounts> accounts_;
    server::Log log_{[](std::string_view) {}};
    std::unique_ptr<server::Server> srv_;
    std::thread loop_;
};
