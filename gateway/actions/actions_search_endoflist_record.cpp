// The end-of-list records of the search, shared by the builds; the rows' word is the build's own
// (actions_search_endoflist.cpp).
#include "gateway/actions/search_endoflist.h"
#include "gateway/slots.h"
#include "platform/rtl/text.h"

namespace gateway {

namespace {

// Paging keys beyond the ends of a name list, in both its orders. Names are windows-1252 text
// compared byte by byte, so no key made of name bytes lies beyond every name: the results
// server reads an empty key as before the first name and a key of 0xFF bytes alone as after
// the last, whatever the names hold.
constexpr const char* kBeforeEveryName = "";
constexpr const char* kAfterEveryName = "\xFF";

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
  // The name order's key is the code cell. The date-of-birth order's key is the gender and date,
  // the name and the code, separated by blanks: with the other cells empty, the key alone.
  reply[5] = key;
  reply[6].clear();
  reply[7].clear();
  reply[8].clear();
  slot.FEndOfList = EndOfListWord(bottom) + " OF LIST";
}

}  // namespace gateway
