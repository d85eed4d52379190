// The end rows of build 1.1.0.0 read "TOP OF LIST" at the top of a list as shown and
// "BOTTOM OF LIST" at its bottom.
#include "gateway/actions/search_endoflist.h"

namespace gateway {

std::string EndOfListWord(bool bottom) {
  return bottom ? "BOTTOM" : "TOP";
}

}  // namespace gateway
