// "/PQuery" through isapi-host and the real results server, with every request frame recorded
// on its way: the button table, the single-patient result list with its end-of-list row and
// reversal, the page-length limit, and doctor lists.
#include <gtest/gtest.h>

#include "tests/mainroad/harness.h"
#include "tests/mainroad/test_templates.h"

namespace mainroad {
namespace {

// Data fields of a recorded frame (identifier, type name and count text left off).
std::vector<std::string> Data(const std::vector<std::string>& frame) {
  return frame.size() > 3 ? std::vector<std::string>(frame.begin() + 3, frame.end())
                          : std::vector<std::string>{};
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTestTemplates(templates());
    tap_ = std::make_unique<Tap>(server_.port());
    gateway_ = std::make_unique<Gateway>(tap_->port(), "", templates());
    access_ = gateway_->access();
    tap_->clear();
  }
  fs::path templates() const { return folder_.path() / "templates"; }

  Answer query(Form form) {
    form.insert(form.begin(), {{"SESSIONID", FreshStamp()}, {"ACCESS", access_}});
    return gateway_->post("PQuery", form);
  }

  // The RESULTID of every result row of a page, in page order.
  static std::vector<std::string> ResultIds(const std::string& page) {
    return FieldValues(page, "RESULTID");
  }

  TempFolder folder_;
  ResultsServer server_;
  std::unique_ptr<Tap> tap_;
  std::unique_ptr<Gateway> gateway_;
  std::string access_;
};

TEST_F(SearchTest, ButtonTableChoosesTheRequestKeyAndDirection) {
  struct Case {
    std::string name;
    Form form;
    std::string type;       // the first request's type name
    std::string key;        // its key field
    std::string direction;  // its direction field
    std::string page;       // the page answered
  };
  const std::vector<Case> cases = {
      {"B5 searches SearchID",
       {{"B5", "x"}, {"SearchID", "PHILLIPS"}, {"B1", "Doctors"}},
       "PATQ",
       "PHILLIPS",
       "",
       "resultstable.htm"},
      {"B1 patients",
       {{"B1", "Patients"}, {"SearchID", "ALLEN"}},
       "PATQ",
       "ALLEN",
       "",
       "enquiryandtable.htm"},
      {"B1 d searches doctors",
       {{"B1", "Doctors"}, {"SearchID", "D001"}},
       "DOCQ",
       "D001",
       "",
       "Doctable.htm"},
      {"B1 D searches doctors",
       {{"B1", "DOCTORS"}, {"SearchID", ""}},
       "DOCQ",
       "",
       "",
       "enquiryanddoctable.htm"},
      {"B2 searches DOCID",
       {{"B2", "Go"}, {"DOCID", "D002"}, {"SearchID", "ALLEN"}},
       "DOCQ",
       "D002",
       "",
       "Doctable.htm"},
      {"B1 previous keeps the direction empty",
       {{"B1", "PRevious"}, {"TOPPTKEYWORD", "BELL"}, {"QTYPE", "PATRL"}},
       "PATQ",
       "BELL",
       "",
       "resultstable.htm"},
      {"B1 next after blanks",
       {{"B1", "  next"}, {"BOTPTKEYWORD", "ALLEN"}, {"QTYPE", "PATRL"}},
       "PATQ",
       "ALLEN",
       "",
       "enquiryandtable.htm"},
      {"B4 on a patient list",
       {{"B4", "Next"}, {"BOTPTKEYWORD", "ALLEN"}, {"QTYPE", "PATRL"}},
       "PATQ",
       "ALLEN",
       "N",
       "enquiryandtable.htm"},
      {"B3.x image button on a patient list",
       {{"B3.x", "4"}, {"TOPPTKEYWORD", "BROWN"}, {"QTYPE", "PATRL"}},
       "PATQ",
       "BROWN",
       "P",
       "enquiryandtable.htm"},
      {"B4 decides over B1",
       {{"B1", "Doctors"}, {"B4", "Next"}, {"BOTPTKEYWORD", "ALLEN"}},
       "PATQ",
       "ALLEN",
       "N",
       "enquiryandtable.htm"},
      {"B4 on a doctor list",
       {{"B4", "Next"}, {"BOTDOCKEYWORD", "CAMPBELL"}, {"QTYPE", "DOCRL"}},
       "DOCQ",
       "CAMPBELL",
       "N",
       "enquiryanddoctable.htm"},
      {"other B1 value searches patients",
       {{"B1", "Go"}, {"SearchID", "1000001"}},
       "PATQ",
       "1000001",
       "",
       "resultstable.htm"},
      {"no button and no key asks every doctor", {}, "DOCQ", "", "", "enquiryanddoctable.htm"},
      {"B4 on a patient result list (lower-case page kind)",
       {{"B4", "Next"},
        {"QTYPE", "respatlr"},
        {"URCODE", "1000001"},
        {"BOTDATE", "d1"},
        {"BOTRECORD", "r1"}},
       "PATQ",
       "1000001",
       "",
       "enquiry_error.htm"},  // the server refuses the made-up keys
      {"B3 on a patient result list takes SearchID without URCODE",
       {{"B3", "Previous"}, {"QTYPE", "RESPATLR"}, {"SearchID", "1000001"}},
       "PATQ",
       "1000001",
       "",
       "resultstable.htm"},
      {"B3 on a doctor result list sends RESDOCLQ at once",
       {{"B3", "Previous"},
        {"QTYPE", "resdoclr"},
        {"DocID", "D003"},
        {"TOPDATE", "t"},
        {"TOPRECORD", "tr"},
        {"DOCNAME", "Dr Posted"},
        {"DOCADDRESS", "Posted Street"}},
       "RESDOCLQ",
       "D003",
       "P",
       "enquiry_error.htm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tap_->clear();
    const Answer answer = query(c.form);
    EXPECT_EQ(PageName(answer.body), c.page) << answer.body.substr(0, 300);
    const auto frames = tap_->frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0][1], c.type);
    const std::vector<std::string> data = Data(frames[0]);
    ASSERT_GE(data.size(), 2u);
    EXPECT_EQ(data[0], c.key);
    EXPECT_EQ(data[1], c.direction);
  }
}

TEST_F(SearchTest, PagingValuesOfResultListsReachTheServer) {
  // B4 on a patient result list: PATQ by URCODE, then RESPATLQ "N" from the bottom pair.
  query({{"B4", "Next"},
         {"QTYPE", "RESPATLR"},
         {"URCODE", "1000001"},
         {"TOPDATE", "d1"},
         {"TOPRECORD", "r1"},
         {"BOTDATE", "d9"},
         {"BOTRECORD", "r9"},
         {"returncount", "3"}});
  auto frames = tap_->frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0][1], "PATQ");
  EXPECT_EQ(Data(frames[0])[2], "5");  // a count below 5 becomes 5
  EXPECT_EQ(frames[1][1], "RESPATLQ");
  EXPECT_EQ(Data(frames[1])[0], "1000001");
  EXPECT_EQ(Data(frames[1])[1], "N");
  EXPECT_EQ(Data(frames[1])[2], "d9");
  EXPECT_EQ(Data(frames[1])[3], "r9");

  tap_->clear();
  query({{"B3", "Previous"},
         {"QTYPE", "RESDOCLR"},
         {"DocID", "D003"},
         {"TOPDATE", "t"},
         {"TOPRECORD", "tr"},
         {"returncount", "80"}});
  frames = tap_->frames();
  ASSERT_EQ(frames.size(), 1u);
  // A result list asks no more rows than its rows-per-page choice offers (10).
  EXPECT_EQ(Data(frames[0]), (std::vector<std::string>{"D003", "P", "t", "tr", "10", "", "",
                                                       Data(frames[0]).back()}));

  // Paging a real doctor's result list shows the posted doctor fields.
  const Answer list = query({{"B1", "Doctors"}, {"SearchID", "D003"}});
  ASSERT_EQ(PageName(list.body), "Doctable.htm");
  const Answer doctor = query({{"B4", "Next"},
                               {"QTYPE", "RESDOCLR"},
                               {"DocID", "D003"},
                               {"BOTDATE", FieldValue(list.body, "BOTDATE")},
                               {"BOTRECORD", FieldValue(list.body, "BOTRECORD")},
                               {"DOCNAME", "Dr Posted"},
                               {"DOCADDRESS", "Posted Street"}});
  EXPECT_EQ(PageName(doctor.body), "Doctable.htm");
  EXPECT_EQ(ShownValue(doctor.body, "DOCNAME"), "Dr Posted");
  EXPECT_EQ(ShownValue(doctor.body, "DOCADDRESS"), "Posted Street");

  // A single doctor: RESDOCLQ with an empty direction and page date; a count that is not a
  // number becomes 20, and for the result list 10, the most its rows-per-page choice offers.
  tap_->clear();
  const Answer one = query({{"B1", "Doctors"}, {"SearchID", "D001"}, {"returncount", "many"}});
  frames = tap_->frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(Data(frames[1])[0], "D001");
  EXPECT_EQ(Data(frames[1])[1], "");
  EXPECT_EQ(Data(frames[1])[2], "");
  EXPECT_EQ(Data(frames[1])[4], "10");
  EXPECT_EQ(ShownValue(one.body, "DOCCODE"), "D001");
}

TEST_F(SearchTest, SinglePatientPagedPastItsLastResultShowsOneEndOfListRow) {
  const Answer all = query({{"B1", "Patients"}, {"SearchID", "PHILLIPS"}, {"returncount", "50"}});
  ASSERT_EQ(PageName(all.body), "resultstable.htm");
  const std::vector<std::string> ids = ResultIds(all.body);
  ASSERT_EQ(ids.size(), 8u);
  const std::string urcode = ShownValue(all.body, "URCODE");
  const std::string oldestRecord = FieldValue(all.body, "BOTRECORD");
  const std::string oldestDate = FieldValue(all.body, "BOTDATE");

  // Next from the oldest result: nothing older, so one END OF LIST row with the posted bottom
  // pair.
  const Answer end = query({{"B4", "Next"},
                            {"QTYPE", "RESPATLR"},
                            {"URCODE", urcode},
                            {"TOPDATE", "top-date"},
                            {"TOPRECORD", "top-record"},
                            {"BOTDATE", oldestDate},
                            {"BOTRECORD", oldestRecord}});
  ASSERT_EQ(PageName(end.body), "resultstable.htm");
  // The row names no result (and has no go button); it keeps the oldest date, from which the
  // previous page holds the oldest result again.
  EXPECT_EQ(ResultIds(end.body), std::vector<std::string>{""});
  EXPECT_GE(Occurrences(end.body, "END OF LIST"), 2);
  EXPECT_EQ(FieldValue(end.body, "BOTDATE"), oldestDate);
  EXPECT_EQ(FieldValue(end.body, "BOTRECORD"), "");
  const Answer back = query({{"B3", "Previous"},
                             {"QTYPE", "RESPATLR"},
                             {"URCODE", urcode},
                             {"TOPDATE", FieldValue(end.body, "TOPDATE")},
                             {"TOPRECORD", FieldValue(end.body, "TOPRECORD")}});
  EXPECT_EQ(ResultIds(back.body), ids);

  // Previous from the newest: nothing newer, so a TOP OF LIST row without a position, from
  // which the next page is the first.
  const Answer top = query({{"B3", "Previous"},
                            {"QTYPE", "RESPATLR"},
                            {"URCODE", urcode},
                            {"TOPDATE", FieldValue(all.body, "TOPDATE")},
                            {"TOPRECORD", FieldValue(all.body, "TOPRECORD")},
                            {"BOTDATE", "bottom-date"},
                            {"BOTRECORD", "bottom-record"}});
  EXPECT_EQ(ResultIds(top.body), std::vector<std::string>{""});
  EXPECT_GE(Occurrences(top.body, "TOP OF LIST"), 2);
  const Answer first = query({{"B4", "Next"},
                              {"QTYPE", "RESPATLR"},
                              {"URCODE", urcode},
                              {"BOTDATE", FieldValue(top.body, "BOTDATE")},
                              {"BOTRECORD", FieldValue(top.body, "BOTRECORD")}});
  EXPECT_EQ(ResultIds(first.body), ids);
}

TEST_F(SearchTest, PreviousPageOfASinglePatientIsShownNewestFirst) {
  const Answer all = query({{"B1", "Patients"}, {"SearchID", "PHILLIPS"}, {"returncount", "50"}});
  const std::vector<std::string> ids = ResultIds(all.body);
  ASSERT_EQ(ids.size(), 8u);
  const std::vector<std::string> dates = FieldValues(all.body, "SDATE");
  const std::string urcode = ShownValue(all.body, "URCODE");
  // Previous from the sixth result: the five newer ones, which the server sends nearest first
  // and the page shows in list order again.
  const std::vector<std::string> records = FieldValues(all.body, "RESULTID");
  tap_->clear();
  const Answer previous = query({{"B3", "Previous"},
                                 {"QTYPE", "RESPATLR"},
                                 {"URCODE", urcode},
                                 {"TOPRECORD", records[5]},
                                 {"TOPDATE", dates[5]},
                                 {"returncount", "5"}});
  EXPECT_EQ(ResultIds(previous.body), std::vector<std::string>(ids.begin(), ids.begin() + 5));
  ASSERT_EQ(tap_->frames().size(), 2u);
  EXPECT_EQ(Data(tap_->frames()[1])[1], "P");
}

TEST_F(SearchTest, NextAndPreviousPagesOfAResultListNeitherRepeatNorSkipARow) {
  const Answer all = query({{"B1", "Patients"}, {"SearchID", "PHILLIPS"}, {"returncount", "50"}});
  const std::vector<std::string> ids = ResultIds(all.body);
  ASSERT_EQ(ids.size(), 8u);
  const auto page = [&](const Answer& from, const char* button, const char* label) {
    return query({{button, label},
                  {"QTYPE", "RESPATLR"},
                  {"URCODE", ShownValue(from.body, "URCODE")},
                  {"TOPDATE", FieldValue(from.body, "TOPDATE")},
                  {"TOPRECORD", FieldValue(from.body, "TOPRECORD")},
                  {"BOTDATE", FieldValue(from.body, "BOTDATE")},
                  {"BOTRECORD", FieldValue(from.body, "BOTRECORD")},
                  {"returncount", "5"}});
  };
  const Answer first = query({{"B1", "Patients"}, {"SearchID", "PHILLIPS"}, {"returncount", "5"}});
  ASSERT_EQ(ResultIds(first.body), std::vector<std::string>(ids.begin(), ids.begin() + 5));
  const Answer second = page(first, "B4", "Next page");
  EXPECT_EQ(ResultIds(second.body), std::vector<std::string>(ids.begin() + 5, ids.end()));
  const Answer back = page(second, "B3", "Previous page");
  EXPECT_EQ(ResultIds(back.body), std::vector<std::string>(ids.begin(), ids.begin() + 5));
}

TEST_F(SearchTest, PatientListPagedBackwardsIsShownInNameOrder) {
  const Answer forwards = query({{"B1", "Patients"}, {"SearchID", "B"}, {"returncount", "10"}});
  const std::vector<std::string> codes = FieldValues(forwards.body, "URCODE");
  ASSERT_GE(codes.size(), 10u);
  const Answer backwards = query({{"B3", "Previous"},
                                  {"QTYPE", "PATRL"},
                                  {"TOPPTKEYWORD", FieldValue(forwards.body, "BOTPTKEYWORD")},
                                  {"returncount", "5"}});
  const std::vector<std::string> back = FieldValues(backwards.body, "URCODE");
  ASSERT_GE(back.size(), 5u);
  // The five before the last row of the first page, in the same order as on that page.
  const std::size_t last = codes.size() - 1;
  EXPECT_EQ(std::vector<std::string>(back.begin(), back.begin() + 5),
            std::vector<std::string>(codes.begin() + static_cast<long>(last) - 5,
                                     codes.begin() + static_cast<long>(last)));
}

TEST_F(SearchTest, DoctorListPagedPastAnEndShowsOneRowNamingThatEnd) {
  // Past the last doctor: one row at the bottom, whose keys stand after every name.
  const Answer forwards = query({{"B4", "Next"}, {"QTYPE", "DOCRL"}, {"BOTDOCKEYWORD", "ZZZ"}});
  ASSERT_EQ(PageName(forwards.body), "enquiryanddoctable.htm");
  const std::string bottom = ShownValue(forwards.body, "DOCLIST");
  EXPECT_TRUE(bottom.find("END OF LIST") != std::string::npos ||
              bottom.find("BOTTOM OF LIST") != std::string::npos)
      << bottom;
  EXPECT_EQ(Occurrences(bottom, "<tr"), 1) << bottom;
  EXPECT_EQ(FieldValues(bottom, "DOCCODE"), std::vector<std::string>{}) << bottom;
  const std::string afterEveryName = FieldValue(forwards.body, "TOPDOCKEYWORD");
  EXPECT_EQ(FieldValue(forwards.body, "BOTDOCKEYWORD"), afterEveryName);
  // From there the previous page holds the last doctors, the last one included.
  const Answer last =
      query({{"B3", "Previous"}, {"QTYPE", "DOCRL"}, {"TOPDOCKEYWORD", afterEveryName}});
  EXPECT_EQ(Occurrences(ShownValue(last.body, "DOCLIST"), "LSDOCCODE"), 20);

  // Before the first doctor: one row at the top.
  const Answer backwards = query({{"B3", "Previous"}, {"QTYPE", "DOCRL"}, {"TOPDOCKEYWORD", "A"}});
  ASSERT_EQ(PageName(backwards.body), "enquiryanddoctable.htm");
  const std::string top = ShownValue(backwards.body, "DOCLIST");
  EXPECT_NE(top.find("TOP OF LIST"), std::string::npos) << top;
  EXPECT_EQ(FieldValues(top, "DOCCODE"), std::vector<std::string>{}) << top;
}

// The bottom end row in the words of either build.
bool AtBottom(const std::string& rows) {
  return rows.find("END OF LIST") != std::string::npos ||
         rows.find("BOTTOM OF LIST") != std::string::npos;
}

TEST_F(SearchTest, PatientListsPagedPastAnEndTurnRoundInEitherIndex) {
  for (const char* index : {"N", "D"}) {
    SCOPED_TRACE(index);
    const Form list = {{"QTYPE", "PATRL"}, {"INDEX", index}, {"returncount", "10"}};
    // From before the first name (or date of birth), paged on until the bottom row.
    std::string bottom = index == std::string("N") ? "!" : "01/01/0001 !";
    std::string page;
    for (int i = 0; i < 40 && ShownValue(page, "PTLIST").find("OF LIST") == std::string::npos;
         ++i) {
      Form next = list;
      next.insert(next.end(), {{"B4", "Next"}, {"BOTPTKEYWORD", bottom}});
      page = query(next).body;
      bottom = FieldValue(page, "BOTPTKEYWORD");
    }
    ASSERT_EQ(PageName(page), "enquiryandtable.htm");
    EXPECT_TRUE(AtBottom(ShownValue(page, "PTLIST"))) << ShownValue(page, "PTLIST");
    EXPECT_EQ(FieldValues(ShownValue(page, "PTLIST"), "URCODE").size(), 0u);
    // Back from the bottom row: the last ten patients of the index, the last one included.
    Form previous = list;
    previous.insert(previous.end(),
                    {{"B3", "Previous"}, {"TOPPTKEYWORD", FieldValue(page, "TOPPTKEYWORD")}});
    const std::string last = query(previous).body;
    EXPECT_EQ(FieldValues(ShownValue(last, "PTLIST"), "URCODE").size(), 10u);
    Form again = list;
    again.insert(again.end(), {{"B4", "Next"}, {"BOTPTKEYWORD", FieldValue(last, "BOTPTKEYWORD")}});
    EXPECT_TRUE(AtBottom(ShownValue(query(again).body, "PTLIST")));
  }
}

TEST_F(SearchTest, SearchMatchingNothingAnswersTheSearchPageWithTheTextKept) {
  const Answer patient = query({{"B1", "Patients"}, {"SearchID", "ZZZQX"}});
  EXPECT_EQ(PageName(patient.body), "enquiry.htm") << patient.body;
  EXPECT_EQ(ShownValue(patient.body, "SEARCHNOTICE"), "No patient matches ZZZQX");
  EXPECT_EQ(ShownValue(patient.body, "SEARCHTEXT"), "ZZZQX");
  const Answer doctor = query({{"B1", "Doctors"}, {"SearchID", "ZZZQX"}});
  EXPECT_EQ(PageName(doctor.body), "enquiry.htm") << doctor.body;
  EXPECT_EQ(ShownValue(doctor.body, "SEARCHNOTICE"), "No doctor matches ZZZQX");
  // Other refusals keep the error page.
  const Answer list = query(
      {{"B4", "Next"}, {"QTYPE", "RESPATLR"}, {"URCODE", "1000027"}, {"BOTDATE", "not a date"}});
  EXPECT_EQ(PageName(list.body), "enquiry_error.htm") << list.body;
}

TEST_F(SearchTest, RowsPerPageChoiceKeepsTheCountOfThePage) {
  const Answer chosen = query({{"B1", "Patients"}, {"SearchID", "ZZZQX"}, {"returncount", "50"}});
  EXPECT_EQ(ShownValue(chosen.body, "ROWSPERPAGE"),
            "<option>10</option><option>20</option><option selected>50</option>");
  const Answer none = query({{"B1", "Patients"}, {"SearchID", "ZZZQX"}, {"returncount", "5"}});
  EXPECT_EQ(ShownValue(none.body, "ROWSPERPAGE"),
            "<option selected>10</option><option>20</option><option>50</option>");
}

TEST_F(SearchTest, LongResultPagesLoseRowsUntilTheyFitTheLimit) {
  // A template padded so that the page passes 32000 characters with the patient's rows.
  const fs::path padded = folder_.path() / "padded";
  WriteTestTemplates(padded);
  const std::string plain = ReadText(templates() / "resultstable.htm");
  const Answer full = query({{"B1", "Patients"}, {"SearchID", "1000027"}, {"returncount", "50"}});
  const std::vector<std::string> ids = ResultIds(full.body);
  ASSERT_GE(ids.size(), 10u);
  const std::size_t rowsLength = full.body.size() - plain.size();
  const std::size_t padding = 32000 - rowsLength / 2;
  WriteText(padded / "resultstable.htm", plain + std::string(padding, ' '));
  Gateway gw(tap_->port(), "", padded);
  const std::string access = gw.access();
  const Answer cut = gw.post("PQuery", {{"SESSIONID", FreshStamp()},
                                        {"ACCESS", access},
                                        {"B1", "Patients"},
                                        {"SearchID", "1000027"},
                                        {"returncount", "50"}});
  const std::vector<std::string> kept = ResultIds(cut.body);
  EXPECT_LE(cut.body.size(), 32000u);
  ASSERT_FALSE(kept.empty());
  EXPECT_LT(kept.size(), ids.size());
  EXPECT_EQ(kept, std::vector<std::string>(ids.begin(), ids.begin() + kept.size()));

  // A previous page, turned round, keeps the rows next to the page the user came from and
  // drops the farthest, so the next previous page goes on from the first row shown.
  const Answer back = gw.post("PQuery", {{"SESSIONID", FreshStamp()},
                                         {"ACCESS", access},
                                         {"B3", "Previous"},
                                         {"QTYPE", "RESPATLR"},
                                         {"URCODE", "1000027"},
                                         {"TOPRECORD", ids.back()},
                                         {"returncount", "50"}});
  const std::vector<std::string> keptBack = ResultIds(back.body);
  EXPECT_LE(back.body.size(), 32000u);
  ASSERT_FALSE(keptBack.empty());
  ASSERT_LT(keptBack.size(), ids.size() - 1);
  EXPECT_EQ(keptBack, std::vector<std::string>(ids.end() - 1 - keptBack.size(), ids.end() - 1));
  EXPECT_EQ(FieldValue(back.body, "TOPRECORD"), keptBack.front());

  // A template that alone passes the limit ends with no row and is sent all the same.
  WriteText(padded / "resultstable.htm", plain + std::string(33000, ' '));
  Gateway big(tap_->port(), "", padded);
  const Answer none = big.post("PQuery", {{"SESSIONID", FreshStamp()},
                                          {"ACCESS", big.access()},
                                          {"B1", "Patients"},
                                          {"SearchID", "1000027"},
                                          {"returncount", "50"}});
  EXPECT_EQ(PageName(none.body), "resultstable.htm");
  EXPECT_TRUE(ResultIds(none.body).empty());
  EXPECT_GT(none.body.size(), 33000u);
}

}  // namespace
}  // namespace mainroad
