// PLACEHOLDER, to be replaced by the graph-choice builder of the graph page: until then the
// graph page offers no test to draw.
#include "gateway/slots.h"
#include "gateway/tags_detail.h"

std::string BuildGraphRadios(TServiceinfo&) {
  return std::string();
}
