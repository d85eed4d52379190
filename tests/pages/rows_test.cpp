// The rows of the four list tags from fixture replies: exact markup of a row of each kind,
// row colours, hidden fields, fallbacks written back into the reply, the column lists and the
// row buttons.
#include <gtest/gtest.h>

#include <string>

#include "common/corvaneencrypt.h"
#include "gateway/html.h"
#include "gateway/pages/rows.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"
#include "tests/pages/page_fixtures.h"

namespace {

using pages_test::PageSandbox;

// The go button that opens the go-button cell of every list row; pending result rows leave it out
// and keep only their hidden field.
constexpr const char* kGo = "<input type=\"submit\" value=\">\" class=\"gobutton\">";
// Row forms post to this base followed by the method, for example kBase + "/respatlq" for a
// patient row and kBase + "/resq" for a result row.
constexpr const char* kBase = "http://www.example.test/scripts/Corvane7.so";

// Counts overlapping matches, because each search resumes one character after the last hit:
// Count("aaa", "aa") is 2.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // Each pass restarts at at + 1, so a match can start inside the previous one.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// The rows of a list page, one text per "<tr".
std::vector<std::string> SplitRows(const std::string& rows) {
  // Any text before the first "    <tr" is dropped. Each row runs up to the next marker, or to the
  // end for the last row. For example, "x    <tr a    <tr b" gives "    <tr a" and "    <tr b". A
  // row without the four leading spaces is not split off.
  std::vector<std::string> out;
  std::size_t at = rows.find("    <tr");
  while (at != std::string::npos) {
    // Searching from at + 1 skips the marker that starts the current row.
    const std::size_t next = rows.find("    <tr", at + 1);
    out.push_back(rows.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return out;
}

// Fixes the clock and the session values every row echoes, so each expected row can be written out
// in full.
class RowsTest : public ::testing::Test {
 protected:
  // The fixed instant is 12 March 2024, 08:05:09. It comes back as the digits 20240312080509 in
  // the decoded image tokens.
  RowsTest() : clock_(rtl::EncodeDate(2024, 3, 12) + rtl::EncodeTime(8, 5, 9, 0)) {
    // Installed before any tag is produced, so every session stamp in a test matches the one
    // NewMessageID returns afterwards.
    clock_.install();
    // The '+', '/' and '=' come back unchanged in each ACCESS hidden field, which shows the token
    // is written without URL encoding.
    sandbox_.message().FAccess = "tok+en/=";
    // Echoed as the "returncount" hidden field of each row.
    sandbox_.message().FReturnCount = "20";
  }
  // Renders one tag from the current message and slot each time it is called, so a later call sees
  // any field changed in between.
  std::string Tag(const std::string& name) { return sandbox_.ProduceText("<#" + name + ">"); }

  rtl::ManualClock clock_;
  PageSandbox sandbox_;
};

TEST_F(RowsTest, PatientListRowIsOneFormWithTheRecordsFields) {
  // The fixture reply has a five-entry header and then four cells per record: code, name, third
  // cell, address. Record n's cells therefore start at index 5 + 4n.
  sandbox_.message().FReply = pages_test::PatientListReply();
  // One call renders every record of the reply; SplitRows cuts the result into one text per row.
  const std::vector<std::string> rows = SplitRows(Tag("PTLIST"));
  // ASSERT stops the test before rows is indexed if the fixture gave another number of rows.
  ASSERT_EQ(rows.size(), 3u);
  const std::string stamp = NewMessageID();  // the clock stands still: the same stamp
  // Row 0 is the first even row, so each of its cells carries the colour. URCODE is written in the
  // older attribute spacing, and the session fields follow the four cells.
  EXPECT_EQ(rows[0],
            std::string("    <tr ><form action=\"") + kBase +
                "/respatlq\" method=\"POST\" name=\"FORML_0\"> <td valign = \"center\" "
                "align=\"center\" bgcolor=\"#EEF3FA\" class=\"gobuttoncell\">" +
                kGo +
                "<input type= \"hidden\" name=\"URCODE\" value=\"100234\">"
                "<input type = \"hidden\" name = \"PTNAME\" value = \"SMITH, John Albert\">"
                "<input type = \"hidden\" name = \"PTDOB\" value = \"01/02/1960\">"
                "<input type = \"hidden\" name = \"PTGENDER\" value = \"M\">"
                "<input type = \"hidden\" name = \"ADDRESS\" value = \"12 High St, Northtown\">"
                "<input type = \"hidden\" name = \"PTSURNAME\" value = \"SMITH\">"
                "<input type = \"hidden\" name = \"PTGIVENNAMES\" value = \"John Albert\">"
                "<td class=\"LSDOCCODE\" align=\"left\" bgcolor=\"#EEF3FA\"> 100234</td>"
                "<td class=\"LSNAME\" align=\"left\" bgcolor=\"#EEF3FA\"> SMITH, John Albert</td>"
                "<td class=\"LSPROVCODE\" align=\"left\" bgcolor=\"#EEF3FA\"> 01/02/1960</td>"
                "<td class=\"LSADDRESS\" align=\"left\" bgcolor=\"#EEF3FA\">12 High St, "
                "Northtown</td>"
                "<input type = \"hidden\" name = \"SESSIONID\" value = \"" +
                stamp +
                "\"><input type = \"hidden\" name = \"returncount\" value = \"20\">"
                "<input type = \"hidden\" name = \"ACCESS\" value = \"tok+en/=\">"
                "<input type = \"hidden\" name = \"INDEX\" value = \"N\"></form></tr>");
  // The row carries on the search form's choice of index.
  sandbox_.message().FIndexMode = " d ";
  // The index mode " d " comes back trimmed and upper-cased as "D".
  EXPECT_NE(Tag("PTLIST").find("<input type = \"hidden\" name = \"INDEX\" value = \"D\"></form>"),
            std::string::npos);
  // Restores the fixture's index mode; the checks below read rows captured before the change.
  sandbox_.message().FIndexMode.clear();

  // Odd position: no colour. Quotes and markup escaped; the name is cut at its comma.
  EXPECT_EQ(Count(rows[1], "bgcolor"), 0);
  // Only the start of the value is matched: the search ends without the closing quote.
  EXPECT_NE(
      rows[1].find("name = \"PTNAME\" value = \"" + gateway::HtmlEscape(pages_test::kAwkwardName)),
      std::string::npos);
  // The surname's apostrophe is written as &#39;.
  EXPECT_NE(rows[1].find("name = \"PTSURNAME\" value = \"O&#39;BRIEN\""), std::string::npos);
  // Every character that is special in HTML is escaped in the given names: angle brackets, double
  // quotes and the ampersand.
  EXPECT_NE(rows[1].find("name = \"PTGIVENNAMES\" value = \"&lt;b&gt;Jim&lt;/b&gt; "
                         "&quot;JJ&quot; &amp; Co\""),
            std::string::npos);
  // An empty address shows the fallback, while the hidden field keeps what the reply said.
  EXPECT_NE(rows[1].find("name = \"ADDRESS\" value = \"\""), std::string::npos);
  // The fallback text appears only in the address cell.
  EXPECT_NE(rows[1].find(">Address unknown</td>"), std::string::npos);
  // A name-less record: "UNKNOWN" shown, hidden PTNAME empty, no PTSURNAME; a third cell of a
  // date alone keeps the previous row's gender.
  EXPECT_NE(rows[2].find("name = \"PTNAME\" value = \"\""), std::string::npos);
  // A leading space precedes the fallback, as in every patient cell.
  EXPECT_NE(rows[2].find("> UNKNOWN</td>"), std::string::npos);
  // With no name there is nothing to split, so the PTSURNAME field is left out entirely.
  EXPECT_EQ(rows[2].find("PTSURNAME"), std::string::npos);
  // Row 2's reply gives only a date, so the gender comes from row 1.
  EXPECT_NE(rows[2].find("name = \"PTGENDER\" value = \"F\""), std::string::npos);
  EXPECT_NE(rows[2].find("name = \"PTDOB\" value = \"03/04/1990\""), std::string::npos);

  // The fallbacks are written into the reply; the slot keeps the last row's patient details.
  EXPECT_EQ(sandbox_.message().FReply[12], "Address unknown");
  // Index 14 is record 2's name (5 + 4 × 2 + 1).
  EXPECT_EQ(sandbox_.message().FReply[14], "UNKNOWN");
  // The slot holds what row 2 used, including the gender carried over from row 1.
  EXPECT_EQ(sandbox_.slot().FPatient.Gender, "F");
  EXPECT_EQ(sandbox_.slot().FPatient.DateOfBirth, "03/04/1990");
}

TEST_F(RowsTest, ThirdListCellGivesGenderAndDateOfBirthColumns) {
  sandbox_.state().PatList = "urcode,GENDER,DOB,PROVCODE";  // names match in any case
  // third is the reply's third cell; gender, dob and prov are the texts expected in the three
  // columns it feeds.
  struct Case {
    const char* third;
    const char* gender;
    const char* dob;
    const char* prov;
  };
  for (const Case& c :
       {Case{"M 01/02/1960", "M", "01/02/1960", "M 01/02/1960"},
        Case{"03/04/1990", "", "03/04/1990", "03/04/1990"}, Case{"", "????????", "", "????????"},
        Case{"U unknown", "U", "", "U unknown"}, Case{"1/2 3/4", "", "3/4", "1/2 3/4"}}) {
    // A five-entry header followed by a single four-cell record, rebuilt on every pass.
    sandbox_.message().FReply = {"", "5", "6", "N", "", "100234", "SMITH, J", c.third, "addr"};
    const std::string row = Tag("PTLIST");
    // The columns appear in the PatList order. URCODE takes the LSDOCCODE class, while gender,
    // date of birth and provider code all take LSPROVCODE. There is no name cell, because NAME is
    // not listed.
    EXPECT_NE(
        row.find("<td class=\"LSDOCCODE\" align=\"left\" bgcolor=\"#EEF3FA\"> 100234</td>"
                 "<td class=\"LSPROVCODE\" align=\"left\" bgcolor=\"#EEF3FA\"> " +
                 std::string(c.gender) +
                 "</td><td class=\"LSPROVCODE\" align=\"left\" bgcolor=\"#EEF3FA\"> " + c.dob +
                 "</td><td class=\"LSPROVCODE\" align=\"left\" bgcolor=\"#EEF3FA\"> " + c.prov +
                 "</td><input"),
        std::string::npos)
        << c.third << "\n"
        << row;
  }
}

TEST_F(RowsTest, DoctorListRowSendsTheCodeTwice) {
  // The doctor reply uses the same four-cells-per-record layout, giving two rows.
  sandbox_.message().FReply = pages_test::DoctorListReply();
  const std::vector<std::string> rows = SplitRows(Tag("DOCLIST"));
  ASSERT_EQ(rows.size(), 2u);
  // rfind(text, 0) == 0 is a starts-with test. DOCCODE is sent once in the go-button cell's field
  // and again among the hidden fields.
  EXPECT_EQ(rows[0].rfind(std::string("    <tr ><form action=\"") + kBase +
                              "/resdoclq\" method=\"POST\" name=\"FORML_0\"> <td valign = "
                              "\"center\" align=\"center\" bgcolor=\"#EEF3FA\" "
                              "class=\"gobuttoncell\">" +
                              kGo +
                              "<input type= \"hidden\" name=\"DOCCODE\" value=\"D0012\">"
                              "<input type = \"hidden\" name = \"DOCADDRESS\" value = \"Central "
                              "Clinic, 1 Park Rd\"><input type = \"hidden\" name = \"DOCCODE\" "
                              "value = \"D0012\"><input type = \"hidden\" name = \"DOCNAME\" "
                              "value = \"Dr Anne WONG\"><td class=\"LSDOCCODE\"",
                          0),
            0u);
  // The third cell of a doctor record shows as the provider code.
  EXPECT_NE(rows[0].find("<td class=\"LSPROVCODE\" align=\"left\" bgcolor=\"#EEF3FA\"> "
                         "PR12345</td>"),
            std::string::npos);
  EXPECT_NE(rows[1].find("<td class=\"LSPROVCODE\" align=\"left\"> ????????"
                         "</td>"),
            std::string::npos);
  // The doctor address falls back to the same text as a patient address.
  EXPECT_NE(rows[1].find("<td class=\"LSADDRESS\" align=\"left\">Address unknown</td>"),
            std::string::npos);
}

TEST_F(RowsTest, RecordWithoutCodeGivesNoRowAndChangesNothing) {
  // A copy, so the fixture itself is left unchanged.
  TStringarray reply = pages_test::PatientListReply();
  reply[9] = "";  // record 1's code
  // Record 1's address is also empty in the fixture; this test checks that no fallback is written
  // for it.
  sandbox_.message().FReply = reply;
  sandbox_.slot().FPatient.Gender = "keep";
  const std::string rows = Tag("PTLIST");
  // Three records give two forms. The counts of opening and closing forms must agree.
  EXPECT_EQ(Count(rows, "<form "), 2);
  EXPECT_EQ(Count(rows, "</form></tr>"), 2);
  // The record after the skipped one does not take over its form name FORML_1.
  EXPECT_EQ(rows.find("FORML_1"), std::string::npos);
  // Index 12 is record 1's address. It stays empty because the codeless record is skipped before
  // any fallback is written.
  EXPECT_EQ(sandbox_.message().FReply[12], "");  // no fallback written for it
  // BuildListRow takes a column list, the message and a record index. It returns an empty text for
  // the codeless record.
  EXPECT_EQ(BuildListRow("URCODE,NAME", sandbox_.message(), 1), "");
}

TEST_F(RowsTest, RowColourFollowsTheDisplayPosition) {
  // Header only; each record's four cells are appended below.
  TStringarray reply = {"", "5", "26", "N", ""};
  // Six records whose cells end in their record number, so each row's text differs.
  for (int i = 0; i < 6; ++i)
    for (const char* cell : {"C", "N", "M 01/01/2000", "A"})
      reply.push_back(std::string(cell) + std::to_string(i));
  sandbox_.message().FReply = reply;
  const std::vector<std::string> rows = SplitRows(Tag("DOCLIST"));
  ASSERT_EQ(rows.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    // Form names follow the record order: FORML_0 to FORML_5.
    EXPECT_NE(rows[static_cast<std::size_t>(i)].find("name=\"FORML_" + std::to_string(i) + "\""),
              std::string::npos);
    // Every cell of an even row carries the colour: the go-button cell and four table cells.
    EXPECT_EQ(Count(rows[static_cast<std::size_t>(i)], " bgcolor=\"#EEF3FA\""), i % 2 == 0 ? 5 : 0)
        << i;
  }
}

TEST_F(RowsTest, PatientResultRowsFromAResultList) {
  // Fills the slot's patient, whose details the result rows send as hidden fields, for example
  // surname "Smith" and gender "m".
  pages_test::SetPatient(sandbox_.slot());
  // Echoed as the METHOD hidden field of each result row.
  sandbox_.slot().FMethod = "respatlq";
  sandbox_.message().FReply = pages_test::ResultListReply("10", false);
  // GRAPH+IMAGE gives a cell with just the graph button while images are off. GRAPH gives a 3%
  // cell with the button. IMAGE gives an empty 3% cell, because MakeImageButton returns nothing
  // with images off.
  sandbox_.state().PatEnquiry =
      "RESULT,RESULTID,RESULTCODE,PROCDESC,SDATE,VDATE,VIEWED,CODE,NAME,"
      "GRAPH+IMAGE,GRAPH,IMAGE,DEPT";
  const std::vector<std::string> rows = SplitRows(Tag("PTRESULTLIST"));
  ASSERT_EQ(rows.size(), 3u);
  const std::string stamp = NewMessageID();
  // Row 0 is even, so the colour string is spliced into every one of its cells.
  const std::string c = " bgcolor=\"#EEF3FA\"";
  // The go-button cell, then one cell per PatEnquiry column in order, then the hidden fields
  // ending with the session stamp and access token. IPVERIFICATION is absent because
  // FIPVerification is false.
  EXPECT_EQ(rows[0],
            std::string("    <tr><form action=\"") + kBase +
                "/resq\" method=\"POST\"> <td align=\"center\" valign=\"center\"" + c +
                " class=\"gobuttoncell\">" + kGo +
                "<input type=\"hidden\" name=\"RESULTID\" value=\"5001 FBC\">"
                "<td class=\"LSRESULT\" " +
                c +
                ">5001 FBC</td>"
                "<td class=\"LSRESULTID\" " +
                c +
                ">5001</td>"
                "<td class=\"LSRESULTCODE\" " +
                c +
                ">FBC</td>"
                "<td class=\"LSPROCDESC\" align=\"left\"" +
                c +
                "> Full blood count</td>"
                "<td class=\"LSSDATE\" align=\"left\"" +
                c +
                "> 12/03/2024 08:15</td>"
                "<td class=\"LSVDATE\" align=\"left\"" +
                c +
                "> 13/03/2024 10:02</td>"
                "<td align=\"center\" class=\"viewed\"" +
                c +
                ">Y</td>"
                "<td class=\"LSCODE\"  align=\"left\"" +
                c +
                "> D0012</td>"
                "<td class=\"LSNAME2\" align=\"left\"" +
                c +
                "> Dr Anne WONG</td>"
                "<td  align=\"left\"" +
                c +
                "><input type=\"submit\" name=\"RESULTGRAPH\" "
                "value=\"C\"  class=\"graphbutton\"></td>"
                "<td width=\"3%\" align=\"center\"" +
                c +
                "><input type=\"submit\" "
                "name=\"RESULTGRAPH\" value=\"C\"  class=\"graphbutton\"></td>"
                "<td width=\"3%\" align=\"center\"" +
                c +
                "></td>"
                "<td class=\"LSDEPT\" width=\"10%\" align=\"center\"" +
                c +
                "> HAEM</td>"
                "<input type=\"hidden\" name=\"PROCEDUREID\" value=\"5001 FBC\">"
                "<input type = \"hidden\" name = \"PTNAME\" value = \"SMITH John Albert\">"
                "<input type = \"hidden\" name = \"ADDRESS\" value = \"12 High St, Northtown\">"
                "<input type=\"hidden\" name=\"PTSURNAME\" value=\"Smith\">"
                "<input type=\"hidden\" name=\"PTGIVENNAMES\" value=\"John Albert\">"
                "<input type=\"hidden\" name=\"PTGENDER\" value=\"m\">"
                "<input type=\"hidden\" name=\"PTDOB\" value=\"01/02/1960\">"
                "<input type = \"hidden\" name = \"URCODE\" value = \"100234\">"
                "<input type = \"hidden\" name = \"DOCNAME\" value = \"Dr Anne WONG\">"
                "<input type = \"hidden\" name = \"SDATE\" value = \"12/03/2024 08:15\">"
                "<input type = \"hidden\" name = \"METHOD\" value = \"respatlq\">"
                "<input type = \"hidden\" name = \"DOCPROV\" value = \"\">"
                "<input type = \"hidden\" name = \"DOCAddress\" value = \"\">"
                "<input type = \"hidden\" name = \"DOCCODE\" value = \"D0012\">"
                "<input type = \"hidden\" name = \"returncount\" value = \"20\">"
                "<input type = \"hidden\" name = \"SESSIONID\" value = \"" +
                stamp +
                "\"><input type = \"hidden\" name = \"ACCESS\" value = \"tok+en/=\">"
                "</form></tr>");
  // Not viewed: "N"; a lower-case graph flag still gives the button.
  EXPECT_NE(rows[1].find("<td class=\"LSVDATE\" align=\"left\"> </td>"
                         "<td align=\"center\" class=\"notviewed\">N</td>"),
            std::string::npos);
  // A lower-case 'c' in the graph flag still gives a button, and the flag itself is its value.
  EXPECT_NE(rows[1].find("value=\"c\"  class=\"graphbutton\""), std::string::npos);
  // Pending (no viewed date): no go button, but the RESULTID field; no graph flag, no button;
  // the procedure text shows as written.
  EXPECT_EQ(rows[2].find(kGo), std::string::npos);
  // The pending row keeps its coloured go-button cell holding only the RESULTID field.
  EXPECT_NE(rows[2].find("class=\"gobuttoncell\"><input type=\"hidden\" name=\"RESULTID\" "
                         "value=\"5003 TROP\">"),
            std::string::npos);
  // Row 2 is even, so even the empty viewed cell carries the colour.
  EXPECT_NE(rows[2].find("<td align=\"center\" class=\"viewed\" bgcolor=\"#EEF3FA\"></td>"),
            std::string::npos);
  EXPECT_EQ(rows[2].find("RESULTGRAPH"), std::string::npos);
  // The '<' of the procedure text is escaped; the rest shows as written.
  EXPECT_NE(rows[2].find("> Troponin &lt;0.5 screen</td>"), std::string::npos);
  for (const std::string& row : rows)
    EXPECT_EQ(row.find("IPVERIFICATION"), std::string::npos);

  // Turning the flag on adds one field as the last item of each of the three rows.
  sandbox_.slot().FIPVerification = true;
  EXPECT_EQ(Count(Tag("PTRESULTLIST"),
                  "<input type = \"hidden\" name = \"IPVERIFICATION\" value = \"1\"></form></tr>"),
            3);
}

TEST_F(RowsTest, ResultColumnNamesMatchOnlyInCapitals) {
  sandbox_.message().FReply = pages_test::ResultListReply("10", false);
  // Lower-case and mixed-case names match no column. Rows and forms are still made, but with no
  // classed cells.
  sandbox_.state().PatEnquiry = "result,procdesc,Dept";
  const std::string rows = Tag("PTRESULTLIST");
  EXPECT_EQ(Count(rows, "<form "), 3);
  // The go-button cell has a class but no "<td class=" form, so zero means no column cell at all.
  EXPECT_EQ(Count(rows, "<td class="), 0);
}

TEST_F(RowsTest, DoctorResultListShowsLastRecordFirstUnlessGoingForwards) {
  sandbox_.message().FReply = pages_test::ResultListReply("12", true);
  sandbox_.slot().FDocName = "Dr Anne WONG";
  sandbox_.slot().FDocAddress = "Central Clinic";
  sandbox_.slot().FMethod = "ResDoclq";
  sandbox_.message().FDocCode = "D0012";
  sandbox_.slot().FIPVerification = true;  // never carried by a doctor's result row
  struct Case {
    const char* direction;
    const char* first;
    const char* last;
  };
  // "P" and an empty direction both reverse the reply order, while "N" keeps it. Either way row 0
  // gets the colour, because colour follows the position shown.
  for (const Case& c : {Case{"P", "5003 TROP", "5001 FBC"}, Case{"", "5003 TROP", "5001 FBC"},
                        Case{"N", "5001 FBC", "5003 TROP"}}) {
    sandbox_.message().FDirection = c.direction;
    // The same sandbox is reused for each direction; only FDirection changes between passes.
    const std::vector<std::string> rows = SplitRows(Tag("DOCRESULTLIST"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[0].find(std::string("name=\"RESULTID\" value=\"") + c.first + "\""),
              std::string::npos);
    EXPECT_NE(rows[0].find(" bgcolor=\"#EEF3FA\" class=\"gobuttoncell\""), std::string::npos);
    EXPECT_NE(rows[2].find(std::string("name=\"RESULTID\" value=\"") + c.last + "\""),
              std::string::npos);
    EXPECT_EQ(rows[1].find("bgcolor"), std::string::npos);
    // buttondata on the same page: top and bottom are the first and last rows shown.
    const std::string fields = Tag("buttondata");
    EXPECT_NE(fields.find(std::string("name = \"TOPRECORD\" value = \"") + c.first + "\""),
              std::string::npos);
    EXPECT_NE(fields.find(std::string("name = \"BOTRECORD\" value = \"") + c.last + "\""),
              std::string::npos);
    for (const std::string& row : rows) {
      EXPECT_EQ(row.find("IPVERIFICATION"), std::string::npos);
      // The doctor fields come from the slot and message, not from the reply. ADDRESS is sent
      // empty, and PTNAME follows with each row's own value.
      EXPECT_NE(row.find("<input type = \"hidden\" name = \"DOCNAME\" value = \"Dr Anne WONG\">"
                         "<input type = \"hidden\" name = \"DOCCODE\" value = \"D0012\">"
                         "<input type = \"hidden\" name = \"ADDRESS\" value = \"\">"
                         "<input type = \"hidden\" name = \"PTNAME\" value = \""),
                std::string::npos);
      // Each doctor result row ends with a hidden field and then closes the form and row.
      EXPECT_TRUE(row.ends_with("\"></form></tr>"));
    }
  }
}

TEST_F(RowsTest, GraphButtonWhenTheFlagHoldsTheLetterC) {
  struct Case {
    const char* flag;
    const char* expected;
  };
  // A button appears when the flag contains 'c' in either case. The flag becomes its value,
  // HTML-escaped; "x" and an empty flag give nothing.
  for (const Case& c :
       {Case{"C",
             "<input type=\"submit\" name=\"RESULTGRAPH\" value=\"C\"  class=\"graphbutton\">"},
        Case{"xc",
             "<input type=\"submit\" name=\"RESULTGRAPH\" value=\"xc\"  class=\"graphbutton\">"},
        Case{"\"c\"",
             "<input type=\"submit\" name=\"RESULTGRAPH\" value=\"&quot;c&quot;\"  "
             "class=\"graphbutton\">"},
        Case{"x", ""}, Case{"", ""}})
    EXPECT_EQ(MakeGraphButton(c.flag), c.expected) << c.flag;
}

TEST_F(RowsTest, ImageButtonFromTheConfiguredHtmlOrTheDefault) {
  // ShowImages starts false in the sandbox, so no button is made.
  EXPECT_EQ(MakeImageButton("5001"), "");  // images off

  sandbox_.state().ShowImages = true;
  // The token is the identifier and the time, scrambled; its filler characters vary.
  const auto tokenIn = [](const std::string& html, const std::string& before,
                          const std::string& after) {
    const std::size_t start = html.find(before);
    if (start == std::string::npos)
      return std::string();
    const std::size_t from = start + before.size();
    return html.substr(from, html.find(after, from) - from);
  };
  const std::string button = MakeImageButton("5001");
  // The identifier is the first GetURLS argument and the scrambled token the second.
  EXPECT_EQ(button.rfind("<input type = \"button\" value=\"I\"  class=\"imagebutton\" "
                         "onclick=\"GetURLS('5001','",
                         0),
            0u);
  EXPECT_TRUE(button.ends_with("')\">"));
  // (Random filler characters may decode to a trailing byte or two.)
  EXPECT_TRUE(DecodeText(tokenIn(button, "GetURLS('5001','", "')"), GatewayKey())
                  .starts_with("<5001>20240312080509"));
  // An identifier with a quote cannot leave the script string or the attribute.
  const std::string odd = MakeImageButton("50'1\"<x>");
  // A quote, a double quote, '<' and '>' become \x27, \x22, \x3C and \x3E inside the script
  // string.
  EXPECT_NE(odd.find("GetURLS('50\\x271\\x22\\x3Cx\\x3E','"), std::string::npos);

  // Configured HTML replaces the default button. Tag names match in any case, so <#imageid> and
  // <#IMAGEID> both become the identifier, and <#SecurityID> becomes the token.
  sandbox_.state().ImageButtonData =
      "<a href=\"/img?id=<#imageid>&amp;t=<#SecurityID>\"><#IMAGEID></a>";
  const std::string link = MakeImageButton("5001");
  EXPECT_EQ(link.rfind("<a href=\"/img?id=5001&amp;t=", 0), 0u);
  EXPECT_TRUE(link.ends_with("\">5001</a>"));
  EXPECT_TRUE(
      DecodeText(tokenIn(link, "t=", "\""), GatewayKey()).starts_with("<5001>20240312080509"));
  // In configured HTML the identifier is HTML-escaped, both inside the href and in the link text.
  const std::string odd2 = MakeImageButton("<5>");
  EXPECT_EQ(odd2.rfind("<a href=\"/img?id=&lt;5&gt;&amp;t=", 0), 0u);
  EXPECT_TRUE(odd2.ends_with("\">&lt;5&gt;</a>"));
}

}  // namespace
