// The service's videotex pages: a file the operator edits, shown after the
// login, with their page buttons and the function keys that lead between them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace server {

class Server;
class Session;

struct Page {
    struct Text {
        int row, col;
        std::string text;  // UTF-8 as in the file
    };
    struct Button {
        int row, col;
        std::string label, action;
    };
    std::string name;
    std::vector<Text> texts;
    std::vector<Button> buttons;
    std::map<std::string, std::string> keys;  // function key -> page
};

class Pages {
  public:
    // The pages of the file, or the built-in ones when path is empty.
    bool load(const std::string& path, std::string& error);
    bool parse(std::string_view text, std::string& error);
    const Page* find(std::string_view name) const;
    const Page* first() const { return pages_.empty() ? nullptr : &pages_.front(); }
    // What goes down the line: clear, texts, then one in-band line per button.
    static std::string render(const Page& p);

  private:
    std::vector<Page> pages_;
};

// Shows the first page after each login, follows the function keys and the
// page buttons, and logs the OPX messages for the server's station.
void install_pages(Server& srv, const Pages& pages, std::string startup_notice);

// Function key names by the letter the client sends after 13h.
std::string_view function_key_name(char letter);

}  // namespace server
