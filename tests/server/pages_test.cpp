// The videotex pages file and what a page becomes on the line.
#include "server/pages.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Pages, BuiltInPagesLoadAndLeadToEachOther) {
    server::Pages p;
    std::string error;
    // An empty path selects the built-in pages, so this needs no file.
    ASSERT_TRUE(p.load("", error)) << error;
    ASSERT_NE(p.first(), nullptr);
    EXPECT_EQ(p.first()->name, "ACCUEIL");
    EXPECT_FALSE(p.first()->buttons.empty());
    // A key whose target page is absent would be a dead end for the caller.
    for (const auto& [key, target] : p.first()->keys) EXPECT_NE(p.find(target), nullptr) << key;
}

TEST(Pages, ShippedFileIsTheBuiltInPages) {
    // The environment variable lets the tests run against a source tree that has moved since the
    // build.
    const char* src = std::getenv("KORV_SOURCE_DIR");
    std::string path = std::string(src ? src : KORV_SOURCE_DIR_DEFAULT) + "/server/pages.txt";
    server::Pages file, built_in;
    std::string error;
    ASSERT_TRUE(file.load(path, error)) << error;
    ASSERT_TRUE(built_in.load("", error)) << error;
    EXPECT_EQ(server::Pages::render(*file.first()), server::Pages::render(*built_in.first()));
    EXPECT_EQ(server::Pages::render(*file.find("AIDE")),
              server::Pages::render(*built_in.find("AIDE")));
}

TEST(Pages, RenderClearsThenPlacesTextsAndButtonLines) {
    server::Pages p;
    std::string error;
    ASSERT_TRUE(p.parse("page A\ntext 2 3 Salut é\nbutton 11 1 Aide:AIDE\n", error)) << error;
    std::string out = server::Pages::render(*p.first());
    // Rows and columns are sent with 0x40 added after 0x1F: row 2, column 3 gives 42 43, and row
    // 11, column 1 gives 4B 41. The é becomes 19 42 followed by a plain e, which is a separate
    // literal because "\x42e" would be read as one longer escape.
    std::string expected = std::string("\x0C\x1F\x42\x43Salut \x19\x42") + "e" +
                           "\x1F\x40H\n\x1F\x4B\x41" + "Aide:AIDE\r" + "\x1F\x57\x41";
    EXPECT_EQ(out, expected);
}

TEST(Pages, ButtonTextsCannotBreakTheirLine) {
    server::Pages p;
    std::string error;
    // The control bytes 0x01 and 0x7F are dropped from label and action, while the space stays.
    // The literal is split so that the b is not taken into the \x01 escape.
    ASSERT_TRUE(
        p.parse("page A\nbutton 1 1 A\x01"
                "b:GO\x7F ON\n",
                error))
        << error;
    std::string out = server::Pages::render(*p.first());
    EXPECT_NE(out.find("Ab:GO ON\r"), std::string::npos);
}

TEST(Pages, MistakesAreReportedWithTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"text 1 1 x\n", "line 1: 'text' before the first page"},
        {"page A\ntext 0 1 x\n", "line 2: bad row or column"},
        {"page A\ntext 1 37 x\n", "line 2: bad row or column"},
        {"page A\nbutton 1 1 NoAction\n", "line 2: button needs LABEL:ACTION"},
        {"page A\nbutton 1 1 Empty:\n", "line 2: button needs LABEL:ACTION"},
        {"page A\nkey SUITE B\n", "page A: key SUITE leads to no page B"},
        {"# nothing\n", "no page"},
        {"page A\nblink 1 1\n", "line 2: unknown 'blink'"},
    };
    // A key may lead to a page defined further down, so its target can be judged only once the
    // text has been read; that error names the page instead of a line.
    for (const Case& c : cases) {
        server::Pages p;
        std::string error;
        EXPECT_FALSE(p.parse(c.text, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(Pages, FunctionKeyLetters) {
    EXPECT_EQ(server::function_key_name('H'), "SUITE");
    EXPECT_EQ(server::function_key_name('B'), "RETOUR");
    EXPECT_EQ(server::function_key_name('F'), "SOMMAIRE");
    // An unknown letter gives an empty name, not an error.
    EXPECT_EQ(server::function_key_name('Z'), "");
}

}  // namespace
