// Build 1.1.0.0 next to build 1.1.0.7 in one isapi-host: the web-server and scripts settings
// taken as configured, the words of the end-of-list row of a single patient's empty result
// list, and the status page.
#include <gtest/gtest.h>

#include <regex>

#include "tests/build_1_1_0_0/side_by_side.h"

namespace build_1_1_0_0 {
namespace {

// Every form address of a page.
std::vector<std::string> FormActions(const std::string& page) {
  const std::regex action("action\\s*=\\s*\"([^\"]*)\"", std::regex::icase);
  std::vector<std::string> actions;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), action);
       it != std::sregex_iterator(); ++it)
    actions.push_back(HtmlUnescape((*it)[1].str()));
  return actions;
}

// A peer that logs every user on and answers a patient search with one patient whose result
// list is empty, and a doctor search with a list of one doctor.
Tap::Answerer OnePatientWithoutResults() {
  return [](const std::vector<std::string>& frame) -> std::optional<std::string> {
    if (frame.size() < 2)
      return std::string();
    std::vector<std::string> cells;
    if (frame[1] == "USERIDQ")
      cells = {"", "2", "", "", "OK", "", "", "", "", "", "", "u|n|3|a|b|30|s"};
    else if (frame[1] == "PATQ")
      cells = {"",       "4",    "", "1000001", "SMITH", "Ann", "",
               "1 Road", "Town", "", "",        "",      "F",   "01/01/1970"};
    else if (frame[1] == "RESPATLQ")
      cells = {"", "10", "3"};
    else if (frame[1] == "DOCQ")
      cells = {"", "8", "6", "", "D001", "JONES", "Amy", "Dr"};
    else
      return std::string();
    cells.push_back(frame[0]);
    return Tap::Reply(cells);
  };
}

class Build1100Test : public ::testing::Test {
 protected:
  ResultsServer server_;
};

TEST_F(Build1100Test, AddressesTakeTheWebServerAndScriptsSettingsAsConfigured) {
  const struct {
    const char* config;
    std::string reject1107;  // reject address of build 1.1.0.7 after its first logon
    std::string reject1100;
    std::string formPrefix1107;  // how every form address of a result list begins
    std::string formPrefix1100;
  } cases[] = {
      // "." is filled in from the first logon by build 1.1.0.7 only.
      {"webserver=.\r\nscripts=.\r\n", "http://first.example.test:81/logon-REJECT.htm",
       "http://./logon-REJECT.htm", "http://first.example.test:81/scripts/Corvane7.so/",
       "http://../Corvane7.so/"},
      // An empty scripts setting stays empty in build 1.1.0.0: no scripts path in addresses.
      {"webserver=results.example.test\r\nscripts=\r\n",
       "http://results.example.test/logon-REJECT.htm",
       "http://results.example.test/logon-REJECT.htm",
       "http://results.example.test/scripts/Corvane7.so/",
       "http://results.example.test/Corvane7.so/"},
      // With real settings both builds write the same addresses.
      {"webserver=results.example.test\r\nscripts=/lab\r\n",
       "http://results.example.test/logon-REJECT.htm",
       "http://results.example.test/logon-REJECT.htm",
       "http://results.example.test/lab/Corvane7.so/",
       "http://results.example.test/lab/Corvane7.so/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    const SideBySide host(server_.port(), c.config);
    for (const Build& build : kBuilds) {
      SCOPED_TRACE(build.name);
      const bool earlier = &build == &kBuilds[1];
      const std::string access = host.access(build, "first.example.test:81");
      ASSERT_FALSE(access.empty());
      const Answer refused =
          host.post(build, "logon", {{"UName", kUser}, {"PWORD", "wrong"}}, "second.example.test");
      EXPECT_EQ(refused.header("Location"), earlier ? c.reject1100 : c.reject1107);

      const Answer list = host.query(build, access, {{"B1", "Patients"}, {"SearchID", "PHILLIPS"}});
      ASSERT_EQ(PageName(list.body), "resultstable.htm") << list.body;
      const std::vector<std::string> actions = FormActions(list.body);
      ASSERT_FALSE(actions.empty());
      for (const std::string& action : actions)
        EXPECT_EQ(action.rfind(earlier ? c.formPrefix1100 : c.formPrefix1107, 0), 0u) << action;
    }
  }
}

TEST_F(Build1100Test, SessionRedirectsOfBuild1100KeepTheDotAsTheHost) {
  const SideBySide host(server_.port(), "webserver=.\r\nscripts=.\r\n");
  host.access(kBuild1100);
  const Answer expired = host.post(kBuild1100, "PQuery", {{"SESSIONID", ExpiredStamp()}});
  EXPECT_EQ(expired.status, 302);
  EXPECT_EQ(expired.header("Location"), "http://./corvanelogontimeout.htm");
}

TEST_F(Build1100Test, EndOfListRowOfASinglePatientNamesTheEndItPagedTowards) {
  Tap tap(server_.port(), OnePatientWithoutResults());
  const SideBySide host(tap.port(), "webserver=results.example.test\r\nscripts=/scripts\r\n");
  const Form keys = {{"TOPRECORD", "top-record"},    {"TOPDATE", "top-date"},
                     {"BOTRECORD", "bottom-record"}, {"BOTDATE", "bottom-date"},
                     {"URCODE", "1000001"},          {"TOPPTKEYWORD", "SMITH"},
                     {"BOTPTKEYWORD", "SMITH"}};
  // Paging: Next reaches the bottom of the list as shown ("END" in build 1.1.0.7, "BOTTOM" in
  // build 1.1.0.0) and keeps the posted bottom date; otherwise the row is at the top ("TOP" in
  // both) and carries no position. The row never names a result.
  const struct {
    Form buttons;
    const char* word1100;
    const char* word1107;
    const char* date;
  } cases[] = {
      {{{"B4", "Next"}, {"QTYPE", "RESPATLR"}}, "BOTTOM", "END", "bottom-date"},
      {{{"B4", "Next"}, {"QTYPE", "respatlr"}}, "BOTTOM", "END", "bottom-date"},
      {{{"B4", "Next"}, {"QTYPE", "PATRL"}}, "BOTTOM", "END", "bottom-date"},
      {{{"B1", " next"}}, "BOTTOM", "END", "bottom-date"},
      {{{"B3", "Previous"}, {"QTYPE", "RESPATLR"}}, "TOP", "TOP", ""},
      {{{"B1", "previous"}}, "TOP", "TOP", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buttons.front().first + "=" + c.buttons.front().second);
    for (const Build& build : kBuilds) {
      SCOPED_TRACE(build.name);
      const bool earlier = &build == &kBuilds[1];
      Form form = c.buttons;
      form.insert(form.end(), keys.begin(), keys.end());
      const Answer page = host.query(build, "token", form);
      ASSERT_EQ(PageName(page.body), "resultstable.htm") << page.body;
      const std::string words = std::string(earlier ? c.word1100 : c.word1107) + " OF LIST";
      // The description, name and department cells of the one row (the name also goes into
      // the row's hidden doctor name), and no other word.
      EXPECT_EQ(Occurrences(page.body, "> " + words + "</td>"), 3) << page.body;
      EXPECT_EQ(Occurrences(page.body, " OF LIST"), Occurrences(page.body, words));
      EXPECT_EQ(FieldValues(page.body, "RESULTID"), std::vector<std::string>{""});
      EXPECT_EQ(FieldValue(page.body, "BOTDATE"), c.date);
      EXPECT_EQ(FieldValue(page.body, "TOPRECORD"), "");
    }
  }
  // A first search (no paging) finds the list empty: both builds say so in words, with no end
  // row.
  for (const Form& search : {Form{{"B1", "Patients"}, {"SearchID", "SMITH"}},
                             Form{{"B5", "Go"}, {"SearchID", "SMITH"}}}) {
    for (const Build& build : kBuilds) {
      SCOPED_TRACE(build.name);
      const Answer page = host.query(build, "token", search);
      ASSERT_EQ(PageName(page.body), "resultstable.htm") << page.body;
      EXPECT_EQ(Occurrences(page.body, "No results for this patient"), 1) << page.body;
      EXPECT_EQ(Occurrences(page.body, " OF LIST"), 0) << page.body;
    }
  }
}

TEST_F(Build1100Test, DoctorListEndRowNamesTheEndInTheWordsOfEachBuild) {
  Tap tap(server_.port());
  const SideBySide host(tap.port(), "webserver=results.example.test\r\nscripts=/scripts\r\n");
  for (const Build& build : kBuilds) {
    SCOPED_TRACE(build.name);
    const std::string access = host.access(build);
    const std::string bottom = &build == &kBuilds[1] ? "BOTTOM OF LIST" : "END OF LIST";
    const Answer forwards =
        host.query(build, access, {{"B4", "Next"}, {"QTYPE", "DOCRL"}, {"BOTDOCKEYWORD", "ZZZ"}});
    ASSERT_EQ(PageName(forwards.body), "enquiryanddoctable.htm") << forwards.body;
    EXPECT_EQ(Occurrences(forwards.body, bottom), 1) << forwards.body;
    EXPECT_EQ(Occurrences(forwards.body, "TOP OF LIST"), 0);
    const Answer backwards =
        host.query(build, access, {{"B3", "Previous"}, {"QTYPE", "DOCRL"}, {"TOPDOCKEYWORD", "A"}});
    ASSERT_EQ(PageName(backwards.body), "enquiryanddoctable.htm") << backwards.body;
    EXPECT_EQ(Occurrences(backwards.body, "TOP OF LIST"), 1) << backwards.body;
    EXPECT_EQ(Occurrences(backwards.body, bottom), 0);
  }
}

TEST_F(Build1100Test, StatusPageCarriesTheOlderLabelAndNoUrlPathLine) {
  const SideBySide host(server_.port(), "webserver=.\r\nscripts=.\r\n");
  const std::string heading = "<p><B><Big><Big><U> Corvane V ";
  const std::string title = " - Show Busy Status </big></big></u></b></p>";
  const std::string later = host.get(kBuild1107, "showBusy").body;
  const std::string earlier = host.get(kBuild1100, "ShowBusy").body;

  EXPECT_NE(later.find(heading + "7.5.1:0" + title), std::string::npos) << later;
  EXPECT_NE(later.find("Corvane7.dat<p><b>URL Path:</b> /scripts/Corvane7.so/showBusy</p>"
                       "<p><b>Confirm Message IDs:</b> No</p>"),
            std::string::npos)
      << later;

  EXPECT_NE(earlier.find(heading + "7.4.0:0" + title), std::string::npos) << earlier;
  EXPECT_EQ(earlier.find("7.5.1"), std::string::npos);
  EXPECT_EQ(earlier.find("URL Path:"), std::string::npos);
  EXPECT_NE(earlier.find("Corvane7.dat<p><b>Confirm Message IDs:</b> No</p>"), std::string::npos)
      << earlier;

  // Apart from the label, the URL path line and the folders each build was loaded from, the
  // two pages are the same page.
  auto common = [](std::string page, const char* build) {
    page = std::regex_replace(page, std::regex("Corvane V 7\\.[45]\\.[01]:0"), "Corvane V");
    page = std::regex_replace(page, std::regex("<p><b>URL Path:</b> [^<]*</p>"), "");
    return std::regex_replace(page, std::regex(std::string("/") + build + "/"), "/BUILD/");
  };
  EXPECT_EQ(common(earlier, "1.1.0.0"), common(later, "1.1.0.7"));
  EXPECT_NE(earlier.find("<p><B>No busy users.</b></p></BODY></HTML>"), std::string::npos);
}

// Both builds answer the diagnostic pages only to the listed addresses: with a list that leaves
// out loopback, the test's own requests get 403 from each page of each build.
TEST_F(Build1100Test, DiagnosticPagesOfBothBuildsAnswerOnlyListedAddresses) {
  const SideBySide open(server_.port(), "");
  const SideBySide closed(server_.port(), "diagnosticaddresses=192.0.2.1\r\n");
  for (const Build& build : kBuilds) {
    for (const char* page : {"showBusy", "showerrors", "showinfo", "setlog?debuglevel=7"}) {
      SCOPED_TRACE(std::string(build.name) + " " + page);
      EXPECT_EQ(open.get(build, page).status, 200);
      const Answer refused = closed.get(build, page);
      EXPECT_EQ(refused.status, 403);
      EXPECT_EQ(refused.body.find("Corvane"), std::string::npos);
    }
    EXPECT_NE(closed.get(build, "showBusy").body.find("403"), std::string::npos);
  }
}

// Both builds log on alike: a successful logon gives the browser a device cookie, which keeps
// it in while others' wrong passwords delay the name at its address, and an overlong user name
// is refused before it reaches the results server.
TEST_F(Build1100Test, BothBuildsKeepABrowserWithItsDeviceCookieInAndRefuseOverlongNames) {
  const SideBySide host(server_.port(), "logonfreefailures=1\r\nlogondelay=60000\r\n");
  const Form right = {{"UName", kUser}, {"PWORD", kPassword}};
  const Form wrong = {{"UName", kUser}, {"PWORD", "wrong"}};
  for (const Build& build : kBuilds) {
    SCOPED_TRACE(build.name);
    const std::string setCookie = host.post(build, "logon", right).header("Set-Cookie");
    ASSERT_EQ(setCookie.rfind("CorvaneDevice", 0), 0u) << setCookie;
    EXPECT_NE(setCookie.find("; HttpOnly; SameSite=Strict"), std::string::npos) << setCookie;
    const std::string cookie = "Cookie: " + setCookie.substr(0, setCookie.find(';')) + "\r\n";
    host.post(build, "logon", wrong);
    host.post(build, "logon", wrong);
    EXPECT_NE(host.post(build, "logon", right).body.find("Web server is busy"), std::string::npos);
    EXPECT_FALSE(ShownValue(host.post(build, "logon", right, "", cookie).body, "ACCESS").empty());
    const Answer overlong =
        host.post(build, "logon", {{"UName", std::string(257, 'u')}, {"PWORD", "wrong"}});
    EXPECT_NE(overlong.header("Location").find("logon-REJECT.htm"), std::string::npos)
        << overlong.head;
  }
}

}  // namespace
}  // namespace build_1_1_0_0
