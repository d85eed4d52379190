// The patient search by date of birth: the search page offers it, and what each kind of typed
// date answers through isapi-host and the real results server with the list fixture.
#include <gtest/gtest.h>

#include "tests/mainroad/harness.h"
#include "tests/mainroad/name_fixture.h"

namespace mainroad {
namespace {

class SearchByBirthTest : public WithNameFixture<::testing::Test> {};

// The radio input of the page's search form choosing `value` for INDEX; empty when none.
std::string IndexChoice(const std::string& page, const std::string& value) {
  const std::regex radio("<input type=\"radio\" name=\"INDEX\" value=\"" + value + "\"[^>]*>");
  std::smatch match;
  return std::regex_search(page, match, radio) ? match[0].str() : std::string();
}

TEST_F(SearchByBirthTest, TheSearchPageOffersNameOrDateOfBirthWithTheDateFormat) {
  const Answer page = gateway_->logon();
  ASSERT_EQ(page.status, 200);
  const std::string byName = IndexChoice(page.body, "N");
  const std::string byBirth = IndexChoice(page.body, "D");
  ASSERT_FALSE(byName.empty()) << page.body;
  ASSERT_FALSE(byBirth.empty()) << page.body;
  EXPECT_NE(byName.find("checked"), std::string::npos);
  EXPECT_EQ(byBirth.find("checked"), std::string::npos);
  EXPECT_NE(page.body.find("dd/mm/yyyy"), std::string::npos);
}

TEST_F(SearchByBirthTest, EachTypedDateAnswersWhatItMatches) {
  struct Case {
    const char* name;
    std::string typed;
    const char* title;          // the page answered
    std::size_t rows;           // patient rows of a list page
    const char* notice;         // the search page's notice, when it answers that
    const char* index = "D";    // the index chosen in the search form
    const char* checked = "D";  // the index the answer's search form has chosen
  };
  const Case cases[] = {
      {"several born that day", kFixtureBirthDate, "<title>Patients found", 10, nullptr},
      {"the date and the beginning of a name", std::string(kFixtureBirthDate) + " \xC5",
       "<title>Patient results", 0, nullptr},
      {"one born that day", "05/05/1985", "<title>Patient results", 0, nullptr},
      {"the demo's patients born on 12 January 1992", "12/01/1992", "<title>Patients found", 2,
       nullptr},
      {"nobody born that day", "01/01/1900", "<title>Find results", 0,
       "No patient has the date of birth 01/01/1900 (type it as dd/mm/yyyy)"},
      {"not a date", "1992-01-12", "<title>Find results", 0,
       "No patient has the date of birth 1992-01-12 (type it as dd/mm/yyyy)"},
      // The search box takes a date of birth with either choice: the list runs by date of
      // birth, and its search form says so.
      {"a date with the name index chosen", "12/01/1992", "<title>Patients found", 2, nullptr, "N"},
      {"a date and a name with the name index chosen", std::string(kFixtureBirthDate) + " \xC5",
       "<title>Patient results", 0, nullptr, "N", "N"},
      {"nobody born that day, the name index chosen", "01/01/1900", "<title>Find results", 0,
       "No patient has the date of birth 01/01/1900 (type it as dd/mm/yyyy)", "N", "N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer page = gateway_->post("PQuery", {{"SESSIONID", FreshStamp()},
                                                  {"ACCESS", gateway_->access()},
                                                  {"SearchID", c.typed},
                                                  {"INDEX", c.index},
                                                  {"returncount", "10"},
                                                  {"B1", "Patients"}});
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find(c.title), std::string::npos) << page.body.substr(0, 600);
    if (c.rows != 0) {
      EXPECT_EQ(FieldValues(page.body, "PTNAME").size(), c.rows);
      // The list pages on in the date-of-birth order.
      EXPECT_NE(page.body.find("type = \"hidden\" name = \"INDEX\" value = \"D\""),
                std::string::npos);
    }
    if (c.notice != nullptr) {
      EXPECT_NE(page.body.find(c.notice), std::string::npos) << page.body;
      EXPECT_EQ(FieldValue(page.body, "SearchID"), c.typed);
    }
    EXPECT_NE(IndexChoice(page.body, c.checked).find("checked"), std::string::npos);
  }
}

}  // namespace
}  // namespace mainroad
