// The end rows of this build read "TOP OF LIST" at the top of a list as shown and "END OF LIST"
// at its bottom. Another build links its own word in place of this file.
#include "gateway/actions/search_endoflist.h"

namespace gateway {

std::string EndOfListWord(bool bottom) {
  return bottom ? "END" : "TOP";
}

}  // namespace gateway
