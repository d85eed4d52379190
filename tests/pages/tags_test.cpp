// The tag handler: every tag's replacement from one filled slot, case-sensitive names, the
// slot rewrites that later tags see, the access-level form and the failure texts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/corvaneencrypt.h"
#include "gateway/html.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"
#include "tests/pages/page_fixtures.h"

namespace {

using pages_test::PageSandbox;

class TagsTest : public ::testing::Test {
 protected:
  // Fills the slot with values chosen to expose escaping (angle brackets in the user name and
  // address, an ampersand in the access token, double quotes in the page record) and padded dates
  // that show some fields pass through untrimmed. gtest builds a fresh fixture for every test, so
  // a slot change in one test never reaches another.
  TagsTest() {
    TServiceinfo& s = sandbox_.slot();
    s.FUName = "demo<1>";
    s.FAuthorisationCode = "BDE1234";
    s.FPatient = {"smith", "John", "f", "01/02/1960", "12 High St"};
    s.FPatientName = "Smith John";
    s.FAddress = "Flat 2 <rear>";
    s.FDocName = "Dr Anne WONG";
    // Left empty on purpose: with no provider, DOCPROV falls back to the doctor's address, as the
    // case table expects.
    s.FDocProv = "";
    s.FDocAddress = "Central Clinic";
    s.FIndex = 3;
    s.FMethod = "respatlq";
    s.FPtResult = "<b>Na 139</b>";
    s.FViewingDetails = "First viewed<br>by demo";
    // The spaces on both sides are kept in the expected COLLECTIONDATE and REPORTEDDATE text,
    // which shows these report fields are neither trimmed nor escaped.
    s.FCollectionDate = " 10/03/2024 09:00 ";
    s.FResultDate = " 10/03/2024 14:31";
    s.FPrimaryResult = "Troponin <0.5 ng/L";
    s.FSearchText = "O'Neil <x>";
    s.FSearchNotice = "No patient matches O'Neil <x>";
    TMMessage& m = s.FMessage;
    m.FAccess = "tok&en";
    m.FURCode = "100234";
    m.FDocCode = "D0012";
    m.FReturnCount = "20";
    m.FPageRecord = "5002 \"UEC\"";
    m.FPageDate = "10/03/2024";
    // An error reply is the default, so the error tags have values and the access-related tags
    // (DAYSLEFT, USERACCESS, ACCESSRESPONSE) produce nothing unless a test swaps the reply.
    m.FReply = pages_test::ErrorReply();
  }
  // Wraps the name as "<#name>" and produces a page holding only that tag, so the returned text is
  // the tag's replacement alone and can be compared whole.
  std::string Tag(const std::string& name) { return sandbox_.ProduceText("<#" + name + ">"); }
  PageSandbox sandbox_;
};

TEST_F(TagsTest, EachTagGivesItsReplacement) {
  struct Case {
    const char* tag;
    std::string expected;
  };
  // Names are matched exactly as spelled, including the lower-case ones (authorisationcode,
  // whattodo, index, recordcount): "UName" matches but "uname", "Uname" and "UNAME" give empty
  // text, like an unknown tag. Values from the slot and the message come out HTML-escaped, while
  // the report fields (PTRESULT, VIEWINGDETAILS, the dates, PRIMARYRESULT) pass through as
  // written.
  const Case cases[] = {
      {"ACCESS", "tok&amp;en"},
      {"UName", "demo&lt;1&gt;"},
      {"uname", ""},
      {"Uname", ""},
      {"UNAME", ""},
      {"authorisationcode", "BDE1234"},
      {"URCODE", "100234"},
      {"PTNAME", "SMITH, John"},
      {"PTSURNAME", "smith"},
      {"PTGIVENNAMES", "John"},
      {"PTADDRESS", "12 High St"},
      {"PTDOB", "01/02/1960"},
      {"ADDRESS", "Flat 2 &lt;rear&gt;"},
      {"DOCNAME", "Dr Anne WONG"},
      {"DOCPROV", "Central Clinic"},  // no provider: the doctor's address
      {"DOCCODE", "D0012"},
      {"DOCADDRESS", "Central Clinic"},
      // The results server's advice is text.
      {"whattodo",
       "&lt;a href=&quot;/corvane/corvanelogon.htm&quot;&gt;Log on again&lt;/a&gt; or try the "
       "search once more."},
      {"ERRORNUM", "204"},
      {"ERRORDESC", "No patient matches &lt;that&gt; code"},
      {"MESGTYPE", "PATQ"},
      {"ERRORDATA", "URCODE=99&lt;9&gt;"},
      {"index", "3"},
      {"METHOD", "respatlq"},
      {"PTRESULT",
       "<input type = \"hidden\" name = \"RECORD\" value = \"5002 &quot;UEC&quot;\">"
       "<input type = \"hidden\" name = \"SDATE\" value = \"10/03/2024\"><b>Na 139</b>"},
      {"VIEWINGDETAILS", "First viewed<br>by demo"},
      {"COLLECTIONDATE", " 10/03/2024 09:00 "},
      {"REPORTEDDATE", " 10/03/2024 14:31"},  // no reported date: the result date
      {"ONLINEDATE", " 10/03/2024 14:31"},
      {"PRIMARYRESULT", "Troponin <0.5 ng/L"},
      {"NEWBACKCOLOUR", ""},
      {"recordcount", "20"},
      {"PROTOCOL", "http"},
      {"WEBSERVER", "www.example.test"},
      {"SCRIPTS", "/scripts"},
      {"corvaneroot", "/corvane"},
      {"DEFGRAPH", "xisdate=yes&amp;xgcount=6"},
      {"DAYSLEFT", ""},             // an error reply has no access data
      {"PasswordResponse", "204"},  // cell 0 empty: cell 3
      {"USERACCESS", ""},
      {"ACCESSRESPONSE", ""},
      {"buttondata", ""},  // type 15 has no paging fields
      {"SEARCHTEXT", "O&#39;Neil &lt;x&gt;"},
      {"SEARCHNOTICE", "No patient matches O&#39;Neil &lt;x&gt;"},
      {"ROWSPERPAGE", "<option>10</option><option selected>20</option><option>50</option>"},
      // 20 is not offered for result lists
      {"RESULTROWSPERPAGE", "<option>5</option><option selected>10</option>"},
      {"NoSuchTag", ""},
  };
  // Streaming the tag name into the failure message names the row that failed, since every row
  // shares one EXPECT.
  for (const Case& c : cases)
    EXPECT_EQ(Tag(c.tag), c.expected) << c.tag;
}

// For every count offered on a page, setting FReturnCount to it must mark exactly that option as
// selected and no other.
TEST_F(TagsTest, RowsPerPageKeepsTheOfferedCountOfThePage) {
  const std::pair<const char*, const char*> offered[] = {{"ROWSPERPAGE", "10"},
                                                         {"ROWSPERPAGE", "20"},
                                                         {"ROWSPERPAGE", "50"},
                                                         {"RESULTROWSPERPAGE", "5"},
                                                         {"RESULTROWSPERPAGE", "10"}};
  for (const auto& [tag, count] : offered) {
    // FReturnCount is the value the option lists compare against to choose the selected entry.
    sandbox_.message().FReturnCount = count;
    const std::string options = Tag(tag);
    EXPECT_NE(options.find(std::string("<option selected>") + count + "</option>"),
              std::string::npos)
        << options;
    // Equal first and last positions mean "selected" occurs once. The previous check already
    // proved it occurs at least once.
    EXPECT_EQ(options.find("selected"), options.rfind("selected")) << options;
  }
}

TEST_F(TagsTest, ParametersChangeNothingAndEveryOccurrenceIsReplaced) {
  // Attributes after the tag name are ignored, both occurrences of the same tag are replaced, and
  // the differently cased name in between becomes empty text.
  EXPECT_EQ(sandbox_.ProduceText("[<#UName a=1 b=\"x y\">|<#UName>|<#Uname>]"),
            "[demo&lt;1&gt;|demo&lt;1&gt;|]");
}

// PTNAME upper-cases the surname and adds ", " and the given names even when the given names are
// empty. With both parts empty it uses FPatientName unchanged. In the third case the ASCII letters
// are raised while the byte above 0x7F is kept, and the apostrophe is escaped as &#39;.
TEST_F(TagsTest, PatientNameRaisesSurnameOrFallsBackToTheSlotName) {
  struct Case {
    const char* surname;
    const char* given;
    const char* expected;
  };
  for (const Case& c : {Case{"smith", "", "SMITH, "}, Case{"", "", "Smith John"},
                        Case{"o'neil-\xE4z", "Ann", "O&#39;NEIL-\xE4Z, Ann"}}) {
    sandbox_.slot().FPatient.Surname = c.surname;
    sandbox_.slot().FPatient.GivenNames = c.given;
    EXPECT_EQ(Tag("PTNAME"), c.expected) << c.surname << "|" << c.given;
  }
}

// PTGENDER maps only "m" or "M" to "Male" and "f" to "Female", and writes the result back into the
// slot. "U", "male" and the empty string are kept as they are.
TEST_F(TagsTest, GenderIsRewrittenInTheSlotForLaterTags) {
  struct Case {
    const char* gender;
    const char* expected;
  };
  for (const Case& c : {Case{"m", "Male"}, Case{"M", "Male"}, Case{"f", "Female"}, Case{"U", "U"},
                        Case{"male", "male"}, Case{"", ""}}) {
    sandbox_.slot().FPatient.Gender = c.gender;
    // Producing the tag twice shows that the second occurrence reads the already rewritten value,
    // which stays unchanged.
    EXPECT_EQ(sandbox_.ProduceText("<#PTGENDER>|<#PTGENDER>"),
              std::string(c.expected) + "|" + c.expected);
    // The slot itself holds the mapped text after the page is produced, so any later tag reading
    // Gender sees it.
    EXPECT_EQ(sandbox_.slot().FPatient.Gender, c.expected);
  }
}

// The notice shows only when the password expires within 14 days; the logon of a user with a
// long-lived password carries none.
TEST_F(TagsTest, DaysLeftWarnsOnlyWithinFourteenDaysWithFieldSixAsWritten) {
  struct Case {
    const char* days;
    const char* expected;
  };
  // Counts from 0 to 14 warn, and the number is copied as written, so "01" stays "01". Only "1"
  // takes the singular "day". Counts of 15 or more, non-numeric text and an empty field give no
  // notice.
  for (const Case& c : {Case{"1", "You must change your password in 1 day."},
                        Case{"3", "You must change your password in 3 days."},
                        Case{"01", "You must change your password in 01 days."},
                        Case{"14", "You must change your password in 14 days."},
                        Case{"0", "You must change your password in 0 days."}, Case{"15", ""},
                        Case{"90", ""}, Case{"1478", ""}, Case{"<2>", ""}, Case{"", ""}}) {
    // The second argument of LogonReply becomes the days field that DAYSLEFT reads.
    sandbox_.message().FReply = pages_test::LogonReply("5", c.days);
    EXPECT_EQ(Tag("DAYSLEFT"), c.expected) << c.days;
  }
  // A reply too short to hold the days field gives empty text rather than a notice.
  sandbox_.message().FReply = {"", "2", "x"};
  EXPECT_EQ(Tag("DAYSLEFT"), "");
}

// The text of cell 3 is shown, escaped, only when cell 0 is empty and the reply has at least four
// cells. A reply of two or three cells gives nothing.
TEST_F(TagsTest, PasswordResponseOnlyWhileCellZeroIsEmpty) {
  sandbox_.message().FReply = {"", "29", "0", "<b>Changed</b>"};
  EXPECT_EQ(Tag("PasswordResponse"), "&lt;b&gt;Changed&lt;/b&gt;");
  sandbox_.message().FReply = {"busy", "29", "0", "<b>Changed</b>"};
  EXPECT_EQ(Tag("PasswordResponse"), "");
  sandbox_.message().FReply = {"", "29"};
  EXPECT_EQ(Tag("PasswordResponse"), "");
  sandbox_.message().FReply = {"", "29", "0"};
  EXPECT_EQ(Tag("PasswordResponse"), "");
}

TEST_F(TagsTest, EverySessionStampIsFreshAndValid) {
  // The manual clock is installed before producing the page, so the stamps are made and then
  // checked against the same fixed time.
  rtl::ManualClock clock(rtl::EncodeDate(2024, 3, 12) + rtl::EncodeTime(8, 5, 9, 0));
  clock.install();
  const std::string page = sandbox_.ProduceText("<#SESSIONID>|<#SESSIONID>|<#SESSIONID>");
  int stamps = 0;
  std::size_t start = 0;
  // Splits the page on '|'. The `<=` bound and mapping npos to page.size() make the piece after
  // the last separator count too, so three stamps give three pieces.
  while (start <= page.size()) {
    const std::size_t end = std::min(page.find('|', start), page.size());
    EXPECT_EQ(talvenorchat::CheckSessionStamp(page.substr(start, end - start)).status,
              talvenorchat::StampStatus::Valid);
    ++stamps;
    start = end + 1;
  }
  EXPECT_EQ(stamps, 3);
}

TEST_F(TagsTest, TimeTagsFollowTheClock) {
  // TIMESTAMP shows weekday, month, year and time, with no day of the month. activetime is the
  // clock plus fifteen minutes as HH:MM, so 23:50:07 becomes 00:05, wrapping past midnight.
  rtl::ManualClock clock(rtl::EncodeDate(2024, 3, 12) + rtl::EncodeTime(23, 50, 7, 0));
  clock.install();
  EXPECT_EQ(Tag("TIMESTAMP"), "Tue Mar 2024 23:50:07");
  EXPECT_EQ(Tag("activetime"), "00:05");  // fifteen minutes on, past midnight
  // set() moves the installed clock without reinstalling it: 09:00 plus fifteen minutes gives
  // 09:15.
  clock.set(rtl::EncodeDate(2024, 3, 12) + rtl::EncodeTime(9, 0, 0, 0));
  EXPECT_EQ(Tag("activetime"), "09:15");
}

// The form appears when any one of the access levels exceeds 6, whatever its position among the
// first ten. Non-numeric and empty level lists never show it.
TEST_F(TagsTest, UserInformationFormOnlyForAccessLevelsAboveSix) {
  const std::string sep(1, pages_test::kLevelSeparator);
  std::string tenLowThenHigh;
  // Ten levels of 1 followed by an eleventh level of 9: the form stays hidden, so a level beyond
  // the tenth does not count.
  for (int i = 0; i < 10; ++i)
    tenLowThenHigh += "1" + sep;
  tenLowThenHigh += "9";
  struct Case {
    std::string levels;
    bool shown;
  };
  for (const Case& c : {Case{"7" + sep + "2", true}, Case{"2" + sep + "9", true}, Case{"7", true},
                        Case{"6", false}, Case{"5" + sep + "6", false}, Case{"abc", false},
                        Case{"", false}, Case{tenLowThenHigh, false}}) {
    sandbox_.message().FAccess = pages_test::AccessToken(c.levels);
    const std::string form = Tag("USERACCESS");
    EXPECT_EQ(!form.empty(), c.shown) << c.levels;
  }

  sandbox_.message().FAccess = pages_test::AccessToken("9");
  const std::string form = Tag("USERACCESS");
  // rfind(prefix, 0) == 0 is a starts-with test. The action URL is assembled from the sandbox's
  // PROTOCOL, WEBSERVER and SCRIPTS values seen in the case table.
  EXPECT_EQ(form.rfind("<form action=\"http://www.example.test/scripts/Corvane7.so/userinfo\" "
                       "method=\"POST\"><input type=\"hidden\" name=\"SESSIONID\" value=\"",
                       0),
            0u);
  // The hidden ACCESS field must carry the token escaped the same way gateway::HtmlEscape escapes
  // it.
  EXPECT_NE(form.find("<input type=\"hidden\" name=\"ACCESS\" value=\"" +
                      gateway::HtmlEscape(sandbox_.message().FAccess) + "\">\r\n<table "),
            std::string::npos);
  EXPECT_NE(form.find("<strong>SHOW <input type = \"submit\" name = \"B1\" value = \"USER\">"),
            std::string::npos);
  EXPECT_TRUE(form.ends_with("</strong></font></big></td></tr></table></form>"));
}

TEST_F(TagsTest, RegistrationTableOfTheChosenUserOnlyForAccessLevelsAboveSix) {
  // The chosen user's name is echoed into the message, and only for a token with a level above 6.
  // Levels 5 and 6 give empty text.
  sandbox_.message().FSearchKey = "jim";
  sandbox_.message().FAccess = pages_test::AccessToken("9");
  EXPECT_EQ(Tag("ACCESSRESPONSE"), "<p> No User information on : jim</p>");
  sandbox_.message().FAccess =
      pages_test::AccessToken(std::string("5") + pages_test::kLevelSeparator + "6");
  EXPECT_EQ(Tag("ACCESSRESPONSE"), "");
}

TEST_F(TagsTest, ListTagCountsRecordsFromCellTwo) {
  TStringarray reply = pages_test::PatientListReply();
  struct Case {
    const char* count;
    int rows;
  };
  // Cell 2 is the record count that decides how many rows PTLIST writes. Counts of 5 or below, and
  // negative counts, write none.
  for (const Case& c : {Case{"10", 2}, Case{"9", 1}, Case{"6", 1}, Case{"5", 0}, Case{"-7", 0}}) {
    reply[2] = c.count;
    sandbox_.message().FReply = reply;
    const std::string rows = Tag("PTLIST");
    int forms = 0;
    // Each row is a form of its own, so counting "<form " occurrences counts rows. Resuming at `at
    // + 1` keeps a match from being counted twice.
    for (std::size_t at = rows.find("<form "); at != std::string::npos;
         at = rows.find("<form ", at + 1))
      ++forms;
    EXPECT_EQ(forms, c.rows) << c.count;
  }
}

TEST_F(TagsTest, ListTagFailureShowsTheConversionMessage) {
  // All four list tags turn a cell 2 that is not an integer into the conversion message, with the
  // offending text quoted and escaped. A reply missing cell 2 reports it as the empty string.
  for (const char* tag : {"PTLIST", "DOCLIST", "PTRESULTLIST", "DOCRESULTLIST"}) {
    sandbox_.message().FReply = {"", "5", "x"};
    // The message is page text and escaped like every value from the server.
    EXPECT_EQ(Tag(tag), "Server Error Message - &#39;x&#39; is not a valid integer value") << tag;
    sandbox_.message().FReply = {"", "5", "<7>"};
    EXPECT_EQ(Tag(tag), "Server Error Message - &#39;&lt;7&gt;&#39; is not a valid integer value")
        << tag;
    sandbox_.message().FReply = {"", "5"};
    EXPECT_EQ(Tag(tag), "Server Error Message - &#39;&#39; is not a valid integer value") << tag;
  }
}

TEST_F(TagsTest, ReplyClaimingMoreRecordsThanItHoldsWritesOnlyTheRecordsItHolds) {
  TStringarray reply = pages_test::ResultListReply("10", false);
  // The claimed count far exceeds the records in the reply. The output must stop at the cells that
  // exist instead of reading past the end.
  reply[2] = "2000000001";
  sandbox_.message().FReply = reply;
  const std::string rows = Tag("PTRESULTLIST");
  int forms = 0;
  for (std::size_t at = rows.find("<form "); at != std::string::npos;
       at = rows.find("<form ", at + 1))
    ++forms;
  EXPECT_EQ(forms, 4);  // three records and the identifier cell behind them
}

}  // namespace

namespace {

// Markup that must never reach a page as it stands: escaped, it reads "&lt;q7".
std::string Marker(const std::string& where) {
  // The `where` label names the field inside the marker, so a leaked marker in a failure message
  // shows which field it came from.
  return "<q7 at=" + where + ">\"'z";
}

// The reply with every cell holding a marker, but cell 0 (which the logon empties), the reply
// type in cell 1, a count in cell 2 (which the lists read) and the identifier at the end.
TStringarray Marked(const TStringarray& reply) {
  // Works on a copy. The loop bound `i + 1 < size` skips cells 0 and 1 and the last cell, and it
  // cannot underflow on a short reply, as `size - 1` would for size 0.
  TStringarray marked = reply;
  for (std::size_t i = 2; i + 1 < marked.size(); ++i) {
    // Cell 2 keeps its value only when it is a non-empty run of digits, so list tags still reach
    // their row code. Any other cell 2 is marked like the rest.
    const bool count = i == 2 && !marked[i].empty() &&
                       marked[i].find_first_not_of("0123456789") == std::string::npos;
    if (!count)
      marked[i] = Marker("cell" + std::to_string(i));
  }
  // The logon empties cell 0. The tags that read cell 3 (such as PasswordResponse) act only on an
  // empty cell 0, so clearing it lets them run on marked data.
  marked[0].clear();
  return marked;
}

}  // namespace

// Every tag, on every kind of reply whose cells hold markup and with every slot field that the
// actions fill from replies (or forms) holding markup: no markup reaches the page raw, except in
// the texts that are HTML by contract, the result report and the fields cut from it.
TEST_F(TagsTest, NoMarkupOfARepliesCellReachesThePageRaw) {
  // Every tag the handler knows is listed, so a newly added tag must be added here for its
  // escaping to be checked.
  const char* const tags[] = {"TIMESTAMP",
                              "SESSIONID",
                              "ACCESS",
                              "UName",
                              "authorisationcode",
                              "URCODE",
                              "PTNAME",
                              "PTGENDER",
                              "PTSURNAME",
                              "PTGIVENNAMES",
                              "PTADDRESS",
                              "PTDOB",
                              "ADDRESS",
                              "DOCNAME",
                              "DOCPROV",
                              "DOCCODE",
                              "DOCADDRESS",
                              "whattodo",
                              "ERRORNUM",
                              "ERRORDESC",
                              "MESGTYPE",
                              "ERRORDATA",
                              "index",
                              "METHOD",
                              "PTRESULT",
                              "VIEWINGDETAILS",
                              "COLLECTIONDATE",
                              "REPORTEDDATE",
                              "PRIMARYRESULT",
                              "ONLINEDATE",
                              "NEWBACKCOLOUR",
                              "recordcount",
                              "PROTOCOL",
                              "WEBSERVER",
                              "SCRIPTS",
                              "corvaneroot",
                              "activetime",
                              "DEFGRAPH",
                              "GRAPHRADIO",
                              "DAYSLEFT",
                              "SEARCHHIDDEN",
                              "PasswordResponse",
                              "USERACCESS",
                              "ACCESSRESPONSE",
                              "PTLIST",
                              "DOCLIST",
                              "PTRESULTLIST",
                              "DOCRESULTLIST",
                              "buttondata",
                              "ROWSPERPAGE",
                              "RESULTROWSPERPAGE",
                              "INDEXBYNAME",
                              "INDEXBYBIRTH",
                              "SEARCHTEXT",
                              "SEARCHNOTICE"};
  // These six tags carry HTML on purpose and are exempt from the check below.
  const std::set<std::string> htmlByContract = {"PTRESULT",     "VIEWINGDETAILS", "COLLECTIONDATE",
                                                "REPORTEDDATE", "PRIMARYRESULT",  "ONLINEDATE"};
  struct Shape {
    const char* what;
    TStringarray reply;
  };
  // The eight reply shapes cover logon, error, both list kinds, both result kinds, a password
  // change and a report. Each one drives different branches of the tags.
  const Shape shapes[] = {
      {"logon", pages_test::LogonReply("9", "3")},
      {"error", pages_test::ErrorReply()},
      {"patient list", pages_test::PatientListReply()},
      {"doctor list", pages_test::DoctorListReply()},
      {"patient's results", pages_test::ResultListReply("10", false)},
      {"doctor's results", pages_test::ResultListReply("12", true)},
      {"password change", {"PSWDR", "30", "1", "Changed", "", "access", "MSG0006"}},
      {"report", {"", "14", "4", "5002 UEC", "<HTML>report</HTML>", "100234", "V", "MSG0005"}},
  };

  // Every slot and message field a tag might read is set to a marker, so any field copied raw into
  // the page shows up.
  TServiceinfo& s = sandbox_.slot();
  s.FUName = Marker("user");
  s.FAuthorisationCode = Marker("code");
  s.FPatient = {Marker("surname"), Marker("given"), Marker("gender"), Marker("birth"),
                Marker("address")};
  s.FPatientName = Marker("patient");
  s.FAddress = Marker("address");
  s.FDocName = Marker("doctor");
  s.FDocProv = Marker("provider");
  s.FDocAddress = Marker("doctor address");
  s.FMethod = Marker("method");
  s.FNewBackColour = Marker("colour");
  s.FSearchText = Marker("search");
  s.FSearchNotice = Marker("notice");
  s.FPtResult = Marker("report");
  s.FViewingDetails = Marker("viewing");
  s.FCollectionDate = Marker("collected");
  s.FResultDate = Marker("resulted");
  s.FOnlineDate = Marker("online");
  s.FReportedDate = Marker("reported");
  s.FPrimaryResult = Marker("primary");
  TMMessage& m = s.FMessage;
  m.FURCode = Marker("urcode");
  m.FDocCode = Marker("doccode");
  m.FReturnCount = Marker("count");
  m.FPageRecord = Marker("record");
  m.FPageDate = Marker("date");
  m.FSearchKey = Marker("chosen user");
  m.FIndexMode = Marker("index");

  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    // A marker token tests the ACCESS tag's escaping. A real token with level 9 makes USERACCESS
    // and ACCESSRESPONSE produce their forms, so their contents are checked too.
    for (const std::string& access : {Marker("access"), pages_test::AccessToken("9")}) {
      m.FAccess = access;
      for (const char* tag : tags) {
        // The reply is rebuilt before each tag, so every tag starts from the same marked reply
        // regardless of the tags run before it.
        m.FReply = Marked(shape.reply);
        const std::string text = Tag(tag);
        if (htmlByContract.count(tag) == 0) {
          // "<q7" survives only unescaped, since escaping turns it into "&lt;q7".
          EXPECT_EQ(text.find("<q7"), std::string::npos) << tag << ": " << text;
        }
      }
    }
  }
}
