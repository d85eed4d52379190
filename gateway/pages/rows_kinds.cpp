// The result rows and the four kinds of row that the list tags write.
#include "common/KtStringManip.h"
#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/pages/rows.h"
#include "gateway/pages/rows_detail.h"
#include "gateway/pages/tags_detail.h"
#include "gateway/slots.h"
#include "platform/rtl/text.h"

using gateway::HtmlEscape;
using gateway::tags::Cell;
using namespace gateway::rows;

namespace {

// The start of a list row up to and including the go button, posting to `path`.
std::string ListRowStart(const char* path, std::int32_t record) {
  const TGatewayState& state = GatewayState();
  // The form name FORML_<record> differs for each record of the page, and the colour follows the
  // record number; the row stays open for the hidden fields, and BuildListRow closes it with
  // "</form></tr>".
  return "    <tr " + state.ListRowClass + ">" + "<form action=\"" + FormAction(path) + "\"" +
         " method=\"POST\" name=\"FORML_" + std::to_string(record) + "\"> " +
         "<td valign = \"center\" align=\"center\"" + RowColour(record) +
         " class=\"gobuttoncell\">" + state.GoButtonInput;
}

}  // namespace

std::string BuildResultRow(const std::string& columns, const TMMessage& message,
                           std::int32_t record, std::int32_t position) {
  const TGatewayState& state = GatewayState();
  // The colour follows `position`, not `record`, so the stripes follow the order the rows are
  // shown in.
  const std::string colour = RowColour(position);
  // Record 0 takes cells 4 to 11, record 1 cells 12 to 19: result, description, SDATE text, viewed
  // cell, code, name, graph flag and department, in that order.
  const std::int64_t first = 8 * static_cast<std::int64_t>(record) + 4;
  const std::string result = Cell(message, first);
  // For a result "12345 ABC" the identifier is "12345" and the RESULTCODE column shows "ABC",
  // while the RESULTID field and RESULT column hold the whole cell.
  const std::string id = StrBefore(result, " ");
  const std::string viewed = Cell(message, first + 3);
  const std::string graphFlag = Cell(message, first + 6);

  // A result without a viewed-date cell has no go button.
  std::string row =
      "    <tr" + state.RowResultClass + ">" + "<form action=\"" + FormAction("/resq") + "\"" +
      " method=\"POST\"> " + "<td align=\"center\" valign=\"center\"" + colour +
      " class=\"gobuttoncell\">" + (viewed.empty() ? std::string() : state.GoButtonInput) +
      "<input type=\"hidden\" name=\"RESULTID\"" + " value=\"" + HtmlEscape(result) + "\">";
  // Names are compared as written, with no upper-casing; the row is left open, and
  // PatientResultRow or DoctorResultRow add its fields and close it.
  for (const std::string& column : ColumnNames(columns)) {
    if (column == "RESULT") {
      row += "<td class=\"LSRESULT\" " + colour + ">" + HtmlEscape(result) + "</td>";
    } else if (column == "RESULTID") {
      row += "<td class=\"LSRESULTID\" " + colour + ">" + HtmlEscape(id) + "</td>";
    } else if (column == "RESULTCODE") {
      row += "<td class=\"LSRESULTCODE\" " + colour + ">" + HtmlEscape(StrAfter(result, " ")) +
             "</td>";
    } else if (column == "PROCDESC") {
      row += "<td class=\"LSPROCDESC\" align=\"left\"" + colour + "> " +
             HtmlEscape(Cell(message, first + 1)) + "</td>";
    } else if (column == "SDATE") {
      row += "<td class=\"LSSDATE\" align=\"left\"" + colour + "> " +
             HtmlEscape(Cell(message, first + 2)) + "</td>";
    } else if (column == "VDATE") {
      // A viewed cell "date*NV" shows "date" here and N in the VIEWED column; "date*V" shows Y; a
      // cell with neither marker gets an empty viewed cell.
      row += "<td class=\"LSVDATE\" align=\"left\"" + colour + "> " +
             HtmlEscape(StrBefore(viewed, "*")) + "</td>";
    } else if (column == "VIEWED") {
      if (viewed.find("*NV") != std::string::npos)
        row += "<td align=\"center\" class=\"notviewed\"" + colour + ">N</td>";
      else if (viewed.find("*V") != std::string::npos)
        row += "<td align=\"center\" class=\"viewed\"" + colour + ">Y</td>";
      else
        row += "<td align=\"center\" class=\"viewed\"" + colour + "></td>";
    } else if (column == "CODE") {
      row += "<td class=\"LSCODE\"  align=\"left\"" + colour + "> " +
             HtmlEscape(Cell(message, first + 4)) + "</td>";
    } else if (column == "NAME") {
      row += "<td class=\"LSNAME2\" align=\"left\"" + colour + "> " +
             HtmlEscape(Cell(message, first + 5)) + "</td>";
    } else if (column == "GRAPH+IMAGE") {
      // The graph and image buttons share one cell here, while GRAPH and IMAGE give each its own
      // narrow cell.
      row += "<td  align=\"left\"" + colour + ">" + MakeGraphButton(graphFlag) +
             MakeImageButton(id) + "</td>";
    } else if (column == "GRAPH") {
      row +=
          "<td width=\"3%\" align=\"center\"" + colour + ">" + MakeGraphButton(graphFlag) + "</td>";
    } else if (column == "IMAGE") {
      row += "<td width=\"3%\" align=\"center\"" + colour + ">" + MakeImageButton(id) + "</td>";
    } else if (column == "DEPT") {
      row += "<td class=\"LSDEPT\" width=\"10%\" align=\"center\"" + colour + "> " +
             HtmlEscape(Cell(message, first + 7)) + "</td>";
    }
  }
  return row;
}

namespace gateway {

// The values left in slot.FPatient by the last row written are what later PTDOB and PTGENDER tags
// on the page read.
std::string PatientListRow(TServiceinfo& slot, std::int32_t record) {
  const TMMessage& message = slot.FMessage;
  const std::int64_t first = 4 * static_cast<std::int64_t>(record) + 5;
  const std::string code = Cell(message, first);
  // A record without a code is not shown and changes nothing.
  if (code.empty())
    return std::string();
  const std::string name = Cell(message, first + 1);
  const std::string third = Cell(message, first + 2);

  // The gender and date of birth: "M 01/02/1960" gives both; a cell of one word is taken as
  // the date of birth and leaves the gender as the previous row set it.
  slot.FPatient.DateOfBirth = third;
  // Unlike the DOB column of BuildListRow, a one-word cell is kept here as the date of birth even
  // without a "/".
  const std::string second = SecondWord(third);
  if (!second.empty()) {
    slot.FPatient.Gender = rtl::Trim(StrField(third, ' ', 1));
    slot.FPatient.DateOfBirth = second;
    if (slot.FPatient.DateOfBirth.find('/') == std::string::npos)
      slot.FPatient.DateOfBirth.clear();
    if (slot.FPatient.Gender.find('/') != std::string::npos)
      slot.FPatient.Gender.clear();
  }

  // The hidden fields take the cells as the reply holds them, before BuildListRow writes its
  // fallbacks, so an empty name posts empty while its cell shows UNKNOWN.
  std::string row = ListRowStart("/respatlq", record) +
                    "<input type= \"hidden\" name=\"URCODE\" value=\"" + HtmlEscape(code) + "\">" +
                    SpacedHidden("PTNAME", name) +
                    SpacedHidden("PTDOB", slot.FPatient.DateOfBirth) +
                    SpacedHidden("PTGENDER", slot.FPatient.Gender) +
                    SpacedHidden("ADDRESS", Cell(message, first + 3));
  // Only a name with a comma is split: "A, B C" posts PTSURNAME "A" and PTGIVENNAMES "B C".
  if (name.find(',') != std::string::npos)
    row += SpacedHidden("PTSURNAME", StrBefore(name, ",")) +
           SpacedHidden("PTGIVENNAMES", rtl::Trim(StrAfter(name, ",")));
  return row + BuildListRow(GatewayState().PatList, slot.FMessage, record);
}

std::string DoctorListRow(TServiceinfo& slot, std::int32_t record) {
  const TMMessage& message = slot.FMessage;
  const std::int64_t first = 4 * static_cast<std::int64_t>(record) + 5;
  const std::string code = Cell(message, first);
  if (code.empty())
    return std::string();
  // The doctor's code is posted in two DOCCODE fields of the same value; name and address, like
  // the patient row's, are read before the fallbacks.
  return ListRowStart("/resdoclq", record) + "<input type= \"hidden\" name=\"DOCCODE\" value=\"" +
         HtmlEscape(code) + "\">" + SpacedHidden("DOCADDRESS", Cell(message, first + 3)) +
         SpacedHidden("DOCCODE", code) + SpacedHidden("DOCNAME", Cell(message, first + 1)) +
         BuildListRow(GatewayState().DocList, slot.FMessage, record);
}

namespace {

// One row of words across the go-button cell and the cells that `columns` give, as named in
// `known`: a column name that writes no cell takes no place.
template <std::size_t N>
std::string WordsRow(const std::vector<std::string>& columns, const char* const (&known)[N],
                     const std::string& rowClass, const std::string& label) {
  // Counts each column once for every known name it equals, so "NAME,FOO,ADDRESS" with the list
  // names gives a colspan of 3; the known names must track the columns that BuildListRow and
  // BuildResultRow write, or the label spans a different width than the rows.
  int shown = 1;  // the go-button cell
  for (const std::string& column : columns) {
    for (const char* name : known)
      shown += column == name ? 1 : 0;
  }
  // RowColour(0) always colours this row.
  return "    <tr " + rowClass + "><td class=\"endoflist\" colspan=\"" + std::to_string(shown) +
         "\"" + RowColour(0) + "><strong>" + HtmlEscape(label) + "</strong></td></tr>";
}

}  // namespace

std::string EndOfListRow(const std::string& columns, const std::string& label) {
  static const char* const kListColumns[] = {"URCODE", "DOCCODE", "NAME",   "PROVCODE",
                                             "DOB",    "GENDER",  "ADDRESS"};
  // Upper-cased like BuildListRow, which matches column names in any case.
  return WordsRow(ColumnNames(AsciiUpper(columns)), kListColumns, GatewayState().ListRowClass,
                  label);
}

std::string ResultListWordsRow(const std::string& columns, const std::string& label) {
  static const char* const kResultColumns[] = {
      "RESULT", "RESULTID", "RESULTCODE",  "PROCDESC", "SDATE", "VDATE", "VIEWED",
      "CODE",   "NAME",     "GRAPH+IMAGE", "GRAPH",    "IMAGE", "DEPT"};
  // Not upper-cased, because BuildResultRow matches names only as written.
  return WordsRow(ColumnNames(columns), kResultColumns, GatewayState().RowResultClass, label);
}

std::string PatientResultRow(TServiceinfo& slot, std::int32_t record, std::int32_t position) {
  const TMMessage& m = slot.FMessage;
  const std::int64_t first = 8 * static_cast<std::int64_t>(record) + 4;
  // The patient fields come from the slot, the patient whose results these are, while DOCNAME and
  // DOCCODE come from the record's name and code cells (first + 5 and first + 4).
  std::string row =
      BuildResultRow(GatewayState().PatEnquiry, m, record, position) +
      TightHidden("PROCEDUREID", Cell(m, first)) + SpacedHidden("PTNAME", slot.FPatientName.get()) +
      SpacedHidden("ADDRESS", slot.FAddress) + TightHidden("PTSURNAME", slot.FPatient.Surname) +
      TightHidden("PTGIVENNAMES", slot.FPatient.GivenNames) +
      TightHidden("PTGENDER", slot.FPatient.Gender) +
      TightHidden("PTDOB", slot.FPatient.DateOfBirth) + SpacedHidden("URCODE", m.FURCode) +
      SpacedHidden("DOCNAME", Cell(m, first + 5)) + SpacedHidden("SDATE", Cell(m, first + 2)) +
      SpacedHidden("METHOD", slot.FMethod) + SpacedHidden("DOCPROV", "") +
      SpacedHidden("DOCAddress", "") + SpacedHidden("DOCCODE", Cell(m, first + 4)) +
      SpacedHidden("returncount", m.FReturnCount) + SessionAndAccess(m);
  // Only patient rows carry IPVERIFICATION, which is why LeastResultRowLength leaves it out.
  if (slot.FIPVerification)
    row += "<input type = \"hidden\" name = \"IPVERIFICATION\" value = \"1\">";
  return row + "</form></tr>";
}

std::size_t LeastResultRowLength(const TMMessage& message) {
  // The fields that both result rows write, each at its length with an empty value (a value
  // only adds to it): nine in the spaced spelling, PROCEDUREID in the tight one, the session
  // stamp's and the access token's, and the end of the row.
  std::size_t length =
      TightHidden("PROCEDUREID", "").size() + SpacedHidden("SESSIONID", "").size() +
      SpacedHidden("ACCESS", message.FAccess).size() + std::string_view("</form></tr>").size();
  // PTSURNAME, PTGIVENNAMES, PTGENDER, PTDOB and DOCAddress are left out because doctor rows do
  // not write them; ACCESS is counted with its value, which both rows write alike.
  for (const char* name :
       {"PTNAME", "ADDRESS", "URCODE", "DOCNAME", "SDATE", "METHOD", "DOCPROV", "DOCCODE"})
    length += SpacedHidden(name, "").size();
  // SESSIONID is counted without its stamp and the row's start from BuildResultRow not at all,
  // which keeps the sum below every real row.
  return length + SpacedHidden("returncount", "").size();
}

std::string DoctorResultRow(TServiceinfo& slot, std::int32_t record, std::int32_t position) {
  const TMMessage& m = slot.FMessage;
  const std::int64_t first = 8 * static_cast<std::int64_t>(record) + 4;
  // Here the record's name and code cells (first + 5 and first + 4) are the patient's, posted as
  // PTNAME and URCODE, while the doctor comes from the slot.
  return BuildResultRow(GatewayState().DocEnquiry, m, record, position) +
         SpacedHidden("DOCNAME", slot.FDocName) + SpacedHidden("DOCCODE", m.FDocCode) +
         SpacedHidden("ADDRESS", "") + SpacedHidden("PTNAME", Cell(m, first + 5)) +
         SpacedHidden("METHOD", slot.FMethod) + SpacedHidden("SDATE", Cell(m, first + 2)) +
         SpacedHidden("DOCPROV", "") + SpacedHidden("URCODE", Cell(m, first + 4)) +
         TightHidden("PROCEDUREID", Cell(m, first)) + SpacedHidden("returncount", m.FReturnCount) +
         SessionAndAccess(m) + "</form></tr>";
}

}  // namespace gateway
