// DOS file names and paths as text: splitting, case, 8.3 wildcards, and the
// escaping used to hand DOS state to a child process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pc::dosname {

// ASCII upper case; bytes above 7Fh are left alone.
char upper(char c);
std::string upper(std::string_view s);
bool equal_nocase(std::string_view a, std::string_view b);

// "C:..." -> 2 (0 = A); -1 when the path names no drive.
int drive_of(std::string_view path);
// The path without its "X:" prefix.
std::string_view strip_drive(std::string_view path);
bool is_separator(char c);
// The runs of text between the characters is_sep takes, empty ones dropped.
std::vector<std::string> split_on(std::string_view text, bool (*is_sep)(char));
// Components between backslashes or slashes, empty ones dropped.
std::vector<std::string> split(std::string_view path);
// A component that may name a file: not empty, no wildcard, no control
// character, none of the characters DOS keeps for its syntax.
bool valid_component(std::string_view c);
bool has_wildcard(std::string_view s);

// The last component of a path ("C:\A\B.TXT" -> "B.TXT").
std::string_view base_name(std::string_view path);
// Everything before the last component, separator included ("C:\A\").
std::string_view dir_part(std::string_view path);
bool has_extension(std::string_view name);

// DOS wildcard match of a file name: name and extension are matched on their
// own; "*" takes the rest of its part, "?" one character or the end of its
// part. So "*.*" matches everything and "*" only names without extension.
bool wildcard_match(std::string_view pattern, std::string_view name);
// The name that a wildcard destination of COPY gives to a source name
// ("*.BAK" with "A.TXT" -> "A.BAK").
std::string apply_template(std::string_view pattern, std::string_view name);

// Lists of texts in one host environment value.
std::string encode_list(const std::vector<std::string>& items);
std::vector<std::string> decode_list(std::string_view text);

}  // namespace pc::dosname
