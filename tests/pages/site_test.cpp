// The site: every template filled from a realistic slot parses as clean HTML5 (apart from the
// list rows' form-in-row layout that browsers accept), leaves no tag behind, and every form posts
// only fields its action reads, including the session stamp and access token it needs. Values
// with quotes and markup round-trip through hidden fields and show as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>

#include "common/corvaneencrypt.h"
#include "tests/pages/page_check.h"
#include "tests/pages/page_fixtures.h"

namespace {

using pages_test::CheckPage;
using pages_test::PageCheck;
using pages_test::PageForm;
using pages_test::PageSandbox;
namespace fs = std::filesystem;

// The cast to unsigned char keeps std::tolower in its defined range for bytes above 127. Only
// ASCII letters change.
std::string Lower(std::string text) {
  for (char& ch : text)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// The fields each gateway action reads (names match without regard to case), and the fields
// the page must send it.
struct ActionFields {
  // Every posted field name, lower-cased, must be in this set.
  std::set<std::string> reads;
  // Every form to the action must post all of these.
  std::set<std::string> needs;
};

const std::map<std::string, ActionFields>& Actions() {
  // Built once on the first call. Keys are the names PageForm::ActionName returns.
  static const std::map<std::string, ActionFields> actions = {
      {"pquery",
       {{"sessionid",
         "access",
         "b1",
         "b2",
         "b3",
         "b4",
         "b5",
         "searchid",
         "qtype",
         "urcode",
         "docid",
         "topdate",
         "toprecord",
         "botdate",
         "botrecord",
         "topptkeyword",
         "botptkeyword",
         "topdockeyword",
         "botdockeyword",
         "index",
         "returncount",
         "docaddress",
         "docname"},
        {"sessionid", "access"}}},
      {"respatlq",
       {{"sessionid", "uname", "access", "dir", "returncount", "urcode", "ptname", "address",
         "ptsurname", "ptgivennames", "ptgender", "ptdob", "docprov", "topdate", "toprecord",
         "botdate", "botrecord", "index"},
        {"sessionid", "access", "urcode"}}},
      {"resdoclq",
       {{"sessionid", "access", "b1", "doccode", "docname", "docaddress", "returncount", "topdate",
         "toprecord", "botdate", "botrecord", "index"},
        {"sessionid", "access", "doccode"}}},
      // The result rows also send an empty "DOCAddress", which the action does not read.
      {"resq",
       {{"sessionid",   "access",       "resultid", "address",        "doccode",
         "docprov",     "docname",      "sdate",    "urcode",         "ptname",
         "ptsurname",   "ptgivennames", "ptgender", "ptdob",          "procedureid",
         "returncount", "resultgraph",  "method",   "ipverification", "docaddress"},
        {"sessionid", "access", "resultid", "procedureid"}}},
      // The paging fields of a result include its page kind "QTYPE", which the action ignores.
      {"resbutton",
       {{"sessionid", "access",    "b1",           "b3",         "b4",      "method",      "sdate",
         "record",    "doccode",   "docname",      "docaddress", "docprov", "urcode",      "ptname",
         "address",   "ptsurname", "ptgivennames", "ptgender",   "ptdob",   "returncount", "qtype"},
        {"sessionid", "access", "b1", "method", "sdate", "record", "returncount"}}},
      // The administrators' form names its submit button B1.
      {"userinfo", {{"sessionid", "access", "whichuser", "b1"}, {"sessionid", "access"}}},
      {"showpassword",
       {{"sessionid", "access", "uname", "index"}, {"sessionid", "access", "uname"}}},
      {"changepasswd",
       {{"sessionid", "access", "password", "newpassword", "newpasswordcheck", "uname", "passonly",
         "index"},
        {"sessionid", "access", "password", "newpassword", "newpasswordcheck", "uname"}}},
      {"checkauthority",
       {{"sessionid", "authorisationcode", "acknowledgement", "description", "actualname",
         "netuser", "phonenum", "uname"},
        {"sessionid", "authorisationcode", "acknowledgement", "description", "actualname",
         "netuser", "phonenum", "uname"}}},
      {"deleteauthority", {{"sessionid", "uname"}, {"sessionid", "uname"}}},
      {"logon", {{"uname", "pword"}, {"uname", "pword"}}},
      // Log off needs the access data to end; the stamp goes along as with every form.
      {"logoff", {{"sessionid", "access"}, {"sessionid", "access"}}},
  };
  return actions;
}

// A template of the site with the slot it is filled from and the actions its forms post to.
struct Page {
  // The template's file name; the coverage check compares it exactly, case included.
  std::string name;
  std::function<void(PageSandbox&)> fill;
  // One entry per form, so a list page names its row action once per row: three respatlq for the
  // three patient rows.
  std::multiset<std::string> actions;
};

// Takes the reply by value and moves it into the message.
void ListPage(PageSandbox& s, TStringarray reply) {
  s.message().FAccess = pages_test::AccessToken("5");
  s.message().FReturnCount = "20";
  s.message().FReply = std::move(reply);
}

// Each template in the site's templates folder must appear here, or the coverage check below
// fails.
std::vector<Page> Pages() {
  return {
      {"enquiry.htm",
       [](PageSandbox& s) {
         s.slot().FUName = "demo";
         s.message().FAccess =
             pages_test::AccessToken(std::string("7") + pages_test::kLevelSeparator + "2", "3");
         s.message().FReply = pages_test::LogonReply("7", "3");
       },
       {"pquery", "showpassword", "userinfo", "logoff"}},
      {"password.htm",
       [](PageSandbox& s) {
         s.slot().FUName = "demo";
         s.message().FAccess = pages_test::AccessToken("5", "2");
         s.message().FReply = {"", "29", "1",
                               "Your password has been changed. It expires on 12/06/2024."};
       },
       {"changepasswd", "pquery", "logoff"}},
      {"comms_error.htm",
       [](PageSandbox& s) {
         // The error page's only link is inside the reply text, so it posts no form.
         s.message().FReply = {"",
                               "",
                               "<a href=\"/corvane/corvanelogon.htm\">Log on again</a>",
                               "-1",
                               "I could not connect to the results server.",
                               "Connection Failure"};
       },
       {}},
      {"enquiry_error.htm",
       [](PageSandbox& s) {
         s.message().FAccess = pages_test::AccessToken("5");
         s.message().FReply = pages_test::ErrorReply();
       },
       {"pquery", "logoff"}},
      {"enquiryandtable.htm",
       [](PageSandbox& s) { ListPage(s, pages_test::PatientListReply()); },
       {"pquery", "respatlq", "respatlq", "respatlq", "pquery", "logoff"}},
      {"enquiryanddoctable.htm",
       [](PageSandbox& s) { ListPage(s, pages_test::DoctorListReply()); },
       {"pquery", "resdoclq", "resdoclq", "pquery", "logoff"}},
      {"resultstable.htm",
       [](PageSandbox& s) {
         ListPage(s, pages_test::ResultListReply("10", false));
         pages_test::SetPatient(s.slot());
         s.slot().FMethod = "respatlq";
       },
       {"resq", "resq", "resq", "pquery", "pquery", "logoff"}},
      {"ipresultstable.htm",
       [](PageSandbox& s) {
         ListPage(s, pages_test::ResultListReply("10", false));
         pages_test::SetPatient(s.slot());
         s.slot().FMethod = "respatlq";
         // The same result rows as above, each now sending IPVERIFICATION. This page has one
         // paging form fewer.
         s.slot().FIPVerification = true;
       },
       {"resq", "resq", "resq", "pquery", "logoff"}},
      {"Doctable.htm",
       [](PageSandbox& s) {
         ListPage(s, pages_test::ResultListReply("12", true));
         s.slot().FDocName = "Dr Anne WONG";
         s.slot().FDocAddress = "Central Clinic, 1 Park Rd";
         s.message().FDocCode = "D0012";
         s.slot().FMethod = "ResDoclq";
         // "P" shows the last record first, as the doctor result rows test traces.
         s.message().FDirection = "P";
       },
       {"resq", "resq", "resq", "pquery", "pquery", "logoff"}},
      {"resultspage.htm",
       [](PageSandbox& s) {
         pages_test::SetPatient(s.slot());
         pages_test::SetReport(s.slot(), false);
         s.message().FAccess = pages_test::AccessToken("5");
         s.message().FReturnCount = "20";
       },
       {"resbutton", "logoff"}},
      {"ipresultspage.htm",
       [](PageSandbox& s) {
         pages_test::SetPatient(s.slot());
         pages_test::SetReport(s.slot(), true);
         s.message().FAccess = pages_test::AccessToken("5");
         s.message().FReturnCount = "20";
       },
       {"resbutton", "logoff"}},
      {"graphpagenew.htm",
       [](PageSandbox& s) {
         pages_test::SetPatient(s.slot());
         s.message().FReply = {
             "", "17",  "", "1", "2", "K",          "Potassium", "mmol/L",           "3.5",
             "", "5.2", "", "",  "",  "01/01/2005", "4.1",       "11/01/2005 12:00", "4.4"};
       },
       {"logoff"}},
      {"setsecurity.htm",
       [](PageSandbox& s) { s.slot().FAuthorisationCode = "BDE48210"; },
       {"checkauthority"}},
      {"securityset.htm", [](PageSandbox& s) { s.slot().FUName = "demo"; }, {"deleteauthority"}},
      {"securityfail.htm", [](PageSandbox&) {}, {}},
      {"securityunset.htm", [](PageSandbox& s) { s.slot().FUName = "demo"; }, {}},
  };
}

// Each form must use POST in any case and post to a listed action. It may send only fields that
// action reads and must send every field it needs.
void ExpectFormsPostWhatTheirActionsRead(const PageCheck& check, const std::string& page) {
  for (const PageForm& form : check.forms) {
    EXPECT_EQ(Lower(form.method), "post") << page << " " << form.action;
    const auto found = Actions().find(form.ActionName());
    // ASSERT returns from this helper only, so after an unknown action the page's remaining forms
    // go unchecked.
    ASSERT_NE(found, Actions().end()) << page << " posts to " << form.action;
    // Lower-cased names, so "DOCAddress" and "docaddress" count as one field.
    std::set<std::string> posted;
    for (const pages_test::PostedField& field : form.fields) {
      posted.insert(Lower(field.name));
      EXPECT_TRUE(found->second.reads.contains(Lower(field.name)))
          << page << ": " << form.ActionName() << " does not read " << field.name;
    }
    for (const std::string& needed : found->second.needs)
      EXPECT_TRUE(posted.contains(needed))
          << page << ": the form to " << form.ActionName() << " lacks " << needed;
  }
}

class SiteTest : public ::testing::Test {
 protected:
  // Pages are written into the fixture's temporary folder and checked from there.
  fs::path WritePage(const std::string& name, const std::string& text) {
    const fs::path path = folder_.path() / name;
    gateway_test::WriteText(path, text);
    return path;
  }
  gateway_test::TempFolder folder_;
};

TEST_F(SiteTest, EveryTemplateFillsToCleanHtml5WithFormsTheirActionsRead) {
  std::set<std::string> covered;
  for (const Page& page : Pages()) {
    PageSandbox sandbox;
    // Each template gets a fresh sandbox, so no state carries over between pages.
    page.fill(sandbox);
    const fs::path file = WritePage(page.name, sandbox.Produce(page.name));
    // Parses the filled page, collecting errors, forms, cells and tags left unfilled.
    const PageCheck check = CheckPage(file);
    // ran is false when the checker itself could not run; the other results mean nothing then.
    ASSERT_TRUE(check.ran) << check.output;
    EXPECT_TRUE(check.errors.empty()) << page.name << "\n" << check.output;
    EXPECT_EQ(check.leftoverTags, 0) << page.name;
    std::multiset<std::string> actions;
    for (const PageForm& form : check.forms)
      actions.insert(form.ActionName());
    // Multisets compare both names and counts, in any order.
    EXPECT_EQ(actions, page.actions) << page.name;
    ExpectFormsPostWhatTheirActionsRead(check, page.name);
    covered.insert(page.name);
  }
  // A template added to the folder without an entry in Pages() fails here.
  for (const auto& entry : fs::directory_iterator(pages_test::SiteFolder() / "templates"))
    EXPECT_TRUE(covered.contains(entry.path().filename().string()))
        << entry.path() << " is not filled by this test";
}

TEST_F(SiteTest, StaticPagesAreCleanHtml5AndTheLogonPagePostsNameAndPassword) {
  for (const char* name : {"corvanelogon.htm", "logon-REJECT.htm", "iplogon-REJECT.htm",
                           "invalidform.htm", "userlockform.htm", "corvanelogontimeout.htm"}) {
    // Static pages are checked straight from the site folder, with no filling.
    const PageCheck check = CheckPage(pages_test::SiteFolder() / name);
    ASSERT_TRUE(check.ran) << check.output;
    EXPECT_TRUE(check.errors.empty()) << name << "\n" << check.output;
    ASSERT_EQ(check.forms.size(), 1u) << name;
    EXPECT_EQ(check.forms[0].action, "/scripts/Corvane7.so/logon") << name;
    ExpectFormsPostWhatTheirActionsRead(check, name);
  }
}

TEST_F(SiteTest, PagingFormsCarryTheirButtonsAndTheDoctorCode) {
  for (const char* name : {"enquiryandtable.htm", "resultstable.htm", "Doctable.htm"}) {
    // find_if is dereferenced without an end check, so each name here must be in Pages().
    const auto pages = Pages();
    const Page& page =
        *std::find_if(pages.begin(), pages.end(), [&](const Page& p) { return p.name == name; });
    PageSandbox sandbox;
    page.fill(sandbox);
    const PageCheck check = CheckPage(WritePage(name, sandbox.Produce(name)));
    // The paging form is the pquery form carrying QTYPE, which tells it apart from the search
    // form.
    const auto pager = std::find_if(check.forms.begin(), check.forms.end(), [](const PageForm& f) {
      return f.ActionName() == "pquery" && f.Value("QTYPE").has_value();
    });
    ASSERT_NE(pager, check.forms.end()) << name;
    EXPECT_EQ(pager->Value("B3"), "Previous") << name;
    EXPECT_EQ(pager->Value("B4"), "Next") << name;
    if (std::string(name) == "Doctable.htm") {
      // DocID carries the message's FDocCode.
      EXPECT_EQ(pager->Value("DocID"), "D0012");
      EXPECT_EQ(pager->Value("QTYPE"), "RESDOCLR");
    }
  }
}

TEST_F(SiteTest, AwkwardValuesRoundTripThroughHiddenFieldsAndShowAsWritten) {
  PageSandbox sandbox;
  ListPage(sandbox, pages_test::PatientListReply());
  PageCheck check = CheckPage(WritePage("list.htm", sandbox.Produce("enquiryandtable.htm")));
  ASSERT_TRUE(check.errors.empty()) << check.output;
  // URCODE 100240 marks the fixture row with the awkward name.
  const auto row = std::find_if(check.forms.begin(), check.forms.end(),
                                [](const PageForm& f) { return f.Value("URCODE") == "100240"; });
  ASSERT_NE(row, check.forms.end());
  // The parser unescapes attribute values, so an equal value means the escaping is undone exactly.
  EXPECT_EQ(row->Value("PTNAME"), pages_test::kAwkwardName);
  EXPECT_EQ(row->Value("PTSURNAME"), "O'BRIEN");
  EXPECT_EQ(row->Value("PTGIVENNAMES"), "<b>Jim</b> \"JJ\" & Co");
  EXPECT_EQ(row->Value("ACCESS"), sandbox.message().FAccess);
  // A cell's text includes the leading space written before the name.
  const std::pair<std::string, std::string> shown{"LSNAME", " " + pages_test::kAwkwardName};
  EXPECT_NE(std::find(check.cells.begin(), check.cells.end(), shown), check.cells.end());

  PageSandbox results;
  ListPage(results, pages_test::ResultListReply("10", false));
  pages_test::SetPatient(results.slot());
  // Set after SetPatient, so the awkward name replaces the fixture's name.
  results.slot().FPatientName = pages_test::kAwkwardName;
  // An access token holding every character HTML escapes.
  results.message().FAccess = "a\"b<c>'d&e";
  check = CheckPage(WritePage("results.htm", results.Produce("resultstable.htm")));
  ASSERT_TRUE(check.errors.empty()) << check.output;
  int resultForms = 0;
  for (const PageForm& form : check.forms) {
    // Each form on the page, not only the result rows, must send the token back unchanged.
    EXPECT_EQ(form.Value("ACCESS"), "a\"b<c>'d&e") << form.action;
    if (form.ActionName() != "resq")
      continue;
    ++resultForms;
    EXPECT_EQ(form.Value("PTNAME"), pages_test::kAwkwardName);
  }
  EXPECT_EQ(resultForms, 3);
  // The cell text is read after unescaping, so '<' shows as written.
  const std::pair<std::string, std::string> lab{"LSPROCDESC", " Troponin <0.5 screen"};
  EXPECT_NE(std::find(check.cells.begin(), check.cells.end(), lab), check.cells.end());
}

// Screenshots of the static logon page and of filled pages in a real browser, at desktop and
// phone widths, saved as test artifacts for a person to look at.
TEST_F(SiteTest, PagesRenderInARealBrowser) {
  // Skipped rather than failed when the browser is absent.
  if (!fs::exists("/usr/bin/chromium"))
    GTEST_SKIP() << "Chromium is not installed";
  const fs::path out = pages_test::ArtifactFolder();
  fs::create_directories(out);
  // A configuration line naming the site folder, ended with CR LF, handed to each sandbox.
  const std::string root = "corvaneroot=" + pages_test::SiteFolder().string() + "\r\n";
  struct Shot {
    std::string page;      // template, or "" for the static logon page
    std::string artifact;  // file name without extension
  };
  const auto pages = Pages();
  // Returns the fill of the named page; every name below is in Pages().
  const auto fillOf = [&](const std::string& name) {
    return std::find_if(pages.begin(), pages.end(), [&](const Page& p) { return p.name == name; })
        ->fill;
  };
  // The static logon page is shot from the site folder; filled pages are written into the artifact
  // folder first.
  std::vector<std::pair<fs::path, std::string>> targets = {
      {pages_test::SiteFolder() / "corvanelogon.htm", "logon"}};
  for (const auto& [name, artifact] :
       std::vector<std::pair<std::string, std::string>>{{"resultstable.htm", "results-list"},
                                                        {"resultspage.htm", "result-report"},
                                                        {"ipresultspage.htm", "result-pending"},
                                                        {"enquiryandtable.htm", "patient-list"},
                                                        {"enquiry.htm", "enquiry"},
                                                        {"Doctable.htm", "doctor-results"}}) {
    PageSandbox sandbox(root);
    fillOf(name)(sandbox);
    const fs::path page = out / (artifact + ".htm");
    gateway_test::WriteText(page, sandbox.Produce(name));
    targets.emplace_back(page, artifact);
  }
  // Each screenshot is a browser of its own; four run at a time.
  struct Job {
    fs::path page;
    fs::path image;
    int width;
    int height;
    std::future<int> status;
  };
  std::vector<Job> jobs;
  // Each target is shot at a desktop size and a phone size: seven targets give fourteen jobs.
  for (const auto& [page, artifact] : targets)
    for (const auto& [suffix, width, height] :
         std::vector<std::tuple<std::string, int, int>>{{"", 1280, 900}, {"-phone", 390, 844}})
      jobs.push_back({page, out / (artifact + suffix + ".png"), width, height, {}});
  // Removing the old image first means a stale file cannot pass the existence check. Each browser
  // gets its own profile folder.
  const auto shoot = [](const Job& job) {
    fs::remove(job.image);
    gateway_test::TempFolder profile;
    return std::system(
        pages_test::ScreenshotCommand(job.page, job.image, job.width, job.height, profile.path())
            .c_str());
  };
  // Batches of four. Each batch is waited on fully before the next starts, so fourteen jobs run as
  // 4, 4, 4 and 2.
  for (std::size_t first = 0; first < jobs.size(); first += 4) {
    for (std::size_t i = first; i < std::min(first + 4, jobs.size()); ++i)
      jobs[i].status = std::async(std::launch::async, shoot, std::cref(jobs[i]));
    for (std::size_t i = first; i < std::min(first + 4, jobs.size()); ++i)
      EXPECT_EQ(jobs[i].status.get(), 0) << jobs[i].image;
  }
  for (const Job& job : jobs) {
    ASSERT_TRUE(fs::exists(job.image)) << job.image;
    EXPECT_GT(fs::file_size(job.image), 10000u) << job.image;  // a drawn page, not a blank one
  }
}

}  // namespace
