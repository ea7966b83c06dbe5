// Refusals the lobby, its actions and the launcher all send, in the client's
// code page (CP437): one text wherever the same thing is refused.
#pragma once

#include <string_view>

namespace server {

inline constexpr std::string_view kArenaGone = "Cette ar\x8Ane n'existe plus";
inline constexpr std::string_view kArenaFull = "Cette ar\x8Ane est compl\x8Ate";

}  // namespace server
