// The end-of-list record of build 1.1.0.0: the row of a single patient's empty result list says
// "TOP OF LIST" when paging forwards and "BOTTOM OF LIST" otherwise, while it carries the posted
// bottom keys forwards and the top keys otherwise, as the other build's row does.
#include "gateway/search_endoflist.h"
#include "platform/rtl/text.h"

namespace gateway {

void WritePatientEndOfList(TStringarray& reply, const web::TStrings& form,
                           const std::string& pageDirection) {
  const bool forwards = rtl::UpperCase(pageDirection) == "N";
  const std::string words = std::string(forwards ? "TOP" : "BOTTOM") + " OF LIST";
  reply.resize(12);
  reply[2] = "11";
  reply[4] = form.Values(forwards ? "BOTRECORD" : "TOPRECORD");
  reply[5] = words;
  reply[6] = form.Values(forwards ? "BOTDATE" : "TOPDATE");
  reply[7] = " -- ";
  reply[8] = " -- ";
  reply[9] = words;
  reply[10].clear();
  reply[11] = words;
}

}  // namespace gateway
