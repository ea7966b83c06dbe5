// The modem's phone book: `NUMBER HOST:PORT` a line, '#' starts a comment;
// `NUMBER tls://HOST:PORT [ca=FILE | pin=FILE]` is a number reached over TLS.
// Dialled strings are matched on their digits, so "01 23-45" finds 012345.
#pragma once

#include <string>
#include <vector>

namespace linebox {

// Where a call goes, and for a TLS number what the server's certificate is
// checked against: the system's authorities, those of `ca_file`, or exactly
// the certificate of `pin_file` (files named relative to the phone book).
struct CallTarget {
    std::string address;  // HOST:PORT
    bool tls = false;
    std::string ca_file;
    std::string pin_file;
    bool empty() const { return address.empty(); }
};

class Phonebook {
  public:
    struct Entry {
        std::string number;  // digits only
        CallTarget target;
    };

    // Reads the file; a missing file is an empty book. Lines that make no
    // sense are skipped and counted.
    bool load(const std::string& path, std::string& error);
    // Files an entry names are taken relative to `base_dir` (empty: as written).
    void parse(const std::string& text, const std::string& base_dir = {});

    // The target for a dialled number, or an empty one.
    CallTarget find(const std::string& dialled) const;
    // Its address alone.
    std::string lookup(const std::string& dialled) const { return find(dialled).address; }
    size_t size() const { return entries_.size(); }
    size_t skipped() const { return skipped_; }

  private:
    std::vector<Entry> entries_;
    size_t skipped_ = 0;
};

// The digits (and '*', '#') of a dial string; modifiers, spaces and
// punctuation go.
std::string dial_digits(const std::string& text);

// What an ATD string asks for: either a HOST:PORT to reach directly, or
// phone book numbers to try in order (the whole string, then the part after
// the last pause or wait-for-tone, which drops a switchboard prefix).
struct DialRequest {
    std::string address;
    std::vector<std::string> numbers;
    bool stay_in_command_mode = false;  // trailing ';'
    bool empty() const { return address.empty() && numbers.empty(); }
};
DialRequest parse_dial_string(const std::string& dial);

}  // namespace linebox
