// The catalogue in memory: rows by id, the sorted list of ids, and the
// directory a row sent again must not lose.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/lobby/catalogue.h"
#include "pc/api/memory.h"
#include "tests/client/lobby/config_fixture.h"

namespace cfgtest {
namespace {

// The row starts as zeros, which end the strings copied without their terminator. Lengths are not
// checked: a name or directory must be shorter than its field.
std::vector<uint8_t> row(uint8_t id, const char* short_name, const char* dir = "") {
    std::vector<uint8_t> r(CATALOGUE_ROW_SIZE, 0);
    r[ROW_ID] = id;
    std::memcpy(&r[ROW_SHORT_NAME], short_name, std::strlen(short_name));
    std::memcpy(&r[ROW_DIRECTORY], dir, std::strlen(dir));
    return r;
}

// Only for ids that have a row: catalogue_row() returns null for 255.
std::string text(uint8_t id, uint16_t offset) {
    return reinterpret_cast<const char*>(catalogue_row(id) + offset);
}

std::vector<uint8_t> listed() {
    std::vector<uint8_t> ids;
    for (uint16_t i = 0; i < catalogue_count(); ++i) ids.push_back(catalogue_id(i));
    return ids;
}

class CatalogueTest : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        boot();
        // The catalogue is shared by all tests, so each one starts by emptying it.
        catalogue_reset();
    }
};

TEST_F(CatalogueTest, RowSentAgainKeepsThePlayersDirectory) {
    ASSERT_EQ(catalogue_put_row(row(19, "Quake", "C:\\QUAKE").data()), 1);
    // The second row comes with an empty directory: the name is replaced, the stored directory
    // stays, and the id is not listed twice.
    ASSERT_EQ(catalogue_put_row(row(19, "Quake v2").data()), 1);
    EXPECT_EQ(text(19, ROW_DIRECTORY), "C:\\QUAKE");
    EXPECT_EQ(text(19, ROW_SHORT_NAME), "Quake v2");
    EXPECT_EQ(catalogue_count(), 1);
}

TEST_F(CatalogueTest, NewIdsAreSortedByShortName) {
    catalogue_put_row(row(20, "Z").data());
    catalogue_put_row(row(3, "Doom 2", "D:\\DOOM2").data());
    catalogue_put_row(row(30, "Blood demo 0.99c").data());
    // Blood, Doom, Z: the order follows the names, neither the ids nor the order of arrival.
    EXPECT_EQ(listed(), (std::vector<uint8_t>{30, 3, 20}));
    EXPECT_EQ(text(3, ROW_DIRECTORY), "D:\\DOOM2") << "a new id keeps the row's directory";
    // A renamed row moves to its new place.
    catalogue_put_row(row(20, "Alpha").data());
    EXPECT_EQ(listed(), (std::vector<uint8_t>{20, 30, 3}));
}

TEST_F(CatalogueTest, IdsZeroAndTwoFiftyFiveAreRefused) {
    EXPECT_EQ(catalogue_put_row(row(0, "Rien").data()), 0);
    EXPECT_EQ(catalogue_put_row(row(255, "Trop").data()), 0);
    EXPECT_EQ(catalogue_count(), 0);
    // The refused row must not have been written either: slot 0 still has no name.
    EXPECT_EQ(text(0, ROW_SHORT_NAME), "");
    EXPECT_EQ(catalogue_row(255), nullptr);
}

TEST_F(CatalogueTest, NoMemoryStoresTheRowButDoesNotListIt) {
    // Take every block the far heap has.
    std::vector<void*> taken;
    // Halves the size from 64 KB down to 1 byte and takes blocks of each size until none is left,
    // so that small gaps are used up too.
    for (uint32_t size = 0x10000; size > 0; size /= 2) {
        while (void* p = dos::farmalloc(size)) taken.push_back(p);
    }
    // 0 here means not listed, although the row itself is stored. Sending it again once there is
    // memory adds the id to the list.
    EXPECT_EQ(catalogue_put_row(row(8, "Heretic", "C:\\HERETIC").data()), 0);
    EXPECT_EQ(catalogue_count(), 0);
    EXPECT_EQ(text(8, ROW_SHORT_NAME), "Heretic");
    for (void* p : taken) dos::farfree(p);
    EXPECT_EQ(catalogue_put_row(row(8, "Heretic").data()), 1);
    EXPECT_EQ(listed(), (std::vector<uint8_t>{8}));
}

TEST_F(CatalogueTest, BuiltInRowsAreTheServicesGames) {
    uint8_t r[CATALOGUE_ROW_SIZE];
    for (uint16_t i = 0; i < CATALOGUE_BUILTIN_ROWS; ++i) {
        catalogue_builtin_row(i, r);
        // Ids run from 1 without gaps, so row i has id i + 1. The directory is empty because only
        // the player can supply it.
        EXPECT_EQ(r[ROW_ID], i + 1);
        EXPECT_NE(r[ROW_SHORT_NAME], 0);
        EXPECT_EQ(r[ROW_DIRECTORY], 0);
        ASSERT_EQ(catalogue_put_row(r), 1);
    }
    EXPECT_EQ(catalogue_count(), 31);
    // The double spaces are part of the names.
    EXPECT_EQ(text(16, ROW_SHORT_NAME), "Warcraft II  v1.1&2");
    EXPECT_EQ(text(24, ROW_LONG_NAME), "Descent   shareware");
    EXPECT_EQ(text(6, ROW_LONG_NAME), "Terminal Velocity Sharewar 1.0");
    EXPECT_EQ(catalogue_row(1)[ROW_MAX_PLAYERS], 2);
    EXPECT_EQ(catalogue_row(12)[ROW_MAX_PLAYERS], 8);
    EXPECT_EQ(catalogue_row(2)[ROW_SERVER_MARK], 4);
    // The argument is a place in the sorted list, not an id: the first place holds id 30 and the
    // last, place 30, holds id 20.
    EXPECT_EQ(catalogue_id(0), 30);
    EXPECT_EQ(catalogue_id(30), 20);
}

}  // namespace
}  // namespace cfgtest
