// A machine on the drives of the DOS tests (C: and D: fresh host directories), the program's
// current directory C:\GAME, its console captured, and a key given each time the program asks for
// one with "Tapez une touche pour continuer".
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pc/api/dos.h"
#include "pc/cp437.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/settings.h"
#include "tests/pc/dos_fixture.h"

namespace toolstest {

namespace fs = std::filesystem;

using Main = int (*)(int, char*[]);

class WriterTest : public dostest::DriveFixture {
  protected:
    void SetUp() override {
        DriveFixture::SetUp();
        ::unsetenv("PC_INPUT_FD");
        fs::create_directories(host("c/GAME"));
        settings_.mouse = false;
        settings_.headless_power_off = false;
        machine_ = std::make_unique<pc::Machine>(settings_);
        machine_->dos().set_console([this](std::string_view t) { console_ += t; });
        machine_->keyboard().set_wanted_hook([this] { key_wanted(); });
        ASSERT_EQ(dos::chdir("C:\\GAME"), 0);
    }
    void TearDown() override {
        machine_.reset();
        DriveFixture::TearDown();
    }

    // Runs a writer as DOS would start it, with its name as argument 0.
    int run(Main writer, std::vector<std::string> args) {
        args.insert(args.begin(), "C:\\KORVANE\\WRITER.EXE");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return writer(static_cast<int>(args.size()), argv.data());
    }

    // Files of the game directory, named relative to C:\GAME.
    static std::string game(const std::string& rel) { return "c/GAME/" + rel; }
    void put_game(const std::string& rel, const std::string& content) { put(game(rel), content); }
    std::string game_file(const std::string& rel) const { return slurp(game(rel)); }
    // The names the game directory holds, sorted.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(host(game(""))))
            if (e.is_regular_file())
                names.push_back(fs::relative(e.path(), host(game(""))).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void make_read_only(const std::string& rel) {
        fs::permissions(host(game(rel)),
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }

    // What the program printed, in UTF-8 with DOS line ends as '\n'.
    std::string console() const {
        std::string text = pc::cp437_to_utf8(console_);
        std::string out;
        for (size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
        return out;
    }
    int keys_given() const { return keys_given_; }
    bool waited_unasked() const { return unasked_; }

  private:
    void key_wanted() {
        const std::string prompt = "Tapez une touche pour continuer";
        size_t prompts = 0;
        for (size_t at = console_.find(prompt); at != std::string::npos;
             at = console_.find(prompt, at + 1))
            ++prompts;
        if (prompts > static_cast<size_t>(keys_given_)) {
            ++keys_given_;
            machine_->keyboard().push(0x1C, 13);
            return;
        }
        // A wait for a key nobody was asked for: let it go, and remember it.
        if (++unanswered_ > 1000) {
            unasked_ = true;
            unanswered_ = 0;
            machine_->keyboard().push(0x01, 27);
        }
    }

    std::unique_ptr<pc::Machine> machine_;
    std::string console_;
    int keys_given_ = 0;
    int unanswered_ = 0;
    bool unasked_ = false;
};

}  // namespace toolstest
