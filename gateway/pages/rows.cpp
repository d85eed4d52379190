// The rows of the list pages. Every row is a form of its own; its hidden fields carry what the
// next action needs, and its table cells follow the configured column list. Values from the
// reply and the request are HTML-escaped in attributes and text; the configured go button and
// image button are HTML by contract and written as they are.
#include "gateway/pages/rows.h"

#include "common/KtStringManip.h"
#include "common/corvaneencrypt.h"
#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/pages/rows_detail.h"
#include "gateway/pages/tags_detail.h"
#include "gateway/slots.h"
#include "platform/rtl/text.h"

using gateway::HtmlEscape;
using gateway::tags::Cell;

namespace gateway::rows {

// Works on byte values, so the result does not depend on the locale; column lists are upper-cased
// with it before matching.
std::string AsciiUpper(std::string text) {
  for (char& ch : text)
    if (ch >= 'a' && ch <= 'z')
      ch = static_cast<char>(ch - 'a' + 'A');
  return text;
}

std::vector<std::string> ColumnNames(const std::string& columns) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = columns.find(',', start);
    // With no comma left, comma - start is far beyond the text and substr takes the rest: "A,,B"
    // gives "A", "", "B", an empty list gives one empty name, and empty names write no cell.
    names.push_back(columns.substr(start, comma - start));
    if (comma == std::string::npos)
      return names;
    start = comma + 1;
  }
}

std::string FormAction(const char* path) {
  const TGatewayState& state = GatewayState();
  return HtmlEscape(state.Protocol + "://" + state.WebServer.get() + state.Scripts.get() + "/" +
                    state.ModuleFileName + path);
}

std::string SpacedHidden(const char* name, const std::string& value) {
  return std::string("<input type = \"hidden\" name = \"") + name + "\" value = \"" +
         HtmlEscape(value) + "\">";
}

std::string TightHidden(const char* name, const std::string& value) {
  return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" + HtmlEscape(value) +
         "\">";
}

std::string SessionAndAccess(const TMMessage& message) {
  // NewMessageID is called once for each row and its value written unescaped; the access token is
  // escaped.
  return "<input type = \"hidden\" name = \"SESSIONID\" value = \"" + NewMessageID() +
         "\"><input type = \"hidden\" name = \"ACCESS\" value = \"" + HtmlEscape(message.FAccess) +
         "\">";
}

// The second blank-separated word of a list record's third cell, trimmed.
std::string SecondWord(const std::string& text) {
  // Empty when the text has one word, which the callers use to tell "M 01/02/1960" from a lone
  // date.
  return rtl::Trim(StrField(text, ' ', 2));
}

}  // namespace gateway::rows

using namespace gateway::rows;

std::string RowColour(std::int32_t position) {
  // Odd positions, negative odd ones included (-1 % 2 is -1), get no colour, so positions 0, 2, 4
  // are striped.
  if (position % 2 != 0)
    return std::string();
  return " bgcolor=\"" + HtmlEscape(GatewayState().AltTableColour) + "\"";
}

std::string BuildListRow(const std::string& columns, TMMessage& message, std::int32_t record) {
  const std::string colour = RowColour(record);
  // Record 0 takes cells 5 to 8, record 2 cells 13 to 16; the 64-bit product cannot overflow for
  // any record number.
  const std::int64_t first = 4 * static_cast<std::int64_t>(record) + 5;
  if (Cell(message, first).empty())
    return std::string();

  // Fallback texts go into the reply itself, so later rows and tags of the page see them.
  const auto fallBack = [&message](std::int64_t n, const char* text) {
    // Only cells inside the reply are filled; the reply is never grown, so a record cut short
    // keeps reading empty from Cell.
    if (n >= 0 && static_cast<std::uint64_t>(n) < message.FReply.size() &&
        message.FReply[static_cast<std::size_t>(n)].empty())
      message.FReply[static_cast<std::size_t>(n)] = text;
  };
  fallBack(first + 1, "UNKNOWN");
  fallBack(first + 2, "????????");
  fallBack(first + 3, "Address unknown");

  // Read after the fallbacks, so empty name, third and address cells show their fallback texts.
  const std::string code = HtmlEscape(Cell(message, first));
  const std::string name = HtmlEscape(Cell(message, first + 1));
  const std::string third = Cell(message, first + 2);
  const std::string address = HtmlEscape(Cell(message, first + 3));
  const bool twoWords = !SecondWord(third).empty();

  std::string row;
  // Upper-casing the list lets column names match in any case; a name that matches none writes
  // nothing.
  for (const std::string& column : ColumnNames(AsciiUpper(columns))) {
    if (column == "URCODE" || column == "DOCCODE") {
      row += "<td class=\"LSDOCCODE\" align=\"left\"" + colour + "> " + code + "</td>";
    } else if (column == "NAME") {
      row += "<td class=\"LSNAME\" align=\"left\"" + colour + "> " + name + "</td>";
    } else if (column == "PROVCODE") {
      row +=
          "<td class=\"LSPROVCODE\" align=\"left\"" + colour + "> " + HtmlEscape(third) + "</td>";
    } else if (column == "DOB") {
      // With "M 01/02/1960" the date is the second word, with a lone "01/02/1960" the whole cell;
      // a text without "/" shows empty.
      std::string dob = twoWords ? SecondWord(third) : third;
      if (dob.find('/') == std::string::npos)
        dob.clear();
      row += "<td class=\"LSPROVCODE\" align=\"left\"" + colour + "> " + HtmlEscape(dob) + "</td>";
    } else if (column == "GENDER") {
      // The gender is the first of two words, or the whole cell; a lone date has "/" and so shows
      // no gender.
      std::string gender = twoWords ? rtl::Trim(StrField(third, ' ', 1)) : third;
      if (gender.find('/') != std::string::npos)
        gender.clear();
      row +=
          "<td class=\"LSPROVCODE\" align=\"left\"" + colour + "> " + HtmlEscape(gender) + "</td>";
    } else if (column == "ADDRESS") {
      row += "<td class=\"LSADDRESS\" align=\"left\"" + colour + ">" + address + "</td>";
    }
  }
  // Closes the form that the caller's ListRowStart opened; returncount and INDEX carry this page's
  // rows-per-page count and search index into the next request.
  return row + "<input type = \"hidden\" name = \"SESSIONID\" value = \"" + NewMessageID() + "\">" +
         SpacedHidden("returncount", message.FReturnCount) +
         SpacedHidden("ACCESS", message.FAccess) +
         SpacedHidden("INDEX", gateway::tags::SearchIndexChoice(message)) + "</form></tr>";
}

std::string MakeGraphButton(const std::string& flag) {
  // Any flag holding c or C gets a button, which posts the flag itself as its value; an empty flag
  // gets none.
  if (rtl::LowerCase(flag).find('c') == std::string::npos)
    return std::string();
  return "<input type=\"submit\" name=\"RESULTGRAPH\" value=\"" + HtmlEscape(flag) +
         "\"  class=\"graphbutton\">";
}

std::string MakeImageButton(const std::string& id) {
  const TGatewayState& state = GatewayState();
  if (!state.ShowImages)
    return std::string();
  const std::string token = MakeStampedToken(id);
  if (!state.ImageButtonData.empty()) {
    // The identifier is escaped before it goes in, so it holds no "<" and the second pass cannot
    // find a "<#securityid>" inside it.
    const std::string withId =
        ReplaceIgnoringCase(state.ImageButtonData, "<#imageid>", HtmlEscape(id));
    return ReplaceIgnoringCase(withId, "<#securityid>", HtmlEscape(token));
  }
  // Both values stand in a single-quoted script string inside a double-quoted onclick attribute,
  // which ScriptStringText escapes for.
  return "<input type = \"button\" value=\"I\"  class=\"imagebutton\" onclick=\"GetURLS('" +
         ScriptStringText(id) + "','" + ScriptStringText(token) + "')\">";
}
