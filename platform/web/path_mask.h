// File-mask matching as action items use it for their path: "*" any run, "?" one character,
// "[abc]" / "[a-z]" / "[!a]" a set; letters compared without regard to case; the whole text must
// match.
#pragma once

#include <string_view>

namespace web {

bool MatchesMask(std::string_view text, std::string_view mask);

}  // namespace web
