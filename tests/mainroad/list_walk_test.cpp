// Every list of the demo walked as a browser walks it, through isapi-host serving the site's own
// templates and the real results server: the page's rows and the hidden fields of its pager
// (or of its result form) are read, and the Next and Previous buttons are posted with them.
// Each list is walked to its bottom end, pressed once more there, walked back to its top end,
// pressed once more there, and walked down again; every full sweep must show every record
// exactly once, in order, never an empty table, never an error page and never a jump to the
// other end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "gateway/pages/result_list_pages.h"
#include "tests/mainroad/harness.h"
#include "tests/mainroad/name_fixture.h"

namespace mainroad {
namespace {

enum class End { None, Top, Bottom };

struct Page {
  std::string body;
  std::vector<std::string> records;  // the records of the rows, in page order
  End end = End::None;
};

// Which end of the list, if any, the words of a page or row name.
End EndNamed(const std::string& text) {
  if (text.find("TOP OF LIST") != std::string::npos)
    return End::Top;
  if (text.find("END OF LIST") != std::string::npos ||
      text.find("BOTTOM OF LIST") != std::string::npos)
    return End::Bottom;
  return End::None;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items)
    text += (text.empty() ? "" : " ") + item;
  return text;
}

// One kind of list: how to open it and how to read a record from one of its rows.
struct ListKind {
  const char* name;
  Form search;              // posted to "/PQuery" (with the stamp, token and row count)
  const char* recordKey;    // the hidden field of a row that names its record
  std::size_t expected;     // records of the whole list; 0 when the demo decides
  bool startsAtBottom;      // a doctor's result list opens on its newest page, at the bottom
  std::size_t opening = 0;  // the records of the first page when fewer than a page match
};

// The demo's 300 patients and 40 doctors with the fixture's: names beginning with letters above
// the ASCII range stand at the bottom of the name lists.
constexpr std::size_t kPatients = 300 + kFixturePatients;
constexpr std::size_t kDoctors = 40 + kFixtureDoctors;

const ListKind kLists[] = {
    {"patient results", {{"SearchID", "1000027"}, {"B1", "Patients"}}, "RESULTID", 35, false},
    {"doctor results", {{"SearchID", "D007"}, {"B1", "Doctors"}}, "RESULTID", 0, true},
    {"patients", {{"SearchID", "M"}, {"B1", "Patients"}}, "URCODE", kPatients, false},
    {"patients by birth date",
     {{"SearchID", kFixtureBirthDate}, {"INDEX", "D"}, {"B1", "Patients"}},
     "URCODE",
     kPatients,
     false,
     kBornOnFixtureDate},
    {"doctors", {{"SearchID", ""}, {"B1", "Doctors"}}, "DOCNAME", kDoctors, false},
};

bool IsResultList(const ListKind& kind) {
  return std::string(kind.recordKey) == "RESULTID";
}

// Every list with every rows-per-page count its search form or pager offers.
std::vector<std::tuple<ListKind, int>> WalkCases() {
  std::vector<std::tuple<ListKind, int>> cases;
  for (const ListKind& kind : kLists) {
    if (IsResultList(kind)) {
      for (const int count : gateway::kResultListRowChoices)
        cases.emplace_back(kind, count);
    } else {
      for (const int count : gateway::kNameListRowChoices)
        cases.emplace_back(kind, count);
    }
  }
  return cases;
}

void PrintTo(const ListKind& kind, std::ostream* out) {
  *out << kind.name;
}

class ListWalkTest : public WithNameFixture<::testing::TestWithParam<std::tuple<ListKind, int>>> {
 protected:
  void SetUp() override { access_ = gateway_->access(); }

  const ListKind& kind() const { return std::get<0>(GetParam()); }
  int rowsPerPage() const { return std::get<1>(GetParam()); }

  // A page as the checks need it; fails the test on an error page or an empty table.
  Page Read(const Answer& answer, const std::string& step) {
    Page page;
    page.body = answer.body;
    EXPECT_EQ(answer.status, 200) << step;
    EXPECT_EQ(answer.body.find("Request not answered"), std::string::npos) << step;
    EXPECT_EQ(answer.body.find("Results server unavailable"), std::string::npos) << step;
    const std::string table = Between(answer.body, "<tbody>", "</tbody>");
    page.end = EndNamed(table);
    std::vector<std::string> keys = FieldValues(table, kind().recordKey);
    if (page.end == End::None) {
      EXPECT_FALSE(keys.empty()) << step << ": a page without rows\n" << table;
      page.records = keys;
    } else {
      EXPECT_TRUE(keys.empty() || keys == std::vector<std::string>{""})
          << step << ": an end row carries " << Joined(keys);
    }
    // No paging field carries a label or the reply's identifier.
    for (const auto& [name, value] : Inputs(Between(answer.body, "class=\"pager\"", "</form>")))
      EXPECT_EQ(EndNamed(value), End::None) << step << ": " << name << "=" << value;
    return page;
  }

  Page Open() {
    Form form = kind().search;
    form.insert(form.begin(), {{"SESSIONID", FreshStamp()}, {"ACCESS", access_}});
    form.emplace_back("returncount", std::to_string(rowsPerPage()));
    return Read(gateway_->post("PQuery", form), "open");
  }

  // Presses Next or Previous of the page's pager form, as a browser posts it.
  Page Press(const Page& from, bool next) {
    Form form = Inputs(Between(from.body, "class=\"pager\"", "</form>"));
    form.emplace_back(next ? "B4" : "B3", next ? "Next" : "Previous");
    return Read(gateway_->post("PQuery", form), next ? "next" : "previous");
  }

  // Walks from `page` with one button until an end row; answers the end page and appends the
  // records of the pages passed, in the order shown top to bottom.
  Page Sweep(Page page, bool next, std::vector<std::string>& shown) {
    std::vector<std::vector<std::string>> pages;
    for (int steps = 0; steps < 200; ++steps) {
      pages.push_back(page.records);
      page = Press(page, next);
      if (page.end != End::None) {
        EXPECT_EQ(page.end, next ? End::Bottom : End::Top)
            << "the end row names the wrong end after " << steps + 1 << " pages";
        break;
      }
      EXPECT_LE(page.records.size(), static_cast<std::size_t>(rowsPerPage()));
    }
    if (!next)
      std::reverse(pages.begin(), pages.end());
    for (const auto& records : pages)
      shown.insert(shown.end(), records.begin(), records.end());
    return page;
  }

  static void ExpectEachOnce(const std::vector<std::string>& shown, std::size_t expected,
                             const std::string& what) {
    const std::set<std::string> distinct(shown.begin(), shown.end());
    EXPECT_EQ(distinct.size(), shown.size()) << what << " repeats a record: " << Joined(shown);
    if (expected != 0) {
      EXPECT_EQ(shown.size(), expected) << what << ": " << Joined(shown);
    }
  }

  std::string access_;
};

TEST_P(ListWalkTest, EveryRecordOnceEachWayAndTheEndsHold) {
  const Page first = Open();
  ASSERT_FALSE(first.records.empty());
  ASSERT_EQ(first.end, End::None);
  // A search by date of birth opens with the patients born that day, then pages on through
  // the whole order; a name search with the names that begin as typed.
  if (kind().opening != 0) {
    EXPECT_EQ(first.records.size(),
              std::min(kind().opening, static_cast<std::size_t>(rowsPerPage())));
  } else if (IsResultList(kind())) {
    // Full pages hold the count chosen: no offered count is cut by the page-length limit.
    EXPECT_TRUE(first.records.size() == static_cast<std::size_t>(rowsPerPage()) ||
                kind().startsAtBottom || kind().expected < static_cast<std::size_t>(rowsPerPage()));
  } else {
    EXPECT_LE(first.records.size(), static_cast<std::size_t>(rowsPerPage()));
  }

  std::vector<std::string> opening;
  const Page bottom = Sweep(first, true, opening);
  ASSERT_EQ(bottom.end, End::Bottom);
  // Once more at the bottom: the end row again, not the other end.
  const Page stillBottom = Press(bottom, true);
  EXPECT_EQ(stillBottom.end, End::Bottom);

  std::vector<std::string> upwards;
  const Page top = Sweep(Press(stillBottom, false), false, upwards);
  ASSERT_EQ(top.end, End::Top);
  const Page stillTop = Press(top, false);
  EXPECT_EQ(stillTop.end, End::Top);

  std::vector<std::string> downwards;
  const Page bottomAgain = Sweep(Press(stillTop, true), true, downwards);
  EXPECT_EQ(bottomAgain.end, End::Bottom);

  ExpectEachOnce(upwards, kind().expected, "walking up");
  ExpectEachOnce(downwards, kind().expected, "walking down");
  EXPECT_EQ(upwards, downwards) << "the two ways show different records";
  ExpectEachOnce(opening, 0, "the opening walk");
  // The opening walk ran from where the search opened the list down to its bottom.
  ASSERT_LE(opening.size(), downwards.size());
  EXPECT_TRUE(std::equal(opening.rbegin(), opening.rend(), downwards.rbegin()))
      << "the opening walk missed records";
}

INSTANTIATE_TEST_SUITE_P(DemoLists, ListWalkTest, ::testing::ValuesIn(WalkCases()),
                         [](const ::testing::TestParamInfo<std::tuple<ListKind, int>>& info) {
                           std::string name = std::string(std::get<0>(info.param).name) + "_by_" +
                                              std::to_string(std::get<1>(info.param));
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// Patients who share a name, gender and date of birth (the fixture's twins), paged by date of
// birth across a page boundary that falls among them, both ways, at every rows-per-page count:
// each twin is shown once and in order going down, and Previous from a page that starts among
// them shows again the page before it.
class TwinWalkTest : public ListWalkTest {};

bool IsTwin(const std::string& code) {
  const int number = std::atoi(code.c_str());
  return code == std::to_string(2000001) ||
         (number >= kFirstAddedTwin && number < kFirstAddedTwin + kBirthDateTwins - 1);
}

TEST_P(TwinWalkTest, TwinsAcrossAPageBoundaryBothWays) {
  std::vector<Page> pages{Open()};
  for (Page next = Press(pages.back(), true); next.end == End::None && pages.size() < 100;
       next = Press(pages.back(), true))
    pages.push_back(next);

  std::vector<std::string> expected{std::to_string(2000001)};
  for (int twin = 0; twin < kBirthDateTwins - 1; ++twin)
    expected.push_back(std::to_string(kFirstAddedTwin + twin));
  std::vector<std::string> twins;
  std::size_t startsAmongTwins = 0;  // a page whose first row follows a twin and is one
  for (std::size_t i = 0; i < pages.size(); ++i) {
    for (const std::string& record : pages[i].records) {
      if (IsTwin(record))
        twins.push_back(record);
    }
    if (i > 0 && !pages[i].records.empty() && IsTwin(pages[i].records.front()) &&
        !pages[i - 1].records.empty() && IsTwin(pages[i - 1].records.back()))
      startsAmongTwins = i;
  }
  EXPECT_EQ(twins, expected) << "going down";
  ASSERT_NE(startsAmongTwins, 0u) << "no page boundary among the twins";

  const Page before = Press(pages[startsAmongTwins], false);
  EXPECT_EQ(before.records, pages[startsAmongTwins - 1].records) << "going up";
}

INSTANTIATE_TEST_SUITE_P(BirthDateTwins, TwinWalkTest,
                         ::testing::Combine(::testing::Values(kLists[3]),  // by birth date
                                            ::testing::ValuesIn(gateway::kNameListRowChoices)),
                         [](const ::testing::TestParamInfo<std::tuple<ListKind, int>>& info) {
                           return "by_" + std::to_string(std::get<1>(info.param));
                         });

// Result stepping: a result opened from the first row of its list, then the result page's Next
// and Previous buttons ("/ResButton"). At an end the page says so; turning round there shows the
// result next to that end again, so every way through the list shows every result.
struct SteppedList {
  const char* name;
  Form search;
  std::size_t expected;  // 0 when the demo decides
};

const SteppedList kSteppedLists[] = {
    {"patient results", {{"SearchID", "1000027"}, {"B1", "Patients"}}, 35},
    {"short patient results", {{"SearchID", "1000067"}, {"B1", "Patients"}}, 0},
    {"doctor results", {{"SearchID", "D007"}, {"B1", "Doctors"}}, 0},
};

void PrintTo(const SteppedList& list, std::ostream* out) {
  *out << list.name;
}

class StepWalkTest : public ::testing::TestWithParam<SteppedList> {
 protected:
  static void SetUpTestSuite() {
    server_ = new ResultsServer();
    gateway_ = new Gateway(server_->port());
  }
  static void TearDownTestSuite() {
    delete gateway_;
    delete server_;
  }

  struct Shown {
    std::string body;
    std::string record;  // the result shown; at an end, the position kept beyond it
    End end = End::None;
  };

  static Shown Read(const Answer& answer, const std::string& step) {
    EXPECT_EQ(answer.status, 200) << step;
    EXPECT_NE(answer.body.find("<title>Result report"), std::string::npos)
        << step << "\n"
        << answer.body.substr(0, 400);
    Shown shown{answer.body, FieldValue(answer.body, "RECORD"),
                EndNamed(Between(answer.body, "class=\"report\"", "</div>"))};
    if (shown.end == End::None) {
      EXPECT_FALSE(shown.record.empty()) << step;
    }
    return shown;
  }

  Shown Step(const Shown& from, bool next) {
    Form form = Inputs(Between(from.body, "action=\"ResButton\"", "</form>"));
    form.emplace_back("B1", next ? "Next" : "Previous");
    return Read(gateway_->post("ResButton", form), next ? "next" : "previous");
  }

  // Steps from `shown` until the page says it is at an end; appends the results passed.
  Shown Sweep(Shown shown, bool next, std::vector<std::string>& records) {
    for (int steps = 0; steps < 400; ++steps) {
      shown = Step(shown, next);
      if (shown.end != End::None) {
        EXPECT_EQ(shown.end, next ? End::Bottom : End::Top) << "after " << steps + 1 << " steps";
        return shown;
      }
      records.push_back(shown.record);
    }
    ADD_FAILURE() << "no end after 400 steps";
    return shown;
  }

  static ResultsServer* server_;
  static Gateway* gateway_;
};

ResultsServer* StepWalkTest::server_ = nullptr;
Gateway* StepWalkTest::gateway_ = nullptr;

TEST_P(StepWalkTest, EveryResultOnceEachWayAndTurningRoundAtAnEndShowsTheResultNextToIt) {
  const std::string access = gateway_->access();
  Form search = GetParam().search;
  search.insert(search.begin(), {{"SESSIONID", FreshStamp()}, {"ACCESS", access}});
  const Answer list = gateway_->post("PQuery", search);
  const std::string firstRow = Between(Between(list.body, "<tbody>", "</tbody>"), "<tr", "</tr>");
  ASSERT_FALSE(firstRow.empty()) << list.body.substr(0, 400);
  const Shown opened = Read(gateway_->post("resq", Inputs(firstRow)), "open");
  ASSERT_EQ(opened.end, End::None);

  // Up from the opened result to the top, once more there, then all the way down: turning round
  // at the top starts with the first result of the list.
  std::vector<std::string> above{opened.record};
  const Shown top = Sweep(opened, false, above);
  ASSERT_EQ(top.end, End::Top);
  const Shown stillTop = Step(top, false);
  EXPECT_EQ(stillTop.end, End::Top);
  std::vector<std::string> downwards;
  const Shown bottom = Sweep(stillTop, true, downwards);
  ASSERT_EQ(bottom.end, End::Bottom);
  ASSERT_FALSE(downwards.empty());
  EXPECT_EQ(downwards.front(), above.back()) << "turning round at the top";

  // Once more at the bottom, then all the way up: turning round at the bottom starts with the
  // last result of the list.
  const Shown stillBottom = Step(bottom, true);
  EXPECT_EQ(stillBottom.end, End::Bottom);
  std::vector<std::string> upwards;
  const Shown topAgain = Sweep(stillBottom, false, upwards);
  EXPECT_EQ(topAgain.end, End::Top);
  ASSERT_FALSE(upwards.empty());
  EXPECT_EQ(upwards.front(), downwards.back()) << "turning round at the bottom";

  std::reverse(upwards.begin(), upwards.end());
  EXPECT_EQ(upwards, downwards) << "the two ways show different results";
  std::reverse(above.begin(), above.end());
  ASSERT_LE(above.size(), downwards.size());
  EXPECT_TRUE(std::equal(above.begin(), above.end(), downwards.begin()))
      << "stepping up from the opened result missed results";
  const std::set<std::string> distinct(downwards.begin(), downwards.end());
  EXPECT_EQ(distinct.size(), downwards.size()) << Joined(downwards);
  if (GetParam().expected != 0) {
    EXPECT_EQ(downwards.size(), GetParam().expected) << Joined(downwards);
  }
}

INSTANTIATE_TEST_SUITE_P(DemoLists, StepWalkTest, ::testing::ValuesIn(kSteppedLists),
                         [](const ::testing::TestParamInfo<SteppedList>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

}  // namespace
}  // namespace mainroad
