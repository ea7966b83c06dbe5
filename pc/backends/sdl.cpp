#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/backends/wait_fds.h"
#include "pc/display.h"
#include "pc/keyboard.h"
#include "pc/keymap.h"
#include "pc/machine.h"
#include "pc/mouse.h"
#include "pc/screenshot.h"
#include "pc/video.h"
#include "pc/window_fit.h"

namespace pc {

namespace {

constexpr int kSampleRate = 44100;
constexpr int16_t kAmplitude = 3000;
// Host input wakes wait() within this.
constexpr uint64_t kSliceNs = 5'000'000;
// Text mode's picture: 25 rows of the 8x16 font.
constexpr int kTextPixelHeight = VideoCard::kRows * 16;

// What the run's later programs find in the environment once the first has
// said that there is no sound.
constexpr const char* kNoSoundTold = "PC_NO_SOUND_TOLD";

void say_nothing(const char*, int, const char*, int, const char*, ...) {}

// SDL reaches ALSA through libasound, which prints each failed step of its
// configuration on standard error: nine lines on a machine without a sound
// card. Its error handler is replaced by one that says nothing, in the same
// instance of the library that SDL loads (the same soname gives the same one).
void quiet_alsa() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    // The symbol is looked up at run time, so the program needs neither ALSA's headers nor the
    // library itself.
    auto set = reinterpret_cast<int (*)(Handler)>(dlsym(lib, "snd_lib_error_set_handler"));
    if (set) set(&say_nothing);
    // Left loaded: SDL's handle is this one.
}

// Without a display SDL would fall back to a window nobody sees, and the
// program would wait there for keys. A video driver named by the user
// (SDL_VIDEODRIVER: dummy, offscreen, kmsdrm...) is SDL's business.
bool window_possible(std::string& error) {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER")) return true;
    error =
        "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set); "
        "PC_DISPLAY=headless runs without a screen";
    return false;
}

// One colour all over (the cursor aside): the client's screen once it has left
// graphics mode, nothing a player would want to read.
bool shows_nothing(const VideoCard& video) {
    if (video.graphics()) {
        const uint8_t first = video.pixel(0, 0);
        for (int y = 0; y < VideoCard::kHeight; ++y)
            for (int x = 0; x < VideoCard::kWidth; ++x)
                if (video.pixel(x, y) != first) return false;
        return true;
    }
    const uint8_t background = video.attr_at(0, 0) >> 4 & 7;
    for (int row = 0; row < VideoCard::kRows; ++row) {
        for (int col = 0; col < VideoCard::kColumns; ++col) {
            const uint8_t c = video.char_at(row, col);
            if ((video.attr_at(row, col) >> 4 & 7) != background) return false;
            if (c != 0 && c != ' ' && c != 0xFF) return false;
        }
    }
    return true;
}

uint64_t host_ns() {
    // The steady clock is not moved by changes to the host's time of day, which would stretch or
    // cut short a wait.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

class SdlDisplay final : public Display {
  public:
    // scale 0: the largest that fits the screen.
    explicit SdlDisplay(int scale) : scale_(scale < 0 ? 0 : scale) {}
    ~SdlDisplay() override;
    void capture_window();

    bool open(std::string& error) override;
    void present(const VideoCard& video) override;
    void pump(Keyboard& keyboard, Mouse& mouse) override;
    void wait(uint64_t max_ns, const std::vector<int>& fds) override;
    void tone(unsigned hz) override;
    void keep_last_screen(const VideoCard& video) override;

  private:
    static void audio_callback(void* self, Uint8* stream, int len);
    void open_sound();
    void resize(int w, int h);
    void draw();
    void push(Keyboard& keyboard, keymap::Key k);
    void toggle_full_screen();
    void draw_picture();
    void window_resized(int w, int h);
    PictureRect picture_in_window() const;
    void place_pointer(Mouse& mouse) const;

    int scale_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_AudioDeviceID audio_ = 0;
    int w_ = 0, h_ = 0;
    // Once the player has sized the window, or while it fills the screen, a
    // change of video mode no longer sizes it; the picture is fitted instead.
    bool player_sized_ = false;
    bool full_screen_ = false;
    // Where the host's pointer was last seen in the window.
    int pointer_x_ = 0, pointer_y_ = 0;
    bool pointer_known_ = false;
    // Generation of the picture last drawn; present() skips the work while the card still reports
    // the same one.
    uint64_t shown_generation_ = 0;
    bool cursor_shown_ = true;
    std::vector<uint32_t> pixels_;
    // The audio thread reads these.
    std::atomic<unsigned> hz_{0};
    // Position within the wave's period, from 0 up to 1. Only the audio thread uses it, and it
    // carries over between callbacks so that the wave continues without a jump.
    double phase_ = 0;
};

// PC_WINDOW_CAPTURE names a PNG that receives what the window shows when the
// machine goes off, read back from the window itself: the test that the
// window and the headless screenshot agree.
void SdlDisplay::capture_window() {
    const char* path = std::getenv("PC_WINDOW_CAPTURE");
    if (!path || !*path || !renderer_ || !texture_) return;
    int ow = 0, oh = 0;
    if (SDL_GetRendererOutputSize(renderer_, &ow, &oh) != 0 || ow <= 0 || oh <= 0) return;
    draw_picture();
    std::vector<uint32_t> out(static_cast<size_t>(ow) * static_cast<size_t>(oh));
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(),
                             ow * static_cast<int>(sizeof(uint32_t))) != 0) {
        std::fprintf(stderr, "pc: PC_WINDOW_CAPTURE: %s\n", SDL_GetError());
        return;
    }
    const PictureRect r = fit_picture(ow, oh, w_, h_);
    if (r.w <= 0 || r.h <= 0) return;
    std::vector<uint8_t> indices(static_cast<size_t>(w_) * static_cast<size_t>(h_), 0xFF);
    for (int y = 0; y < h_; ++y) {
        for (int x = 0; x < w_; ++x) {
            // The centre of each scaled pixel.
            int sx = r.x + (2 * x + 1) * r.w / (2 * w_);
            int sy = r.y + (2 * y + 1) * r.h / (2 * h_);
            uint32_t rgb =
                out[static_cast<size_t>(sy) * static_cast<size_t>(ow) + static_cast<size_t>(sx)] &
                0xFFFFFFu;
            for (size_t c = 0; c < VideoCard::kPalette.size(); ++c) {
                if (VideoCard::kPalette[c] == rgb) {
                    indices[static_cast<size_t>(y * w_ + x)] = static_cast<uint8_t>(c);
                    break;
                }
            }
        }
    }
    std::string error;
    if (!write_png_indices(path, indices, w_, h_, error)) {
        std::fprintf(stderr, "pc: PC_WINDOW_CAPTURE: %s\n", error.c_str());
    }
}

SdlDisplay::~SdlDisplay() {
    // Must come first: it needs the renderer and the texture.
    capture_window();
    // Closing the device stops the callback, which uses this object, before the members go away.
    if (audio_) SDL_CloseAudioDevice(audio_);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    // When SDL_Init or the window failed, open() left nothing to shut down here.
    if (window_ || audio_) SDL_Quit();
}

bool SdlDisplay::open(std::string& error) {
    if (!window_possible(error)) return false;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    if (scale_ == 0) {
        SDL_Rect usable{};
        scale_ = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? window_scale(usable.w, usable.h) : 1;
    }
    window_ = SDL_CreateWindow("Korvanelle", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               VideoCard::kWidth * scale_, VideoCard::kHeight * scale_,
                               SDL_WINDOW_RESIZABLE);
    if (!window_) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        SDL_Quit();
        return false;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
    }
    resize(VideoCard::kWidth, VideoCard::kHeight);
    SDL_StartTextInput();

    open_sound();
    return true;
}

// No sound is no reason to refuse the window: one line says so, once a run.
void SdlDisplay::open_sound() {
    // Has to precede the audio start, during which libasound would print its messages.
    quiet_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{};
        want.freq = kSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        want.callback = &SdlDisplay::audio_callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // The last 0 allows no changes to the format: SDL converts if the device differs, so the
        // callback can count on 16-bit mono at kSampleRate.
        audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (audio_) {
            // SDL opens devices paused; this starts the callbacks.
            SDL_PauseAudioDevice(audio_, 0);
            return;
        }
    }
    if (!std::getenv(kNoSoundTold)) {
        std::fprintf(stderr, "pc: no sound (%s)\n", SDL_GetError());
        setenv(kNoSoundTold, "1", 1);
    }
}

void SdlDisplay::audio_callback(void* self, Uint8* stream, int len) {
    auto* d = static_cast<SdlDisplay*>(self);
    auto* out = reinterpret_cast<int16_t*>(stream);
    const int n = len / 2;
    // Read once per buffer, so a new tone starts with the next one; 512 samples last about 12 ms.
    const unsigned hz = d->hz_.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        if (hz == 0) {
            out[i] = 0;
            continue;
        }
        // At 441 Hz each sample adds 0.01, so a period takes 100 samples, half of them high and
        // half low.
        d->phase_ += static_cast<double>(hz) / kSampleRate;
        // Takes off the whole part, not just 1, which also holds for a tone above the sample rate.
        if (d->phase_ >= 1.0) d->phase_ -= static_cast<int>(d->phase_);
        out[i] = d->phase_ < 0.5 ? kAmplitude : static_cast<int16_t>(-kAmplitude);
    }
}

void SdlDisplay::resize(int w, int h) {
    if (w == w_ && h == h_) return;
    w_ = w;
    h_ = h;
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!player_sized_ && !full_screen_) SDL_SetWindowSize(window_, w * scale_, h * scale_);
}

// The window manager's size, or the player's. Ours is a mode's at the scale,
// and may come late, after the next mode's.
void SdlDisplay::window_resized(int w, int h) {
    if (full_screen_) return;
    bool ours = w == VideoCard::kWidth * scale_ &&
                (h == VideoCard::kHeight * scale_ || h == kTextPixelHeight * scale_);
    if (!ours) player_sized_ = true;
    if (!texture_) return;
    draw_picture();
    SDL_RenderPresent(renderer_);
}

void SdlDisplay::toggle_full_screen() {
    full_screen_ = !full_screen_;
    SDL_SetWindowFullscreen(window_, full_screen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

PictureRect SdlDisplay::picture_in_window() const {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    return fit_picture(ww, wh, w_, h_);
}

void SdlDisplay::place_pointer(Mouse& mouse) const {
    int x = 0, y = 0;
    window_to_space(picture_in_window(), pointer_x_, pointer_y_, Mouse::kWidth, Mouse::kHeight, x,
                    y);
    mouse.set_position(x, y);
}

void SdlDisplay::draw_picture() {
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    const PictureRect r = fit_picture(ow, oh, w_, h_);
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
}

void SdlDisplay::draw() {
    if (!texture_) return;
    SDL_UpdateTexture(texture_, nullptr, pixels_.data(), w_ * static_cast<int>(sizeof(uint32_t)));
    draw_picture();
    SDL_RenderPresent(renderer_);
}

void SdlDisplay::present(const VideoCard& video) {
    if (!renderer_ || video.generation() == shown_generation_) return;
    shown_generation_ = video.generation();
    int w = 0, h = 0;
    video.render_rgb(pixels_, w, h);
    // The texture format has alpha in the top byte; this makes each pixel opaque.
    for (uint32_t& p : pixels_) p |= 0xFF000000u;
    // Comes after rendering, which supplies the size, and before draw(), whose texture must match
    // pixels_.
    resize(w, h);
    draw();
}

void SdlDisplay::push(Keyboard& keyboard, keymap::Key k) {
    // A full buffer beeps on a PC and drops the key; here it is just dropped.
    keyboard.push(k.scan, k.ch);
}

void SdlDisplay::pump(Keyboard& keyboard, Mouse& mouse) {
    if (!window_) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                Machine::current().power_off(0);
            case SDL_KEYDOWN:
                // Alt+Enter belongs to the window, as in emulators.
                if ((e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) &&
                    (e.key.keysym.mod & KMOD_ALT)) {
                    if (!e.key.repeat) toggle_full_screen();
                    break;
                }
                if (auto k =
                        keymap::from_sdl(e.key.keysym.sym, e.key.keysym.scancode, e.key.keysym.mod))
                    push(keyboard, *k);
                break;
            case SDL_TEXTINPUT: {
                // Ctrl and Alt combinations came as key presses.
                if (SDL_GetModState() & (KMOD_CTRL | KMOD_LALT)) break;
                std::vector<keymap::Key> keys;
                keymap::from_text(e.text.text, keys);
                for (keymap::Key k : keys) push(keyboard, k);
                break;
            }
            case SDL_MOUSEMOTION:
                pointer_x_ = e.motion.x;
                pointer_y_ = e.motion.y;
                pointer_known_ = true;
                place_pointer(mouse);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                uint16_t bit = e.button.button == SDL_BUTTON_LEFT    ? Mouse::kLeft
                               : e.button.button == SDL_BUTTON_RIGHT ? Mouse::kRight
                                                                     : 0;
                uint16_t b = mouse.buttons();
                mouse.set_buttons(e.type == SDL_MOUSEBUTTONDOWN ? (b | bit) : (b & ~bit));
                break;
            }
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED) draw();
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    window_resized(e.window.data1, e.window.data2);
                    // The picture moved under a pointer that may stand still.
                    if (pointer_known_) place_pointer(mouse);
                }
                break;
            default:
                break;
        }
    }
    SDL_Keymod m = SDL_GetModState();
    uint8_t flags = 0;
    if (m & KMOD_RSHIFT) flags |= Keyboard::kRightShift;
    if (m & KMOD_LSHIFT) flags |= Keyboard::kLeftShift;
    if (m & KMOD_CTRL) flags |= Keyboard::kCtrl;
    if (m & KMOD_ALT) flags |= Keyboard::kAlt;
    keyboard.set_shift_flags(flags);
    // The host's pointer stands for the PC's while the program shows it.
    if (mouse.visible() != cursor_shown_) {
        cursor_shown_ = mouse.visible();
        SDL_ShowCursor(cursor_shown_ ? SDL_ENABLE : SDL_DISABLE);
    }
}

void SdlDisplay::wait(uint64_t max_ns, const std::vector<int>& fds) {
    const uint64_t end = host_ns() + max_ns;
    for (;;) {
        if (wait_readable(0, fds)) return;
        uint64_t now = host_ns();
        if (now >= end) return;
        // SDL's wait does not watch fds, so the time is cut into slices with a look at them
        // between: 12 ms become 5, 5 and 2.
        uint64_t slice = end - now < kSliceNs ? end - now : kSliceNs;
        // Rounded up: 300,000 ns become 1 ms. Rounding down would give 0 and make the loop spin
        // until the end.
        int ms = static_cast<int>((slice + 999'999) / 1'000'000);
        // The null pointer leaves the event in the queue for pump().
        if (SDL_WaitEventTimeout(nullptr, ms)) return;
    }
}

void SdlDisplay::tone(unsigned hz) {
    // Relaxed order is enough, as no other data is handed over with the value.
    hz_.store(hz, std::memory_order_relaxed);
}

void SdlDisplay::keep_last_screen(const VideoCard& video) {
    if (!window_) return;
    // A window nobody sees has nobody to press the key.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (!std::strcmp(driver, "dummy") || !std::strcmp(driver, "offscreen"))) return;
    hz_.store(0, std::memory_order_relaxed);
    if (shows_nothing(video)) return;
    present(video);
    SDL_SetWindowTitle(window_, "Korvanelle (ended: a key closes the window)");
    SDL_ShowCursor(SDL_ENABLE);
    SDL_Event e;
    while (SDL_WaitEvent(&e)) {
        if (e.type == SDL_QUIT || e.type == SDL_KEYDOWN) return;
        if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                          e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
            draw();
        }
    }
}

}  // namespace

std::unique_ptr<Display> make_sdl_display(int scale) {
    // Only stores the scale; the window appears with open().
    return std::make_unique<SdlDisplay>(scale);
}

}  // namespace pc
