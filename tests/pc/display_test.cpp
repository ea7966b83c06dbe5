#include "pc/display.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/mouse.h"

namespace pc {
namespace {

uint16_t read_key(Keyboard& kb) {
    Regs r;
    r.ax = 0x1000;
    kb.service_int16(r);
    return r.ax;
}

TEST(HeadlessDisplay, WaitEndsWhenAWatchedDescriptorHasData) {
    auto d = make_headless_display();
    std::string error;
    ASSERT_TRUE(d->open(error));
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    auto t0 = std::chrono::steady_clock::now();
    d->wait(30'000'000'000ull, {p[0]});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    close(p[0]);
    close(p[1]);
}

// SDL's dummy drivers run the window backend without a screen or a sound card.
class SdlDisplayTest : public testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        display_ = make_sdl_display(2);
        std::string error;
        ASSERT_TRUE(display_->open(error)) << error;
        kb_.set_wanted_hook([] {});
    }
    void key(SDL_Keycode sym, SDL_Scancode scan, uint16_t mod) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = scan;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    void text(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
        SDL_PushEvent(&e);
    }
    Memory mem_;
    Keyboard kb_{mem_};
    Mouse mouse_{true};
    std::unique_ptr<Display> display_;
};

TEST_F(SdlDisplayTest, KeysAndTextReachTheBiosBuffer) {
    key(SDLK_F9, SDL_SCANCODE_F9, KMOD_NONE);
    text("é");
    key(SDLK_a, SDL_SCANCODE_Q, KMOD_NONE);  // gives text, not a key press
    text("a");
    display_->pump(kb_, mouse_);
    EXPECT_EQ(read_key(kb_), 0x4300);
    EXPECT_EQ(read_key(kb_), 0x0382);
    EXPECT_EQ(read_key(kb_), 0x1061);
    EXPECT_TRUE(kb_.empty());
}

TEST_F(SdlDisplayTest, MouseMovesAndButtons) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    // The window is twice the screen's size.
    e.motion.x = 201;
    e.motion.y = 101;
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&e);
    display_->pump(kb_, mouse_);
    EXPECT_EQ(mouse_.x(), 100);
    EXPECT_EQ(mouse_.y(), 50);
    EXPECT_EQ(mouse_.buttons(), Mouse::kRight);
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
    display_->pump(kb_, mouse_);
    EXPECT_EQ(mouse_.buttons(), 0);
}

// A tap (xdotool's click, a touchpad) brings the press and the release in one batch.
TEST_F(SdlDisplayTest, TapInOneBatchIsStillAClick) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
    display_->pump(kb_, mouse_);
    Regs r;
    r.ax = 3;
    mouse_.service_int33(r);
    EXPECT_EQ(r.bx, Mouse::kLeft);
    r.ax = 3;
    mouse_.service_int33(r);
    EXPECT_EQ(r.bx, 0);
}

// ALSA with an empty configuration fails the way it does without a sound card,
// with a line on standard error for every step. The window opens anyway, and
// standard error gets one line, once a run (the second window is a later
// program of the same run).
TEST(SdlSound, NoSoundIsOneQuietLine) {
    const std::string conf = testing::TempDir() + "alsa_empty_" + std::to_string(getpid());
    std::ofstream(conf).close();
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(p[1], 2);
        close(p[0]);
        close(p[1]);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "alsa", 1);
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        unsetenv("PC_NO_SOUND_TOLD");
        for (int i = 0; i < 2; ++i) {
            std::string error;
            if (!make_sdl_display(1)->open(error)) _exit(3);
        }
        _exit(0);
    }
    close(p[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
        said.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::remove(conf.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the window did not open";
    EXPECT_EQ(said.rfind("pc: no sound (", 0), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
}

}  // namespace
}  // namespace pc
