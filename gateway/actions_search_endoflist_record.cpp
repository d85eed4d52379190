// The end-of-list record of a single patient's empty result list, shared by the builds; the
// row's word is the build's own (actions_search_endoflist.cpp).
#include "gateway/search_endoflist.h"
#include "platform/rtl/text.h"

namespace gateway {

void WritePatientEndOfList(TStringarray& reply, const web::TStrings& form,
                           const std::string& pageDirection) {
  const bool forwards = rtl::UpperCase(pageDirection) == "N";
  const std::string words = PatientEndOfListWord(pageDirection) + " OF LIST";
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
