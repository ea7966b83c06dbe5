// A machine for the installer: A: holds a small distribution (the installer's
// own directory), C: the boot drive, D: a second hard disk; keys are handed
// to the program one at a time when it asks, some only once a text shows.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "pc/keymap.h"
#include "pc/machine.h"
#include "pc/settings.h"
#include "pc/video.h"
#include "tests/pc/dos_fixture.h"
#include "tools/install/install.h"

namespace insttest {

namespace fs = std::filesystem;
using pc::keymap::Key;

inline Key named(const char* name) {
    return pc::keymap::from_name(name).value_or(Key{});
}
inline const Key kEnter = named("Enter");
inline const Key kEscape = named("Escape");
inline const Key kTab = named("Tab");
inline const Key kBackspace = named("Backspace");
inline const Key kUp = named("Up");
inline const Key kDown = named("Down");
inline const Key kLeft = named("Left");

// Files may not grow past a size while it lives: a disk that fills up.
class DiskFull {
  public:
    explicit DiskFull(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit r = saved_;
        r.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~DiskFull() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, old_);
    }
    DiskFull(const DiskFull&) = delete;
    DiskFull& operator=(const DiskFull&) = delete;

  private:
    rlimit saved_{};
    sighandler_t old_ = SIG_DFL;
};

class InstallTest : public dostest::DriveFixture {
  protected:
    void SetUp() override {
        DriveFixture::SetUp();
        fs::create_directories(root_ / "a");
        settings_.drives[0] = (root_ / "a").string();
        settings_.mouse = false;
        settings_.headless_power_off = false;
        put("a/INSTALL.EXE", "installer");
        put("a/KORVANE.EXE", "client program");
        put("a/MODMINIT.DAT", "modems");
    }
    void TearDown() override {
        machine_.reset();
        DriveFixture::TearDown();
    }

    void boot() {
        machine_ = std::make_unique<pc::Machine>(settings_);
        machine_->keyboard().set_wanted_hook([this] { hand_key(); });
        machine_->video().set_text_echo(nullptr);  // the screen is read back instead
    }

    // Keys, given once the program waits for one.
    void type(std::initializer_list<Key> keys) {
        for (Key k : keys) keys_.push_back({k, {}});
    }
    // Characters as the French keyboard gives them.
    void type_text(const std::string& utf8) {
        std::vector<Key> keys;
        ASSERT_TRUE(pc::keymap::from_text(utf8, keys)) << utf8;
        for (Key k : keys) keys_.push_back({k, {}});
    }
    // A key that waits until the screen shows a text (CP437).
    void type_after(const std::string& shown, Key k) { keys_.push_back({k, shown}); }

    // Runs the installer as A:\INSTALL.EXE with these arguments.
    int run(std::vector<std::string> args = {}) {
        if (!machine_) boot();
        std::vector<std::string> words{"A:\\INSTALL.EXE"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        return install_main(static_cast<int>(words.size()), argv.data());
    }

    // The 80 characters of a screen row (1-based, as the screen counts).
    std::string row(int r) const {
        std::string s;
        for (int c = 0; c < pc::VideoCard::kColumns; ++c)
            s += static_cast<char>(machine_->video().char_at(r - 1, c));
        return s;
    }
    std::string cells(int r, int c, size_t n) const { return row(r).substr(c - 1, n); }
    uint8_t attr(int r, int c) const { return machine_->video().attr_at(r - 1, c - 1); }
    bool shows(const std::string& cp437) const { return machine_->video().shows_text(cp437); }

    std::unique_ptr<pc::Machine> machine_;
    // Called whenever the program waits for a key, before one is handed over:
    // where a test looks at the screen as the player sees it.
    std::function<void()> on_wait_;
    int keys_missing_ = 0;

  private:
    struct Pending {
        Key key;
        std::string after;
    };

    void hand_key() {
        if (on_wait_) on_wait_();
        if (keys_.empty()) {
            // Escape unwinds every wait of the installer.
            if (keys_missing_++ == 0) ADD_FAILURE() << "the installer wants more keys";
            machine_->keyboard().push(kEscape.scan, kEscape.ch);
            return;
        }
        const Pending& p = keys_.front();
        if (!p.after.empty() && !shows(p.after) && ++stalls_ < kMaxStalls) return;
        if (stalls_ >= kMaxStalls) ADD_FAILURE() << "the screen never showed: " << p.after;
        stalls_ = 0;
        machine_->keyboard().push(p.key.scan, p.key.ch);
        keys_.pop_front();
    }

    static constexpr int kMaxStalls = 10000;
    std::deque<Pending> keys_;
    int stalls_ = 0;
};

}  // namespace insttest
