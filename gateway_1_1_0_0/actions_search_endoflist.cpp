// The end-of-list row of build 1.1.0.0 says "TOP OF LIST" when the list was paged forwards
// (direction "N") and "BOTTOM OF LIST" otherwise, while the row carries the posted bottom keys
// forwards and the top keys otherwise, as the other build's row does.
#include "gateway/search_endoflist.h"
#include "platform/rtl/text.h"

namespace gateway {

std::string PatientEndOfListWord(const std::string& pageDirection) {
  return rtl::UpperCase(pageDirection) == "N" ? "TOP" : "BOTTOM";
}

}  // namespace gateway
