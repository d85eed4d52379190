#include "gateway/search_endoflist.h"
#include "platform/rtl/text.h"

namespace gateway {

void WritePatientEndOfList(TStringarray& reply, const web::TStrings& form,
                           const std::string& pageDirection) {
  const bool forwards = rtl::UpperCase(pageDirection) == "N";
  reply.resize(12);
  reply[2] = "11";
  reply[4] = form.Values(forwards ? "BOTRECORD" : "TOPRECORD");
  reply[5] = "END OF LIST";
  reply[6] = form.Values(forwards ? "BOTDATE" : "TOPDATE");
  reply[7] = " -- ";
  reply[8] = " -- ";
  reply[9] = "END OF LIST";
  reply[10].clear();
  reply[11] = "END OF LIST";
}

}  // namespace gateway
