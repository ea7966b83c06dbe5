// The server's built-in data are its data files, byte for byte and as the
// run-time loaders read them: the files beside the sources, or the installed
// ones when KORV_SERVER_DATA_DIR names their directory.
#include "server/builtin_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "server/catalogue.h"
#include "server/launch_table.h"
#include "server/pages.h"
#include "server/text_file.h"
#include "tests/server/every_byte.h"

namespace {

std::string data_dir() {
    if (const char* dir = std::getenv("KORV_SERVER_DATA_DIR")) return dir;
    const char* src = std::getenv("KORV_SOURCE_DIR");
    return std::string(src ? src : KORV_SOURCE_DIR_DEFAULT) + "/server";
}

// What a loader holds once it has read path (the built-in data when empty),
// in a form two loads compare by.
using Loaded = std::vector<std::string>;

template <typename Table>
Table load(const std::string& path) {
    Table t;
    std::string error;
    EXPECT_TRUE(t.load(path, error)) << error;
    return t;
}

Loaded catalogue_of(const std::string& path) {
    const auto c = load<server::Catalogue>(path);
    Loaded out;
    for (const server::Game& g : c.games()) {
        const std::vector<uint8_t> row = server::Catalogue::row(g);
        out.emplace_back(row.begin(), row.end());
    }
    return out;
}

Loaded launch_of(const std::string& path) {
    const auto t = load<server::LaunchTable>(path);
    Loaded out;
    for (unsigned id = 1; id <= 254; ++id)
        if (const auto* lines = t.lines(static_cast<uint8_t>(id)))
            for (const std::string& line : *lines) out.push_back(std::to_string(id) + "|" + line);
    return out;
}

// Every page a player reaches from the first, by its keys and buttons, as it
// goes down the line.
Loaded pages_of(const std::string& path) {
    const auto p = load<server::Pages>(path);
    Loaded out;
    if (!p.first()) return out;
    std::set<std::string> seen{p.first()->name};
    std::deque<const server::Page*> next{p.first()};
    auto reach = [&](const std::string& name) {
        const server::Page* q = p.find(name);
        if (q && seen.insert(name).second) next.push_back(q);
    };
    while (!next.empty()) {
        const server::Page* page = next.front();
        next.pop_front();
        out.push_back(page->name + "\n" + server::Pages::render(*page));
        for (const auto& [key, target] : page->keys) reach(target);
        for (const server::Page::Button& b : page->buttons) reach(b.action);
    }
    return out;
}

struct DataFile {
    const char* name;
    std::string_view (*built_in)();
    Loaded (*loaded)(const std::string& path);
};

const DataFile kDataFiles[] = {
    {"catalogue.txt", server::builtin_catalogue_text, catalogue_of},
    {"launch.txt", server::builtin_launch_text, launch_of},
    {"pages.txt", server::builtin_pages_text, pages_of},
};

TEST(BuiltinFiles, AreTheDataFilesByteForByte) {
    for (const DataFile& f : kDataFiles) {
        SCOPED_TRACE(f.name);
        std::string text;
        ASSERT_TRUE(server::read_text_file(data_dir() + "/" + f.name, text));
        EXPECT_EQ(f.built_in(), text);
    }
}

TEST(BuiltinFiles, LoadAsTheDataFilesDo) {
    for (const DataFile& f : kDataFiles) {
        SCOPED_TRACE(f.name);
        const Loaded built_in = f.loaded("");
        EXPECT_FALSE(built_in.empty());
        EXPECT_EQ(built_in, f.loaded(data_dir() + "/" + f.name));
    }
}

// Code page 437 names and UTF-8 pages alike: no byte is lost or changed on
// the way into the program, whatever follows it.
TEST(BuiltinFiles, KeepEveryByte) {
    std::string expected;
    for (int b = 0; b < 256; ++b) expected.push_back(static_cast<char>(b));
    // Then an escape before digits, quotes, a trigraph, a backslash before a newline.
    for (int b : std::initializer_list<int>{0xE9, '1', 0, '7', '"', '?', '?', '=', '\\', '\n', 0x82,
                                            '\r', '\n'})
        expected.push_back(static_cast<char>(b));
    EXPECT_EQ(fixture::every_byte_text(), expected);
}

}  // namespace
