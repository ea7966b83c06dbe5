// What the server sends to ask for a client's file or a report on one, and
// what it makes of the report; the names it gives the files it keeps.
#include "server/file_request.h"

#include <gtest/gtest.h>

#include "server/upload_store.h"

namespace server {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(FileRequestTest, SendFileCarriesThePathThenTheDirectory) {
    EXPECT_EQ(send_file_payload("C:\\KORVANE\\KORVANE.CFG", "alice"),
              bytes(std::string_view("C:\\KORVANE\\KORVANE.CFG\0alice\0", 29)));
}

TEST(FileRequestTest, QueriesFromTheirSettingText) {
    struct Case {
        const char* text;
        bool ok;
        Bytes payload;
    } cases[] = {
        {"program:KORVANE.CFG", true, bytes(std::string_view("\x01\0\0\0\0KORVANE.CFG\0", 17))},
        {"game:7:DOOM.CFG", true, bytes(std::string_view("\x02\x07\0\0\0DOOM.CFG\0", 14))},
        {"path:C:\\AUTOEXEC.BAT", true,
         bytes(std::string_view("\0\0\0\0\0C:\\AUTOEXEC.BAT\0", 21))},
        {"game:0:X", false, {}},
        {"game:255:X", false, {}},
        {"game:7", false, {}},
        {"program:", false, {}},
        {"KORVANE.CFG", false, {}},
        {"disk:X", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FileQuery q;
        ASSERT_EQ(parse_file_query(c.text, q), c.ok);
        if (c.ok) {
            EXPECT_EQ(file_query_payload(q), c.payload);
        }
    }
}

TEST(FileRequestTest, ReportsAreReadAtTheirOffsets) {
    const Bytes found = bytes(std::string_view(
        "\x02\xDD\x01\0\0\x78\x56\x34\x12\x07\0\0\0C:\\JEUX\\DOOM\\DOOM.CFG\0", 34));
    FileReport r;
    ASSERT_TRUE(parse_file_report(found, r));
    EXPECT_EQ(r.kind, 2);
    EXPECT_TRUE(r.exists);
    EXPECT_EQ(r.size, 477u);
    EXPECT_EQ(r.crc, 0x12345678u);
    EXPECT_EQ(r.data[0], 7);
    EXPECT_EQ(r.path, "C:\\JEUX\\DOOM\\DOOM.CFG");

    const Bytes missing = bytes(std::string_view("\x01\xFF\xFF\xFF\xFF\0\0\0\0abcdX.CFG", 18));
    ASSERT_TRUE(parse_file_report(missing, r));
    EXPECT_FALSE(r.exists);
    EXPECT_EQ(r.path, "X.CFG");  // a path without its NUL ends with the frame

    EXPECT_FALSE(parse_file_report(std::span(missing).first(13), r));
}

TEST(FileRequestTest, NamesKeptForTheFilesReceived) {
    struct Case {
        const char* received;
        const char* kept;
    } cases[] = {
        {"alice/KORVANE.CFG", "KORVANE.CFG"},
        {"KORVANE.CFG", "KORVANE.CFG"},
        {"alice/sub/X", ""},
        {"alice", "alice"},
        {"alicex/X", ""},
        {"alice/.X", ""},
        {"alice/\x7F", ""},
        {"alice/NUL", ""},
        {"alice/con.cfg", ""},
        {"COM1", ""},
        {"alice/CONFIG.SYS", "CONFIG.SYS"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(upload_base_name(c.received, "alice"), c.kept) << c.received;
}

TEST(FileRequestTest, PlayerDirectoriesAreOnePartWhateverThePseudonym) {
    EXPECT_EQ(player_directory_name("Alice_2-b"), "alice_2-b");
    EXPECT_EQ(player_directory_name(".."), "%2E%2E");
    EXPECT_EQ(player_directory_name("a/b c"), "a%2Fb%20c");
    EXPECT_EQ(player_directory_name("\x82t\x82"), "%82t%82");
}

}  // namespace
}  // namespace server
