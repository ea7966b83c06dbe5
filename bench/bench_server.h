// The reference server inside a benchmark's own process: a database of its
// own under /tmp, removed at the end, and the run loop on a thread.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/short_slice.h"
#include "server/accounts.h"
#include "server/log.h"
#include "server/passwords.h"
#include "server/server.h"
#include "server/settings.h"

// A bench's command line: "--NAME VALUE" (or "--NAME=VALUE") of the bench's
// own options, named in own_names, go to `own`; every other one is a server
// setting, as korvane-server takes it (--listen 127.0.0.1:PORT, --hash-cost
// min, ...); words without dashes are positional. false (and said) on a bad one.
struct BenchArgs {
    std::map<std::string, std::string, std::less<>> own;
    std::vector<std::string> positional;

    double number(std::string_view name, double fallback) const {
        auto it = own.find(name);
        return it == own.end() ? fallback : std::atof(it->second.c_str());
    }
    const std::string* text(std::string_view name) const {
        auto it = own.find(name);
        return it == own.end() ? nullptr : &it->second;
    }
};

inline bool bench_args(int argc, char** argv, std::initializer_list<std::string_view> own_names,
                       server::Settings& s, BenchArgs& out) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a.substr(0, 2) != "--") {
            out.positional.emplace_back(a);
            continue;
        }
        std::string name(a.substr(2));
        std::string value;
        if (size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            std::fprintf(stderr, "bench: --%s wants a value\n", name.c_str());
            return false;
        }
        bool own = false;
        for (std::string_view n : own_names) own = own || n == name;
        std::string e;
        if (own) {
            out.own[name] = value;
        } else if (!server::apply_setting(s, name, value, e)) {
            std::fprintf(stderr, "bench: %s\n", e.c_str());
            return false;
        }
    }
    return true;
}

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

    // The server's settings as the benches start from them: a free loopback port.
    static server::Settings settings() {
        server::Settings s;
        s.listen = "127.0.0.1:0";
        return s;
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
    // Listens where the settings say (the benches' default is a free loopback
    // port) and serves; null (and said) on failure.
    server::Server* start(const server::Settings& s) {
        if (!accounts()) return nullptr;
        srv_ = std::make_unique<server::Server>(s, log_, *accounts_);
        std::string e;
        if (!srv_->start(e)) {
            std::fprintf(stderr, "bench: %s\n", e.c_str());
            srv_.reset();
            return nullptr;
        }
        loop_ = std::thread([this] {
            short_slice::request();  // as korvane-server asks for itself
            srv_->run();
        });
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
