// A program file on a drive is told apart by its bytes: the system's stubs,
// genuine DOS programs, and everything the machine refuses.
#include "host/program_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pc::program_file::Kind;

// The iterator-pair constructor keeps the NUL bytes inside the image, where building from a C
// string would stop at the first one. A name that make_stub refuses comes back as an empty string.
std::string stub(const std::string& name) {
    std::vector<uint8_t> b = pc::program_file::make_stub(name);
    return std::string(b.begin(), b.end());
}

// Works on its own copy, so the caller's stub stays intact. The index is unchecked: it must be
// below the string's size.
std::string with_byte(std::string s, size_t at, char c) {
    s[at] = c;
    return s;
}

struct IdentifyCase {
    const char* what;
    std::string head;
    bool com;
    Kind kind;
    const char* name;
};

class Identify : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(Identify, TellsTheKindFromTheBytes) {
    const IdentifyCase& c = GetParam();
    pc::program_file::Identity id = pc::program_file::identify(c.head, c.com);
    EXPECT_EQ(id.kind, c.kind) << c.what;
    EXPECT_EQ(id.name, c.name) << c.what;
}

// 202 bytes, long enough to reach offset 0x90, where the damaged stubs below carry their name;
// here that place holds 01h bytes.
const std::string kMz = "MZ" + std::string(200, '\x01');

// A stub's name starts at 0x90, so writing '/' at 0x92 turns "korvane" into "ko/vane", and a NUL
// at 0x90 leaves a name of no letters. Cutting at 0x90 removes the name and what follows it, and
// the rest counts as a plain MZ program. The ELF literals are split because the escape \x7F would
// otherwise take the E as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, Identify,
    ::testing::Values(
        IdentifyCase{"a stub", stub("korvane"), false, Kind::system, "korvane"},
        IdentifyCase{"a stub under a .COM name", stub("cfgz"), true, Kind::system, "cfgz"},
        IdentifyCase{"an MZ program", kMz, false, Kind::dos, ""},
        IdentifyCase{"a ZM program", "ZM" + std::string(40, '\0'), false, Kind::dos, ""},
        IdentifyCase{"a .COM image", std::string("\xB4\x4C\xCD\x21", 4), true, Kind::dos, ""},
        IdentifyCase{"an ELF named .EXE",
                     "\x7F"
                     "ELF\x02\x01\x01",
                     false, Kind::bad, ""},
        IdentifyCase{"an ELF named .COM",
                     "\x7F"
                     "ELF\x02\x01\x01",
                     true, Kind::bad, ""},
        IdentifyCase{"a script named .COM", "#!/bin/sh\ntouch x\n", true, Kind::bad, ""},
        IdentifyCase{"text named .EXE", "pas un programme\r\n", false, Kind::bad, ""},
        IdentifyCase{"an empty .COM", "", true, Kind::bad, ""},
        IdentifyCase{"a stub cut short", stub("korvane").substr(0, 0x90), false, Kind::dos, ""},
        // A signature that names nothing runnable must not run as DOS code either.
        IdentifyCase{"a name with a slash", with_byte(stub("korvane"), 0x92, '/'), false, Kind::bad,
                     ""},
        IdentifyCase{"a name in capitals", with_byte(stub("korvane"), 0x90, 'K'), false, Kind::bad,
                     ""},
        IdentifyCase{"an empty name", with_byte(stub("k"), 0x90, '\0'), false, Kind::bad, ""},
        IdentifyCase{"a name without its end",
                     stub("korvane").substr(0, 0x90) + std::string(32, 'a'), false, Kind::bad,
                     ""}));

TEST(MakeStub, IsASmallDosProgramThatCarriesTheName) {
    std::string s = stub("ipxlink");
    ASSERT_GE(s.size(), 0x40u);
    EXPECT_EQ(s.substr(0, 2), "MZ");
    // The header's size fields describe the file exactly, as DOS loads it.
    size_t last = static_cast<uint8_t>(s[2]) | (static_cast<uint8_t>(s[3]) << 8);
    // The page count includes the last, partly filled page: 2 pages with 16 bytes in the last make
    // 512 + 16 = 528. The casts keep bytes of 80h and above from being sign-extended where char is
    // signed.
    size_t pages = static_cast<uint8_t>(s[4]) | (static_cast<uint8_t>(s[5]) << 8);
    EXPECT_EQ((pages - 1) * 512 + last, s.size());
    // The search includes the '$', which ends the text for DOS's print-string call.
    EXPECT_NE(s.find("Ce programme ne fonctionne que dans la machine Korvanelle.\r\n$"),
              std::string::npos);
}

TEST(MakeStub, RefusesNamesThatCouldLeaveTheInstallation) {
    for (const char* name : {"", "../pc", "a/b", "KORVANE", "korvane.exe", "a b",
                             "abcdefghijklmnopqrstuvwxyz012345"}) {
        // Refusal shows as an empty image. The last name has 32 characters, as many as the
        // unterminated name in the table above.
        EXPECT_TRUE(pc::program_file::make_stub(name).empty()) << name;
    }
}

}  // namespace
