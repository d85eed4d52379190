// A patient or doctor without results, reached every way a clinician reaches a result list: the
// list says in words that there are none, never an empty table and never an end-of-list row.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/mainroad/harness.h"
#include "tests/mainroad/name_fixture.h"

namespace mainroad {
namespace {

// One way to reach an empty list: the gateway action, the form fields for that route, and the
// sentence the list must show.
struct EmptyListCase {
  const char* name;
  const char* action;
  Form form;
  const char* words;
};

// Makes gtest print only the case name when it reports a parameter.
void PrintTo(const EmptyListCase& c, std::ostream* out) {
  *out << c.name;
}

const EmptyListCase kCases[] = {
    {"patient searched by code",
     "PQuery",
     {{"SearchID", kPatientWithoutResults}, {"B1", "Patients"}},
     "No results for this patient"},
    {"patient chosen from a list",
     "respatlq",
     {{"URCODE", kPatientWithoutResults}, {"PTNAME", "NORESULTS, Nora"}},
     "No results for this patient"},
    {"doctor searched by code",
     "PQuery",
     {{"SearchID", kDoctorWithoutResults}, {"B1", "Doctors"}},
     "No results for this doctor"},
    {"doctor chosen from a list",
     "Resdoclq",
     {{"DOCCODE", kDoctorWithoutResults}, {"DOCNAME", "IDLE, Ivy"}},
     "No results for this doctor"},
};

class EmptyListTest : public WithNameFixture<::testing::TestWithParam<EmptyListCase>> {};

TEST_P(EmptyListTest, AListWithoutResultsSaysSo) {
  Form form = GetParam().form;
  // The session stamp and access token go in front of the case's own fields, and each run gets a
  // fresh stamp.
  form.insert(form.begin(), {{"SESSIONID", FreshStamp()}, {"ACCESS", gateway_->access()}});
  const Answer page = gateway_->post(GetParam().action, form);
  ASSERT_EQ(page.status, 200);
  const std::size_t body = page.body.find("<tbody>");
  ASSERT_NE(body, std::string::npos) << page.body.substr(0, 600);
  // If "</tbody>" is missing, the table runs to the end of the page.
  const std::string table = page.body.substr(body, page.body.find("</tbody>", body) - body);
  EXPECT_NE(table.find(GetParam().words), std::string::npos) << table;
  // "OF LIST" marks the end-of-list row, which must not appear under a "none" sentence.
  EXPECT_EQ(table.find("OF LIST"), std::string::npos) << table;
  // No row carries a RESULTID field, so the table lists no results.
  EXPECT_TRUE(FieldValues(table, "RESULTID").empty()) << table;
  // No page before or after it: the pager is hidden.
  EXPECT_NE(page.body.find("<form class=\"pager\" action=\"PQuery\" method=\"POST\" "
                           "aria-label=\"Pages of this list\" hidden>"),
            std::string::npos)
      << page.body;
}

// Test names must be identifiers, so spaces become underscores; "doctor chosen from a list"
// becomes doctor_chosen_from_a_list.
INSTANTIATE_TEST_SUITE_P(Fixture, EmptyListTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EmptyListCase>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

}  // namespace
}  // namespace mainroad
