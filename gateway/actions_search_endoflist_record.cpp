// The end-of-list records of the search, shared by the builds; the rows' word is the build's own
// (actions_search_endoflist.cpp).
#include "gateway/search_endoflist.h"
#include "gateway/slots.h"
#include "platform/rtl/text.h"

namespace gateway {

namespace {

// Paging keys beyond every name: the results server's name keys are upper-case letters, blanks
// and commas, which all sort after "!" and before "~"; dates of birth lie between the two dates.
constexpr const char* kBeforeEveryName = "!";
constexpr const char* kAfterEveryName = "~";
constexpr const char* kBeforeEveryBirthDate = "01/01/0001";
constexpr const char* kAfterEveryBirthDate = "31/12/9999";

}  // namespace

void WriteResultEndOfList(TStringarray& reply, bool bottom, const std::string& date) {
  const std::string words = EndOfListWord(bottom) + " OF LIST";
  reply.resize(12);
  reply[2] = "11";
  reply[4].clear();
  reply[5] = words;
  reply[6] = date;
  reply[7].clear();
  reply[8] = " -- ";
  reply[9] = words;
  reply[10].clear();
  reply[11] = words;
}

void WritePatientEndOfList(TStringarray& reply, const web::TStrings& form,
                           const std::string& pageDirection) {
  const bool bottom = rtl::UpperCase(pageDirection) == "N";
  WriteResultEndOfList(reply, bottom, bottom ? form.Values("BOTDATE") : std::string());
}

void WriteNameListEndOfList(TServiceinfo& slot, bool bottom) {
  TStringarray& reply = slot.FMessage.FReply;
  const std::string key = bottom ? kAfterEveryName : kBeforeEveryName;
  reply.resize(9);
  reply[2] = "6";
  reply[5] = key;
  reply[6] = key;
  reply[7] = bottom ? kAfterEveryBirthDate : kBeforeEveryBirthDate;
  reply[8].clear();
  slot.FEndOfList = EndOfListWord(bottom) + " OF LIST";
}

}  // namespace gateway
