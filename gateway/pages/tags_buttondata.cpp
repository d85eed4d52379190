// The tag "buttondata": the hidden paging fields of a list or result page, which the search,
// result-list and result actions read back to fetch the page before or after this one.
#include <exception>

#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/log.h"
#include "gateway/pages/tags_detail.h"
#include "gateway/slots.h"
#include "platform/rtl/convert.h"
#include "platform/rtl/text.h"

namespace gateway::tags {

namespace {

std::string Hidden(const char* spacedName, const std::string& value) {
  return std::string("<input type = \"hidden\" name = \"") + spacedName + "\" value = \"" +
         HtmlEscape(value) + "\">";
}

// A key cell of a list's first or last record; empty when the list holds no record, so that a
// page without rows never carries the cells that follow (the reply's identifier) as its keys.
std::string KeyCell(const TMMessage& m, std::int64_t n, std::int64_t records) {
  return records > 0 ? Cell(m, n) : std::string();
}

// The "D" index key of a patient-list record: its gender and date of birth, its name and, last,
// its code, separated by blanks. The code tells apart patients who share a name and a date of
// birth, as in the "N" index, whose key is the code alone.
std::string BirthKey(const TMMessage& m, std::int64_t first, std::int64_t records) {
  return records > 0 ? Cell(m, first + 2) + " " + Cell(m, first + 1) + " " + Cell(m, first)
                     : std::string();
}

std::string ReturnCount(const TMMessage& m) {
  return Hidden("returncount", m.FReturnCount);
}

std::string PatientList(const TMMessage& m, std::int64_t k) {
  const std::int64_t last = 4 * (k - 1) + 5;
  if (rtl::LowerCase(rtl::Trim(Cell(m, 3))) == "d")
    return "<input type = \"hidden\" name = \"QTYPE\" value=\"PATRL\"><input type = \"hidden\" "
           "name = \"INDEX\" value = \"D\">" +
           Hidden("TOPPTKEYWORD", BirthKey(m, 5, k)) +
           "<input type = \"hidden\" name = \"BOTPTKEYWORD\" value = \"" +
           HtmlEscape(BirthKey(m, last, k)) + "\">" + ReturnCount(m);
  return "<input type = \"hidden\" name = \"QTYPE\" value=\"PATRL\"><input type = \"hidden\" "
         "name = \"INDEX\" value = \"N\">" +
         Hidden("TOPPTKEYWORD", KeyCell(m, 5, k)) +
         "<input type = \"hidden\" name = \"BOTPTKEYWORD\" value = \"" +
         HtmlEscape(KeyCell(m, last, k)) + "\">" + ReturnCount(m);
}

// The doctor search reads no index: "INDEX" carries the search form's choice of patient index.
std::string DoctorList(const TMMessage& m, std::int64_t k) {
  return "<input type = \"hidden\" name = \"QTYPE\" value=\"DOCRL\"><input type = \"hidden\" "
         "name = \"INDEX\" value = \"" +
         SearchIndexChoice(m) + "\">" + Hidden("TOPDOCKEYWORD", KeyCell(m, 5, k)) +
         "<input type = \"hidden\" name = \"BOTDOCKEYWORD\" value = \"" +
         HtmlEscape(KeyCell(m, 4 * (k - 1) + 5, k)) + "\">" + ReturnCount(m);
}

std::string PatientResults(const TMMessage& m, std::int64_t b) {
  const std::int64_t last = 8 * (b - 1) + 4;
  return "<input type = \"hidden\" name = \"QTYPE\" value=\"RESPATLR\"><input Type = \"Hidden\" "
         "name = \"URCODE\" value=\"" +
         HtmlEscape(m.FURCode) + "\">" + Hidden("TOPRECORD", KeyCell(m, 4, b)) +
         Hidden("BOTRECORD", KeyCell(m, last, b)) + Hidden("TOPDATE", KeyCell(m, 6, b)) +
         Hidden("BOTDATE", KeyCell(m, last + 2, b)) + ReturnCount(m);
}

// Top and bottom are the first and the last row that DOCRESULTLIST shows.
std::string DoctorResults(const TServiceinfo& slot, std::int64_t b) {
  const TMMessage& m = slot.FMessage;
  if (DebugLevelAbove(5))
    LogServerError("Message Type RESDOCLR");
  if (Cell(m, 2).empty())
    return std::string();
  const std::int64_t last = 8 * (b - 1) + 4;
  const bool forwards = m.FDirection == "N";
  const std::int64_t top = forwards ? 4 : last;
  const std::int64_t bottom = forwards ? last : 4;
  return "<input type = \"hidden\" name = \"QTYPE\" value=\"RESDOCLR\">" +
         Hidden("TOPRECORD", KeyCell(m, top, b)) + Hidden("BOTRECORD", KeyCell(m, bottom, b)) +
         Hidden("TOPDATE", KeyCell(m, top + 2, b)) + Hidden("BOTDATE", KeyCell(m, bottom + 2, b)) +
         ReturnCount(m) + Hidden("DOCNAME", slot.FDocName) + Hidden("DOCADDRESS", slot.FDocAddress);
}

std::string OneResult(const TMMessage& m) {
  return "<input type = \"hidden\" name = \"QTYPE\" value=\"RESR\">" +
         Hidden("SDATE", m.FPageDate) + Hidden("RECORD", m.FPageRecord) + ReturnCount(m);
}

}  // namespace

std::string ButtonData(const TServiceinfo& slot) {
  const TMMessage& m = slot.FMessage;
  try {
    const std::int32_t type = rtl::StrToInt(rtl::Trim(Cell(m, 1)));
    const std::int64_t count = rtl::StrToInt(Cell(m, 2));
    switch (type) {
      case 5:
        return PatientList(m, (count - 2) / 4);
      case 8:
        return DoctorList(m, (count - 2) / 4);
      case 10:
        return PatientResults(m, (count - 1) / 8);
      case 12:
        return DoctorResults(slot, (count - 1) / 8);
      case 14:
        return OneResult(m);
      default:
        LogServerError("ButtonData replacement missed for message type " + rtl::IntToStr(type));
        return std::string();
    }
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace gateway::tags
