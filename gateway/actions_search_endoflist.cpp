// The end-of-list row of this build reads "END OF LIST" whichever way the list was paged.
// Another build links its own word in place of this file.
#include "gateway/search_endoflist.h"

namespace gateway {

std::string PatientEndOfListWord(const std::string&) {
  return "END";
}

}  // namespace gateway
