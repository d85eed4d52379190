// The tag "buttondata": the hidden paging fields of a list or result page, which the search,
// result-list and result actions read back to fetch the page before or after this one.
#include <exception>

#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/log.h"
#include "gateway/slots.h"
#include "gateway/tags_detail.h"
#include "platform/rtl/convert.h"
#include "platform/rtl/text.h"

namespace gateway::tags {

namespace {

// The value is HTML-escaped; the name is written as given.
std::string Hidden(const char* spacedName, const std::string& value) {
  return std::string("<input type = \"hidden\" name = \"") + spacedName + "\" value = \"" +
         HtmlEscape(value) + "\">";
}

std::string ReturnCount(const TMMessage& m) {
  return Hidden("returncount", m.FReturnCount);
}

// k is the number of four-cell rows, the first starting at cell 5. From ButtonData, count 14 gives
// k = (14-2)/4 = 3 and last = 4*2+5 = 13, so the bottom row starts at cell 13.
std::string PatientList(const TMMessage& m, std::int64_t k) {
  const std::int64_t last = 4 * (k - 1) + 5;
  // When cell 3, trimmed and lower-cased, is "d", INDEX is D and each keyword joins two cells with
  // a space: cells 7 and 6 for the top row, last+2 and last+1 for the bottom. Otherwise INDEX is N
  // and each keyword is the row's first cell alone.
  if (rtl::LowerCase(rtl::Trim(Cell(m, 3))) == "d")
    return "<input type = \"hidden\" name = \"QTYPE\" value=\"PATRL\"><input type = \"hidden\" "
           "name = \"INDEX\" value = \"D\">" +
           Hidden("TOPPTKEYWORD", Cell(m, 7) + " " + Cell(m, 6)) +
           "<input type = \"hidden\" name = \"BOTPTKEYWORD\" value = \"" +
           HtmlEscape(Cell(m, last + 2) + " " + Cell(m, last + 1)) + "\">" + ReturnCount(m);
  return "<input type = \"hidden\" name = \"QTYPE\" value=\"PATRL\"><input type = \"hidden\" "
         "name = \"INDEX\" value = \"N\">" +
         Hidden("TOPPTKEYWORD", Cell(m, 5)) +
         "<input type = \"hidden\" name = \"BOTPTKEYWORD\" value = \"" + HtmlEscape(Cell(m, last)) +
         "\">" + ReturnCount(m);
}

// The bottom key is the first cell of row k, laid out four cells per row as in PatientList.
std::string DoctorList(const TMMessage& m, std::int64_t k) {
  return "<input type = \"hidden\" name = \"QTYPE\" value=\"DOCRL\"><input type = \"hidden\" "
         "name = \"INDEX\" value = \"D\">" +
         Hidden("TOPDOCKEYWORD", Cell(m, 5)) +
         "<input type = \"hidden\" name = \"BOTDOCKEYWORD\" value = \"" +
         HtmlEscape(Cell(m, 4 * (k - 1) + 5)) + "\">" + ReturnCount(m);
}

// Rows are eight cells from cell 4. For b = 3, last = 8*2+4 = 20, so BOTRECORD is cell 20 and
// BOTDATE cell 22; each date lies two cells after its record key.
std::string PatientResults(const TMMessage& m, std::int64_t b) {
  const std::int64_t last = 8 * (b - 1) + 4;
  return "<input type = \"hidden\" name = \"QTYPE\" value=\"RESPATLR\"><input Type = \"Hidden\" "
         "name = \"URCODE\" value=\"" +
         HtmlEscape(m.FURCode) + "\">" + Hidden("TOPRECORD", Cell(m, 4)) +
         Hidden("BOTRECORD", Cell(m, last)) + Hidden("TOPDATE", Cell(m, 6)) +
         Hidden("BOTDATE", Cell(m, last + 2)) + ReturnCount(m);
}

// Top and bottom are the first and the last row that DOCRESULTLIST shows.
std::string DoctorResults(const TServiceinfo& slot, std::int64_t b) {
  const TMMessage& m = slot.FMessage;
  if (DebugLevelAbove(5))
    LogServerError("Message Type RESDOCLR");
  // An empty cell 2 writes no fields at all.
  if (Cell(m, 2).empty())
    return std::string();
  const std::int64_t last = 8 * (b - 1) + 4;
  // When the direction is not "N" the rows swap roles: TOPRECORD takes cell last and BOTRECORD
  // takes cell 4.
  const bool forwards = m.FDirection == "N";
  const std::int64_t top = forwards ? 4 : last;
  const std::int64_t bottom = forwards ? last : 4;
  return "<input type = \"hidden\" name = \"QTYPE\" value=\"RESDOCLR\">" +
         Hidden("TOPRECORD", Cell(m, top)) + Hidden("BOTRECORD", Cell(m, bottom)) +
         Hidden("TOPDATE", Cell(m, top + 2)) + Hidden("BOTDATE", Cell(m, bottom + 2)) +
         ReturnCount(m) + Hidden("DOCNAME", slot.FDocName) + Hidden("DOCADDRESS", slot.FDocAddress);
}

// A single result pages by the date and record the request asked for, not by reply cells.
std::string OneResult(const TMMessage& m) {
  return "<input type = \"hidden\" name = \"QTYPE\" value=\"RESR\">" +
         Hidden("SDATE", m.FPageDate) + Hidden("RECORD", m.FPageRecord) + ReturnCount(m);
}

}  // namespace

std::string ButtonData(const TServiceinfo& slot) {
  const TMMessage& m = slot.FMessage;
  try {
    // Cell 1 chooses the builder. The number in cell 2 becomes a row count: (count-2)/4 for the
    // lists and (count-1)/8 for the result lists.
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
        // Any other type writes nothing and leaves a log line.
        LogServerError("ButtonData replacement missed for message type " + rtl::IntToStr(type));
        return std::string();
    }
  } catch (const std::exception&) {
    // A std::exception thrown while reading the cells leaves the tag empty instead of leaving the
    // tag handler.
    return std::string();
  }
}

}  // namespace gateway::tags
