// The modem and access-point tables: their row rules, and the files shipped
// with the client.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "client/core/lists.h"
#include "pc/api/dos.h"
#include "tests/client/lobby/config_fixture.h"

namespace cfgtest {
namespace {

// Fixed-width table rows are built here, written to drive C, and read back by row number through a
// DOS handle. Rows count from 1; a number outside the table returns 0 and leaves empty text in the
// buffer. A modem row has the name in columns 0 to 38, the string from column 40 to 79, then CR
// LF, 82 bytes in all. The last two tests run the same readers over the shipped tables and check
// every row.
std::string modem_row(const std::string& name, const std::string& init) {
    std::string r = name;
    r.resize(39, ' ');
    r += ' ' + init;
    r.resize(80, ' ');
    return r + "\r\n";
}

// The name takes columns 0 to 19, the first number 20 to 39 and the second 41 to 60; with a space
// and CR LF the row is 64 bytes. resize() also cuts, so longer texts lose their end instead of
// shifting the columns.
std::string server_row(const std::string& name, const std::string& a, const std::string& b) {
    std::string r = name;
    r.resize(20, ' ');
    r += a;
    r.resize(40, ' ');
    r += ' ' + b;
    r.resize(61, ' ');
    return r + " \r\n";
}

class ListsTest : public ConfigTest {
  protected:
    // Needs boot() first, as it goes through the machine's DOS. Binary mode keeps the CR LF pairs
    // that the row sizes count. The caller checks the handle and closes it.
    int open(const std::string& rel, const std::string& content) {
        put(rel, content);
        const std::string dos_path = "C:\\" + rel;
        return dos::open(dos_path.c_str(), dos::of::rdonly | dos::of::binary);
    }
};

TEST_F(ListsTest, ModemRowLosesTheSpacesAfterItsString) {
    boot();
    int h = open("M.DAT", modem_row("Modem A", "ATZ") + modem_row("Modem B", "AT&F&C1&D2") +
                              modem_row("Vide", ""));
    ASSERT_GE(h, 0);
    ASSERT_EQ(list_file_rows(h, MODEM_ROW_SIZE), 3);
    char r[MODEM_ROW_SIZE];
    ASSERT_EQ(read_modem_row(h, 1, r), 1);
    EXPECT_STREQ(r + MODEM_INIT, "ATZ");
    // Only the modem string is trimmed. The name keeps its padding: 7 characters and 32 spaces
    // fill the 39 columns.
    EXPECT_EQ(std::string(r + MODEM_NAME), std::string("Modem A").append(32, ' '));
    ASSERT_EQ(read_modem_row(h, 2, r), 1);
    EXPECT_STREQ(r + MODEM_INIT, "AT&F&C1&D2");
    ASSERT_EQ(read_modem_row(h, 3, r), 1);
    EXPECT_STREQ(r + MODEM_INIT, "");
    // One past the end. The buffer is emptied too, so the row read before cannot be taken for this
    // one.
    EXPECT_EQ(read_modem_row(h, 4, r), 0);
    EXPECT_STREQ(r, "");
    EXPECT_EQ(read_modem_row(h, 0, r), 0);
    dos::close(h);
}

TEST_F(ListsTest, ServerRowGivesNameAndBothNumbers) {
    boot();
    // Two whole rows and two bytes of a third.
    int h = open("S.DAT", server_row("Paris", "0149267023", "0149267024") +
                              server_row("Lyon", "04 78 62 70 23", "") + "xx");
    ASSERT_GE(h, 0);
    // 130 bytes divided by 64 gives 2; the two spare bytes do not make a row.
    ASSERT_EQ(list_file_rows(h, SERVER_ROW_SIZE), 2);
    char r[SERVER_ROW_SIZE];
    ASSERT_EQ(read_server_row(h, 1, r), 1);
    EXPECT_STREQ(r + SERVER_PHONE1, "0149267023");
    EXPECT_STREQ(r + SERVER_PHONE2, "0149267024");
    // The explicit length takes the full 20 columns, padding included, without relying on a
    // terminator after the name.
    EXPECT_EQ(std::string(r + SERVER_NAME, 20), std::string("Paris").append(15, ' '));
    ASSERT_EQ(read_server_row(h, 2, r), 1);
    EXPECT_STREQ(r + SERVER_PHONE1, "04 78 62 70 23");
    EXPECT_STREQ(r + SERVER_PHONE2, "");
    EXPECT_EQ(read_server_row(h, 3, r), 0);
    EXPECT_STREQ(r + SERVER_PHONE1, "");
    dos::close(h);
}

TEST_F(ListsTest, ShortFileHasNoRows) {
    boot();
    int h = open("S.DAT", "Paris");
    ASSERT_GE(h, 0);
    EXPECT_EQ(list_file_rows(h, SERVER_ROW_SIZE), 0);
    dos::close(h);
}

TEST_F(ListsTest, ShippedModemTableIsWhole) {
    const std::string file = source_file("data/MODMINIT.DAT");
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(file.size() % MODEM_ROW_SIZE, 0u);
    boot();
    int h = open("KORVANE/MODMINIT.DAT", file);
    const uint16_t rows = list_file_rows(h, MODEM_ROW_SIZE);
    EXPECT_GE(rows, 10);
    char r[MODEM_ROW_SIZE];
    for (uint16_t k = 1; k <= rows; ++k) {
        ASSERT_EQ(read_modem_row(h, k, r), 1);
        // Row k ends at k * 82, so row 1 must have its CR LF at bytes 80 and 81. A row of the
        // wrong width would shift all those after it.
        EXPECT_EQ(file.substr(k * 82u - 2, 2), "\r\n") << "row " << k;
        EXPECT_NE(r[0], ' ') << "row " << k;
        const std::string init = r + MODEM_INIT;
        // rfind() with position 0 can match only at the start, so this tests for the prefix "AT".
        EXPECT_EQ(init.rfind("AT", 0), 0u) << "row " << k << ": " << init;
        EXPECT_LE(init.size(), 40u);
    }
    dos::close(h);
}

TEST_F(ListsTest, ShippedAccessPointsAreInThePhoneBook) {
    const std::string file = source_file("data/SERVEURS.DAT");
    std::map<std::string, std::string> book;
    std::istringstream lines(source_file("data/phonebook.txt"));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string number, target;
        words >> number >> target;
        book[number] = target;
    }
    ASSERT_EQ(file.size() % SERVER_ROW_SIZE, 0u);
    boot();
    int h = open("KORVANE/SERVEURS.DAT", file);
    const uint16_t rows = list_file_rows(h, SERVER_ROW_SIZE);
    EXPECT_GE(rows, 5);
    // Table numbers may be written with spaces: "04 78 62 70 23" becomes "0478627023" for the
    // lookup.
    auto digits = [](const char* s) {
        std::string d;
        for (; *s; ++s) {
            if (*s >= '0' && *s <= '9') d += *s;
        }
        return d;
    };
    char r[SERVER_ROW_SIZE];
    for (uint16_t k = 1; k <= rows; ++k) {
        ASSERT_EQ(read_server_row(h, k, r), 1);
        for (uint16_t at : {SERVER_PHONE1, SERVER_PHONE2}) {
            const std::string number = digits(r + at);
            ASSERT_FALSE(number.empty()) << "row " << k;
            // An unknown number makes book[] insert an empty target, which then fails the
            // comparison. Both numbers of a row must be listed.
            EXPECT_EQ(book[number], "127.0.0.1:7023") << "row " << k << " number " << number;
        }
    }
    dos::close(h);
}

}  // namespace
}  // namespace cfgtest
