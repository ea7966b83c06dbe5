/*
 * Checks how a machine's settings are parsed, refused, loaded and handed on. set() takes one name
 * and value and either accepts it or returns false with a one-line message, so several tests are
 * tables run on fresh objects. load() reads pc.conf in the current directory, or the file
 * PC_SETTINGS names, and then lets the environment override it. Directory and variables belong to
 * the whole process, so the fixture prepares them before each test and cleans up after it. What
 * export_to_environment() writes, another object must load unchanged.
 */
#include "pc/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pc {
namespace {

namespace fs = std::filesystem;

// The variables clear_env() removes besides the drive letters. Per-port names such as PC_COM1_IRQ
// are not in the list; PortSettingsReachEveryPort and EnvironmentEmptyValues, which use them,
// unset all of Settings::names() at their end. PC_SETTINGS is here because load() reads it, though
// it is not among those names.
const char* const kNames[] = {
    "PC_SETTINGS", "PC_DISPLAY", "PC_INPUT", "PC_SCREENSHOT",     "PC_WINDOWS", "PC_MOUSE",
    "PC_VIDEO",    "PC_COM1",    "PC_COM2",  "PC_COM3",           "PC_COM4",    "PC_PHONEBOOK",
    "PC_CLOCK",    "PC_MEMORY",  "PC_SCALE", "PC_DOSBOX_CONFINE",
};

// Each test runs in an empty directory of its own with no PC_* variables.
class SettingsTest : public testing::Test {
  protected:
    // The directory carries the test's name, so tests do not share one, and remove_all() clears
    // what an aborted run left behind.
    void SetUp() override {
        old_cwd_ = fs::current_path();
        dir_ = fs::path(testing::TempDir()) /
               ("settings_" +
                std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
        clear_env();
    }
    void TearDown() override {
        clear_env();
        // Leave the directory before deleting it: otherwise the process would stand in a directory
        // that no longer exists, and the next SetUp() could not read its current path.
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
    }
    static void clear_env() {
        for (const char* n : kNames) unsetenv(n);
        for (char c = 'A'; c <= 'Z'; ++c) unsetenv((std::string("PC_DRIVE_") + c).c_str());
    }
    // The stream is a temporary, so the file is closed and complete when the statement ends. An
    // existing file is replaced; a directory in the name must already exist.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name) << text;
    }
    fs::path old_cwd_;
    fs::path dir_;
};

struct Good {
    const char* name;
    const char* value;
};

// set() looks at the disk for some names: a drive must be an existing directory, and the input
// script and phone book must be readable, though an empty file will do. A screenshot needs only
// its directory, so shot.png is not made.
TEST_F(SettingsTest, AcceptsEveryDocumentedForm) {
    fs::create_directory("c");
    write("script.txt", "key F9\n");
    write("phones.txt", "");
    // Range ends are in the table: 64 and 640, 1 and 4, port 65535. The brackets around ::1 keep
    // its colons apart from the one before the port.
    const Good cases[] = {
        {"PC_DRIVE_C", "c"},
        {"PC_DRIVE_Z", ""},
        {"PC_DISPLAY", "sdl"},
        {"PC_DISPLAY", "headless"},
        {"PC_DISPLAY", "terminal"},
        {"PC_INPUT", "script.txt"},
        {"PC_INPUT", ""},
        {"PC_SCREENSHOT", "shot.png"},
        {"PC_WINDOWS", "none"},
        {"PC_WINDOWS", "enhanced"},
        {"PC_WINDOWS", "standard"},
        {"PC_MOUSE", "present"},
        {"PC_MOUSE", "none"},
        {"PC_VIDEO", "vga"},
        {"PC_VIDEO", "ega"},
        {"PC_DOSBOX_CONFINE", "required"},
        {"PC_DOSBOX_CONFINE", "off"},
        {"PC_COM1", "modem"},
        {"PC_COM1_UART", "8250"},
        {"PC_COM2_UART", "16450"},
        {"PC_COM3_BASE", "0x2A8"},
        {"PC_COM4_IRQ", "10"},
        {"PC_COM4_PACING", "off"},
        {"PC_COM2", "modem:answer=7024"},
        {"PC_COM3", "direct:listen=127.0.0.1:7025"},
        {"PC_COM2", "direct:127.0.0.1:2300"},
        {"PC_COM3", "rfc2217:localhost:7000"},
        {"PC_COM4", "tcp:[::1]:65535"},
        {"PC_COM1", ""},
        {"PC_PHONEBOOK", "phones.txt"},
        {"PC_CLOCK", "host"},
        {"PC_CLOCK", "virtual"},
        {"PC_MEMORY", "64"},
        {"PC_MEMORY", "640"},
        {"PC_SCALE", "1"},
        {"PC_SCALE", "4"},
        {"PC_SCALE", "auto"},
    };
    for (const Good& g : cases) {
        Settings s;
        std::string error;
        EXPECT_TRUE(s.set(g.name, g.value, error)) << g.name << "=" << g.value << ": " << error;
    }
}

TEST_F(SettingsTest, StoresWhatItWasGiven) {
    fs::create_directory("c");
    Settings s;
    std::string e;
    ASSERT_TRUE(s.set("PC_DRIVE_C", "c", e));
    // Drives are indexed by letter, C being 'C' - 'A' = 2, and the relative c is stored as a full
    // path.
    EXPECT_EQ(s.drives[2], (dir_ / "c").string());
    ASSERT_TRUE(s.set("PC_DISPLAY", "terminal", e));
    EXPECT_EQ(s.display, Settings::DisplayKind::terminal);
    ASSERT_TRUE(s.set("PC_MOUSE", "none", e));
    EXPECT_FALSE(s.mouse);
    ASSERT_TRUE(s.set("PC_CLOCK", "virtual", e));
    EXPECT_EQ(s.clock, Settings::ClockKind::virtual_clock);
    ASSERT_TRUE(s.set("PC_MEMORY", "100", e));
    EXPECT_EQ(s.memory_kib, 100u);
    ASSERT_TRUE(s.set("PC_COM2", "tcp:host:23", e));
    EXPECT_EQ(s.com[1], "tcp:host:23");
}

struct Bad {
    std::string name;
    std::string value;
    std::string message;
};

TEST_F(SettingsTest, RefusesNonsenseWithAOneLineMessage) {
    // Several values sit just outside a limit: 63 and 641 for memory, 0 for the scale, 16 for the
    // IRQ. 3E9 is in range but is 1001 in decimal, one more than a multiple of 8. Case matters, so
    // SDL is refused, and a number must use up its whole text, so 512k is too.
    std::vector<Bad> cases = {
        {"PC_DISPLAY", "foo", "PC_DISPLAY: 'foo' is not one of sdl, headless, terminal"},
        {"PC_DISPLAY", "SDL", "PC_DISPLAY: 'SDL' is not one of sdl, headless, terminal"},
        {"PC_WINDOWS", "95", "PC_WINDOWS: '95' is not one of none, enhanced, standard"},
        {"PC_MOUSE", "yes", "PC_MOUSE: 'yes' is not one of present, none"},
        {"PC_VIDEO", "cga", "PC_VIDEO: 'cga' is not one of vga, ega"},
        {"PC_DOSBOX_CONFINE", "no", "PC_DOSBOX_CONFINE: 'no' is not one of required, off"},
        {"PC_CLOCK", "", "PC_CLOCK: '' is not one of host, virtual"},
        {"PC_MEMORY", "63", "PC_MEMORY: '63' is not a number from 64 to 640"},
        {"PC_MEMORY", "641", "PC_MEMORY: '641' is not a number from 64 to 640"},
        {"PC_MEMORY", "512k", "PC_MEMORY: '512k' is not a number from 64 to 640"},
        {"PC_SCALE", "0", "PC_SCALE: '0' is not auto or a number from 1 to 4"},
        {"PC_SCALE", "", "PC_SCALE: '' is not auto or a number from 1 to 4"},
        {"PC_DRIVE_C", "nowhere", "PC_DRIVE_C: 'nowhere' is not a directory"},
        {"PC_INPUT", "missing.txt", "PC_INPUT: 'missing.txt' cannot be read"},
        {"PC_PHONEBOOK", "missing.txt", "PC_PHONEBOOK: 'missing.txt' cannot be read"},
        {"PC_COM1_UART", "16550", "PC_COM1_UART: '16550' is not one of 8250, 16450, 16550A"},
        {"PC_COM2_PACING", "yes", "PC_COM2_PACING: 'yes' is not one of auto, on, off"},
        {"PC_COM3_BASE", "3E9",
         "PC_COM3_BASE: '3E9' is not an I/O base in hexadecimal, 100 to FFF8, a multiple of 8"},
        {"PC_COM3_BASE", "80",
         "PC_COM3_BASE: '80' is not an I/O base in hexadecimal, 100 to FFF8, a multiple of 8"},
        {"PC_COM4_IRQ", "8", "PC_COM4_IRQ: '8' is not an IRQ line from 2 to 15 (not 8 or 13)"},
        {"PC_COM4_IRQ", "16", "PC_COM4_IRQ: '16' is not an IRQ line from 2 to 15 (not 8 or 13)"},
        {"PC_COM5_IRQ", "4", "unknown setting PC_COM5_IRQ"},
        {"PC_SCREENSHOT", "no/such/dir/a.png",
         "PC_SCREENSHOT: 'no/such/dir/a.png' is not a file in an existing directory"},
        {"PC_DRIVE_AA", "x", "unknown setting PC_DRIVE_AA"},
        {"PC_COM5", "modem", "unknown setting PC_COM5"},
        {"PC_SOUND", "on", "unknown setting PC_SOUND"},
    };
    // One message serves all these far ends: an unknown kind, a missing or empty port, an empty
    // host, port 0, ports above 65535, an unclosed bracket, and a host with a bare colon, as in
    // a:b:23.
    for (const char* v :
         {"modem2", "tcp:host", "tcp::80", "direct:h:0", "direct:h:65536", "telnet:h:23",
          "tcp:a:b:23", "tcp:[::1:23", "modem:answer=", "modem:answer=99999", "direct:listen=h:"}) {
        cases.push_back({"PC_COM1", v,
                         std::string("PC_COM1: '") + v +
                             "' is not one of modem, modem:answer=PORT, direct:HOST:PORT, "
                             "direct:listen=PORT, rfc2217:HOST:PORT, tcp:HOST:PORT, or empty"});
    }
    for (const Bad& b : cases) {
        Settings s;
        std::string error;
        EXPECT_FALSE(s.set(b.name, b.value, error)) << b.name << "=" << b.value;
        EXPECT_EQ(error, b.message);
    }
}

TEST_F(SettingsTest, FileThenEnvironment) {
    fs::create_directory("drive_c");
    write("pc.conf",
          "# the machine of the tests\n"
          "PC_DISPLAY = headless\n"
          "\n"
          "PC_DRIVE_C=drive_c\n"
          "PC_MEMORY=128\n"
          "PC_COM1=direct:127.0.0.1:4000\n");
    // Both sources name the memory, and the later one wins: 128 from the file becomes 256.
    setenv("PC_MEMORY", "256", 1);
    setenv("PC_SCALE", "", 1);  // empty: the file's (or the default) value stands
    Settings s;
    std::string error;
    ASSERT_TRUE(Settings::load(s, error)) << error;
    EXPECT_EQ(s.display, Settings::DisplayKind::headless);
    EXPECT_EQ(s.drives[2], (dir_ / "drive_c").string());
    EXPECT_EQ(s.memory_kib, 256u);
    EXPECT_EQ(s.scale, 0);  // auto
    EXPECT_EQ(s.com[0], "direct:127.0.0.1:4000");
    EXPECT_EQ(s.file, (dir_ / "pc.conf").string());
}

TEST_F(SettingsTest, NamedFileReadsRelativePathsFromItsDirectory) {
    fs::create_directories("conf/c");
    write("conf/machine.conf", "PC_DRIVE_C=c\n");
    // The current directory has no c of its own, so reading the path from there would be refused;
    // only conf/c can match. setenv() copies the text, so the temporary path may go afterwards.
    setenv("PC_SETTINGS", (dir_ / "conf/machine.conf").c_str(), 1);
    Settings s;
    std::string error;
    ASSERT_TRUE(Settings::load(s, error)) << error;
    EXPECT_EQ(s.drives[2], (dir_ / "conf/c").string());
}

TEST_F(SettingsTest, FileErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"PC_DISPLAY=sdl\nPC_FOO=1\n", "pc.conf line 2: unknown setting PC_FOO"},
        {"PC_DISPLAY=sdl\n\nPC_DISPLAY\n", "pc.conf line 3: expected NAME=VALUE"},
        {"PC_DISPLAY=foo\n",
         "pc.conf line 1: PC_DISPLAY: 'foo' is not one of sdl, headless, terminal"},
        {"HOME=/tmp\n", "pc.conf line 1: unknown setting HOME"},
    };
    for (const Case& c : cases) {
        write("pc.conf", c.text);
        Settings s;
        std::string error;
        EXPECT_FALSE(Settings::load(s, error)) << c.text;
        EXPECT_EQ(error, c.message);
    }
    // The last bad pc.conf is still there, yet the message is about elsewhere.conf: load() does
    // not fall back to pc.conf when the file named by PC_SETTINGS cannot be read.
    setenv("PC_SETTINGS", "elsewhere.conf", 1);
    Settings s;
    std::string error;
    EXPECT_FALSE(Settings::load(s, error));
    EXPECT_EQ(error, "PC_SETTINGS: 'elsewhere.conf' cannot be read");
}

TEST_F(SettingsTest, EnvironmentErrorsAreReported) {
    setenv("PC_VIDEO", "mda", 1);
    Settings s;
    std::string error;
    EXPECT_FALSE(Settings::load(s, error));
    EXPECT_EQ(error, "PC_VIDEO: 'mda' is not one of vga, ega");
}

TEST_F(SettingsTest, ExportedSettingsLoadBackTheSame) {
    fs::create_directory("d");
    write("in.txt", "key a\n");
    Settings a;
    std::string e;
    ASSERT_TRUE(a.set("PC_DRIVE_D", "d", e));
    ASSERT_TRUE(a.set("PC_DISPLAY", "terminal", e));
    ASSERT_TRUE(a.set("PC_INPUT", "in.txt", e));
    ASSERT_TRUE(a.set("PC_WINDOWS", "standard", e));
    ASSERT_TRUE(a.set("PC_MOUSE", "none", e));
    ASSERT_TRUE(a.set("PC_VIDEO", "ega", e));
    ASSERT_TRUE(a.set("PC_COM4", "rfc2217:127.0.0.1:99", e));
    ASSERT_TRUE(a.set("PC_CLOCK", "virtual", e));
    ASSERT_TRUE(a.set("PC_MEMORY", "320", e));
    ASSERT_TRUE(a.set("PC_SCALE", "3", e));
    ASSERT_TRUE(a.set("PC_DOSBOX_CONFINE", "off", e));
    a.export_to_environment();
    // A program started from another directory sees the same machine.
    fs::create_directory("elsewhere");
    // The directory d and in.txt are not here, so this load works only if the exported paths are
    // absolute. No pc.conf is here either, so the values come from the environment.
    fs::current_path("elsewhere");
    Settings b;
    ASSERT_TRUE(Settings::load(b, e)) << e;
    EXPECT_EQ(b.drives, a.drives);
    EXPECT_EQ(b.display, a.display);
    EXPECT_EQ(b.dosbox_confine, a.dosbox_confine);
    EXPECT_EQ(b.input, (dir_ / "in.txt").string());
    EXPECT_EQ(b.windows, a.windows);
    EXPECT_EQ(b.mouse, a.mouse);
    EXPECT_EQ(b.video, a.video);
    EXPECT_EQ(b.com, a.com);
    EXPECT_EQ(b.clock, a.clock);
    EXPECT_EQ(b.memory_kib, a.memory_kib);
    EXPECT_EQ(b.scale, a.scale);
    fs::current_path(dir_);
}

// The names a settings file or the environment may use, written out so that
// a setting dropped from the table is seen.
std::vector<std::string> known_names() {
    std::vector<std::string> names;
    for (char c = 'A'; c <= 'Z'; ++c) names.push_back(std::string("PC_DRIVE_") + c);
    for (const char* n :
         {"PC_DISPLAY", "PC_INPUT", "PC_SCREENSHOT", "PC_WINDOWS", "PC_MOUSE", "PC_VIDEO",
          "PC_PHONEBOOK", "PC_DOSBOX", "PC_DOSBOX_CONFINE", "PC_CLOCK", "PC_MEMORY", "PC_SCALE"})
        names.push_back(n);
    // Five names a port, the bare one for the far end: with 26 drives and 12 single names that
    // makes 26 + 12 + 20 = 58.
    for (int c = 1; c <= 4; ++c) {
        for (const char* what : {"", "_UART", "_BASE", "_IRQ", "_PACING"})
            names.push_back("PC_COM" + std::to_string(c) + what);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(SettingsTest, HelpListsEverySetting) {
    std::vector<std::string> names = Settings::names();
    std::sort(names.begin(), names.end());
    // Equality finds a name added to the table as well as one dropped from it, so a new setting
    // must be written into known_names() too.
    EXPECT_EQ(names, known_names());
    const std::string help = Settings::help();
    for (const std::string& n : Settings::names()) {
        // A family is listed once: PC_DRIVE_A .. PC_DRIVE_Z, PC_COM1 .. PC_COM4, PC_COMn_UART.
        std::string label = n;
        // rfind() with position 0 asks whether the name begins with the prefix. PC_COM1 has seven
        // characters and gets the range label; PC_COM1_UART keeps its tail from character 7 and
        // becomes PC_COMn_UART.
        if (n.rfind("PC_DRIVE_", 0) == 0) label = "PC_DRIVE_A .. PC_DRIVE_Z";
        if (n.rfind("PC_COM", 0) == 0)
            label = n.size() == 7 ? "PC_COM1 .. PC_COM4" : "PC_COMn" + n.substr(7);
        // The line break, indent and final space make the label a whole entry: without the space
        // PC_DOSBOX would be found in the PC_DOSBOX_CONFINE line.
        EXPECT_NE(help.find("\n  " + label + " "), std::string::npos) << label << " in\n" << help;
        // Every name is known to set(): a refusal names the setting, not "unknown".
        Settings s;
        std::string error;
        // The value has to fit no setting at all: the result of set() is not looked at, because an
        // empty error fails the next check anyway.
        s.set(n, "no/such value\t\"", error);
        EXPECT_EQ(error.rfind(n + ": ", 0), 0u) << error;
    }
    EXPECT_NE(help.find("PC_MEMORY           far heap in KiB, 64 to 640\n"), std::string::npos);
    EXPECT_NE(help.find("PC_DISPLAY          sdl, headless or terminal\n"), std::string::npos);
}

TEST_F(SettingsTest, PortSettingsReachEveryPort) {
    struct Case {
        const char* name;
        const char* value;
        bool ok;
    };
    // The base is read as hexadecimal with or without 0x: 0X100 is the lowest allowed and FFF8 the
    // highest, while 0x alone has no digits. IRQ 2 and 15 are the ends of their range, with 13
    // left out.
    const Case cases[] = {
        {"PC_COM1_UART", "16550A", true},  {"PC_COM4_UART", "8250", true},
        {"PC_COM2_UART", "16550a", false}, {"PC_COM1_BASE", "3F8", true},
        {"PC_COM2_BASE", "0X100", true},   {"PC_COM4_BASE", "FFF8", true},
        {"PC_COM1_BASE", "FFF9", false},   {"PC_COM1_BASE", "0x", false},
        {"PC_COM1_BASE", "", false},       {"PC_COM2_IRQ", "2", true},
        {"PC_COM3_IRQ", "15", true},       {"PC_COM3_IRQ", "13", false},
        {"PC_COM3_IRQ", "1", false},       {"PC_COM3_IRQ", "4x", false},
        {"PC_COM1_PACING", "auto", true},  {"PC_COM3_PACING", "on", true},
        {"PC_COM4_PACING", "", false},     {"PC_COM0_IRQ", "4", false},
        {"PC_COM1_SPEED", "9600", false},
    };
    for (const Case& c : cases) {
        Settings s;
        std::string error;
        EXPECT_EQ(s.set(c.name, c.value, error), c.ok) << c.name << "=" << c.value << ": " << error;
    }
    Settings s;
    std::string e;
    ASSERT_TRUE(s.set("PC_COM3_UART", "16450", e));
    ASSERT_TRUE(s.set("PC_COM3_BASE", "0x2a8", e));
    ASSERT_TRUE(s.set("PC_COM3_IRQ", "10", e));
    ASSERT_TRUE(s.set("PC_COM3_PACING", "off", e));
    EXPECT_EQ(s.com_uart[2], Settings::UartKind::ns16450);
    EXPECT_EQ(s.com_base[2], 0x2A8);
    EXPECT_EQ(s.com_irq[2], 10);
    EXPECT_EQ(s.com_pacing[2], Settings::PacingKind::off);
    // The other ports keep their own.
    EXPECT_EQ(s.com_uart[1], Settings::UartKind::ns16550a);
    EXPECT_EQ(s.com_base[3], 0x2E8);
    EXPECT_EQ(s.com_irq[0], 4);
    EXPECT_EQ(s.com_pacing[0], Settings::PacingKind::automatic);

    // Exported and read back by a program started later.
    s.export_to_environment();
    Settings b;
    ASSERT_TRUE(Settings::load(b, e)) << e;
    // The arrays are compared whole, so the defaults of the ports left alone must survive the trip
    // as well.
    EXPECT_EQ(b.com_uart, s.com_uart);
    EXPECT_EQ(b.com_base, s.com_base);
    EXPECT_EQ(b.com_irq, s.com_irq);
    EXPECT_EQ(b.com_pacing, s.com_pacing);
    EXPECT_EQ(b.dosbox, s.dosbox);
    // clear_env() does not cover the per-port names, which would stay in the process and reach a
    // later test's load().
    for (const std::string& n : Settings::names()) unsetenv(n.c_str());
}

TEST_F(SettingsTest, EnvironmentEmptyValues) {
    fs::create_directory("c");
    write("pc.conf", "PC_DRIVE_C=c\nPC_MEMORY=128\nPC_COM1=modem\nPC_COM1_IRQ=5\n");
    // Empty clears a path or a port's far end; a choice or number keeps the file's.
    setenv("PC_DRIVE_C", "", 1);
    setenv("PC_COM1", "", 1);
    setenv("PC_MEMORY", "", 1);
    setenv("PC_COM1_IRQ", "", 1);
    // set() itself refuses an empty number, so load() has to pass over it: 128 and 5 stay from the
    // file, while drive C and COM1 are emptied.
    Settings s;
    std::string error;
    ASSERT_TRUE(Settings::load(s, error)) << error;
    EXPECT_EQ(s.drives[2], "");
    EXPECT_EQ(s.com[0], "");
    EXPECT_EQ(s.memory_kib, 128u);
    EXPECT_EQ(s.com_irq[0], 5);
    for (const std::string& n : Settings::names()) unsetenv(n.c_str());
}

TEST_F(SettingsTest, DefaultsWithoutFileOrEnvironment) {
    Settings s;
    std::string error;
    // A missing pc.conf is no error, unlike a missing file named by PC_SETTINGS.
    ASSERT_TRUE(Settings::load(s, error)) << error;
    EXPECT_EQ(s.display, Settings::DisplayKind::sdl);
    EXPECT_TRUE(s.mouse);
    EXPECT_EQ(s.memory_kib, 512u);
    EXPECT_TRUE(s.file.empty());
    for (const std::string& d : s.drives) EXPECT_TRUE(d.empty());
}

}  // namespace
}  // namespace pc
