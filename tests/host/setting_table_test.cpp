#include "host/setting_table.h"

#include <gtest/gtest.h>

namespace {

struct Row {
    std::string_view name;
    int value;
};

constexpr Row kRows[] = {{"alpha", 1}, {"beta", 2}};

TEST(SettingTable, FindsByWholeName) {
    ASSERT_NE(setting_table::find(kRows, "beta"), nullptr);
    EXPECT_EQ(setting_table::find(kRows, "beta")->value, 2);
    EXPECT_EQ(setting_table::find(kRows, "bet"), nullptr);
    EXPECT_EQ(setting_table::find(kRows, "betas"), nullptr);
    EXPECT_EQ(setting_table::find(kRows, ""), nullptr);
}

TEST(SettingTable, HelpLines) {
    struct Case {
        const char* label;
        const char* text;
        size_t column, width;
        const char* line;
    };
    const Case cases[] = {
        {"A", "text", 6, 80, "  A   text\n"},
        // A label that reaches the column is followed by two spaces.
        {"LONG", "text", 6, 80, "  LONG  text\n"},
        {"LONGER", "text", 6, 80, "  LONGER  text\n"},
        // Words wrap under the column before the width.
        {"A", "one two three", 5, 14, "  A  one two\n     three\n"},
        {"A", "one\ntwo", 5, 80, "  A  one\n     two\n"},
        // A word longer than the line stays whole.
        {"A", "abcdefghijkl", 5, 8, "  A  abcdefghijkl\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(setting_table::help_line(c.label, c.text, c.column, c.width), c.line) << c.text;
}

}  // namespace
