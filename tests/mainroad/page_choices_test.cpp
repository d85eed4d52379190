// What a page's controls say against what the page shows, through isapi-host with the site's
// templates and the real results server: the search form's choice of patient index carried from
// page to page, the rows-per-page choice of a result list, the search text kept on list pages,
// the password page's cursor and the session bar of a page refused after Log off.
#include <gtest/gtest.h>

#include "tests/mainroad/harness.h"
#include "tests/mainroad/name_fixture.h"

namespace mainroad {
namespace {

class PageChoicesTest : public WithNameFixture<::testing::Test> {
 protected:
  void SetUp() override { access_ = gateway_->access(); }

  Answer post(const std::string& action, Form form) {
    form.insert(form.begin(), {{"SESSIONID", FreshStamp()}, {"ACCESS", access_}});
    return gateway_->post(action, form);
  }

  // Posts the form of `page` that begins at `marker`, as a browser posts it, with `extra`.
  static Answer Submit(const Answer& page, const std::string& marker, const std::string& action,
                       const Form& extra = {}) {
    Form form = Inputs(Between(page.body, marker, "</form>"));
    form.insert(form.end(), extra.begin(), extra.end());
    return gateway_->post(action, form);
  }

  std::string access_;
};

// The value of the search form's INDEX radio that is checked; empty when none is.
std::string CheckedIndex(const std::string& page) {
  static const std::regex radio(R"re(<input type="radio" name="INDEX" value="([A-Z])" checked>)re");
  std::smatch match;
  return std::regex_search(page, match, radio) ? match[1].str() : std::string();
}

// The first row of a page's table.
std::string FirstRow(const Answer& page) {
  return Between(Between(page.body, "<tbody>", "</tbody>"), "<tr", "</tr>");
}

TEST_F(PageChoicesTest, TheDateOfBirthChoiceStaysOnEveryPageWithTheSearchForm) {
  const auto expectByBirth = [](const Answer& page, const std::string& step) {
    EXPECT_EQ(page.status, 200) << step;
    EXPECT_NE(page.body.find("role=\"search\""), std::string::npos) << step << "\n" << page.body;
    EXPECT_EQ(CheckedIndex(page.body), "D") << step;
  };
  const Answer patients =
      post("PQuery",
           {{"SearchID", "12/01/1992"}, {"INDEX", "D"}, {"B1", "Patients"}, {"returncount", "10"}});
  expectByBirth(patients, "patients born on a day");
  const Answer results = gateway_->post("respatlq", Inputs(FirstRow(patients)));
  expectByBirth(results, "a patient chosen from that list");
  expectByBirth(Submit(results, "class=\"pager\"", "PQuery", {{"B4", "Next"}}),
                "the next page of the patient's results");

  const Answer doctors =
      post("PQuery", {{"SearchID", ""}, {"INDEX", "D"}, {"B1", "Doctors"}, {"returncount", "10"}});
  expectByBirth(doctors, "doctors searched with the date of birth chosen");
  expectByBirth(Submit(doctors, "class=\"pager\"", "PQuery", {{"B4", "Next"}}),
                "the next page of doctors");
  const Answer doctorResults = gateway_->post("Resdoclq", Inputs(FirstRow(doctors)));
  expectByBirth(doctorResults, "a doctor chosen from the list");
  expectByBirth(Submit(doctorResults, "class=\"pager\"", "PQuery", {{"B3", "Previous"}}),
                "the previous page of the doctor's results");

  const Answer nobody =
      post("PQuery", {{"SearchID", "01/01/1900"}, {"INDEX", "D"}, {"B1", "Patients"}});
  expectByBirth(nobody, "nobody born that day");
  const Answer password = Submit(nobody, "action=\"ShowPassword\"", "ShowPassword");
  expectByBirth(password, "the password page");
  expectByBirth(Submit(password, "action=\"changePasswd\"", "changePasswd",
                       {{"PASSWORD", "x"}, {"NEWPASSWORD", "a"}, {"NEWPASSWORDCHECK", "b"}}),
                "a password change refused");
}

TEST_F(PageChoicesTest, AResultListShowsTheRowsItsRowsPerPageChoiceSays) {
  struct Way {
    const char* name;
    const char* action;
    Form form;
  };
  const Way ways[] = {
      {"patient searched by code", "PQuery", {{"SearchID", "1000027"}, {"B1", "Patients"}}},
      {"patient chosen from a list", "respatlq", {{"URCODE", "1000027"}, {"PTNAME", "A patient"}}},
      {"doctor searched by code", "PQuery", {{"SearchID", "D007"}, {"B1", "Doctors"}}},
      {"doctor chosen from a list", "Resdoclq", {{"DOCCODE", "D007"}, {"DOCNAME", "A doctor"}}},
  };
  static const std::regex selected(R"re(<option selected>([0-9]+)</option>)re");
  for (const Way& way : ways) {
    // The name-list choices of the search form, one of which the list pages offer too.
    for (const char* count : {"5", "10", "20", "50"}) {
      SCOPED_TRACE(std::string(way.name) + " asking " + count + " rows");
      Form form = way.form;
      form.emplace_back("returncount", count);
      const Answer page = post(way.action, form);
      ASSERT_EQ(page.status, 200);
      const std::string control = Between(page.body, "id=\"pagerrows\"", "</select>");
      std::smatch match;
      ASSERT_TRUE(std::regex_search(control, match, selected)) << page.body.substr(0, 600);
      const std::size_t rows =
          FieldValues(Between(page.body, "<tbody>", "</tbody>"), "RESULTID").size();
      EXPECT_EQ(rows, std::stoul(match[1].str()));
    }
  }
}

TEST_F(PageChoicesTest, ListPagesKeepTheSearchedTextInTheSearchBox) {
  const Answer patients =
      post("PQuery", {{"SearchID", "M"}, {"B1", "Patients"}, {"returncount", "10"}});
  EXPECT_EQ(FieldValue(Between(patients.body, "role=\"search\"", "</form>"), "SearchID"), "M");
  const Answer next = Submit(patients, "class=\"pager\"", "PQuery", {{"B4", "Next"}});
  EXPECT_NE(next.body.find("<title>Patients found"), std::string::npos);
  EXPECT_EQ(FieldValue(Between(next.body, "role=\"search\"", "</form>"), "SearchID"), "M");
  const Answer doctors = post("PQuery", {{"SearchID", "S"}, {"B1", "Doctors"}});
  EXPECT_EQ(FieldValue(Between(doctors.body, "role=\"search\"", "</form>"), "SearchID"), "S");
}

TEST_F(PageChoicesTest, ThePasswordPagePutsTheCursorInTheCurrentPassword) {
  const Answer enquiry = gateway_->logon();
  const Answer password = Submit(enquiry, "action=\"ShowPassword\"", "ShowPassword");
  ASSERT_EQ(password.status, 200);
  EXPECT_TRUE(
      std::regex_search(password.body, std::regex("<input[^>]*id=\"PASSWORD\"[^>]*autofocus")))
      << password.body;
  EXPECT_EQ(Occurrences(password.body, "autofocus"), 1);
}

TEST_F(PageChoicesTest, APageRefusedAfterLogOffShowsNoSessionBar) {
  // A refusal of another kind keeps the session bar.
  const Answer other = post(
      "PQuery",
      {{"B4", "Next"}, {"QTYPE", "RESPATLR"}, {"URCODE", "1000027"}, {"BOTDATE", "not a date"}});
  EXPECT_NE(other.body.find("<div class=\"session\">"), std::string::npos) << other.body;
  const std::string result =
      FieldValue(post("PQuery", {{"SearchID", "1000027"}, {"B1", "Patients"}}).body, "RESULTID");
  // The administrator logs off, so that the clinician's access data of the same second, which
  // the suite's other tests use, stays honoured.
  const std::string access = FieldValue(gateway_->logon(kAdmin, kAdminPassword).body, "ACCESS");
  ASSERT_EQ(gateway_->post("logoff", {{"SESSIONID", FreshStamp()}, {"ACCESS", access}}).status,
            200);
  // Every way a form of the session reaches the results server again.
  const std::pair<const char*, Form> requests[] = {
      {"PQuery", {{"SearchID", "1000027"}, {"B1", "Patients"}}},
      {"respatlq", {{"URCODE", "1000027"}, {"PTNAME", "A patient"}}},
      {"Resdoclq", {{"DOCCODE", "D007"}, {"DOCNAME", "A doctor"}}},
      {"resq", {{"RESULTID", result}, {"PROCEDUREID", result}}},
  };
  for (const auto& [action, fields] : requests) {
    SCOPED_TRACE(action);
    Form form = fields;
    form.insert(form.begin(), {{"SESSIONID", FreshStamp()}, {"ACCESS", access}});
    const Answer refused = gateway_->post(action, form);
    ASSERT_EQ(refused.status, 200);
    EXPECT_EQ(refused.body.find("RESULTID"), std::string::npos);
    EXPECT_NE(refused.body.find("<div class=\"session\" hidden>"), std::string::npos)
        << refused.body;
  }
}

}  // namespace
}  // namespace mainroad
