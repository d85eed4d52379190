// Patient and doctor searches and result lists, in-process over a copy of the demo database:
// reply types and cell counts as the gateway reads them, and paging that neither skips nor
// repeats a row.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/corvaneencrypt.h"
#include "results_server/sqlite_db.h"
#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

using Cells = std::vector<std::string>;

// Each test gets its own in-process server, logged on in SetUp. access_ holds the access data
// already scrambled, so every helper sends it as the gateway would. count and text read the
// server's own database so replies can be checked against it.
class ListsTest : public ::testing::Test {
 protected:
  void SetUp() override { access_ = EncodeText(server_.logOn(), GatewayKey()); }

  // In a patient search, direction "N" or "P" pages forward or back from the key, index "N"
  // searches by name and "D" by birth date, and count caps the number of records.
  Cells patientSearch(const std::string& key, const std::string& direction = "",
                      const std::string& index = "N", const std::string& count = "20") {
    TMMessage m;
    m.FMsgType = talvenorchat::kPATQ;
    m.FMessageID = "p";
    m.FSearchKey = key;
    m.FDirection = direction;
    m.FReturnCount = count;
    m.FIndexMode = index;
    m.FAccess = access_;
    return server_.exchange(m);
  }
  Cells doctorSearch(const std::string& key, const std::string& direction = "",
                     const std::string& count = "20") {
    TMMessage m;
    m.FMsgType = talvenorchat::kDOCQ;
    m.FMessageID = "d";
    m.FSearchKey = key;
    m.FDirection = direction;
    m.FReturnCount = count;
    m.FAccess = access_;
    return server_.exchange(m);
  }
  // The owner's code goes into FURCode for a patient's results and into FDocCode otherwise. date
  // and record give the position the page moves from.
  Cells resultList(int type, const std::string& code, const std::string& direction,
                   const std::string& date, const std::string& record,
                   const std::string& count = "20") {
    TMMessage m;
    m.FMsgType = type;
    m.FMessageID = "r";
    (type == talvenorchat::kRESPATLQ ? m.FURCode : m.FDocCode) = code;
    m.FDirection = direction;
    m.FPageDate = date;
    m.FPageRecord = record;
    m.FReturnCount = count;
    m.FAccess = access_;
    return server_.exchange(m);
  }
  // Returns -1 when the query yields no row, a value no count(*) gives. reset leaves the prepared
  // statement ready for the next call.
  std::int64_t count(const std::string& sql) {
    Statement& q = server_.store().database().prepare(sql);
    const std::int64_t n = q.step() ? q.integer(0) : -1;
    q.reset();
    return n;
  }
  std::string text(const std::string& sql) {
    Statement& q = server_.store().database().prepare(sql);
    const std::string t = q.step() ? q.text(0) : std::string();
    q.reset();
    return t;
  }

  testing::InProcessServer server_;
  std::string access_;
};

// The records of a list reply: cell 2 = 2 + 4n for patients and doctors, 3 + 8n for results.
std::vector<Cells> Records(const Cells& reply, int first, int width, int fixed) {
  // n is derived from cell 2. For example, a result list with cell 2 "43", fixed 3 and width 8
  // gives n = 5 records starting at cell first, and the reply then holds first + 40 + 1 cells.
  const int n = (std::stoi(reply.at(2)) - fixed) / width;
  // A cell 2 that is not fixed plus a whole number of records, such as 12 with fixed 2 and width
  // 4, fails here instead of dropping cells unnoticed.
  EXPECT_EQ(std::stoi(reply.at(2)), fixed + width * n);
  EXPECT_EQ(reply.size(),
            static_cast<std::size_t>(first + width * n + 1));  // + the echoed identifier
  std::vector<Cells> records;
  // Record i is copied from cell first + width·i up to, but not including, cell first +
  // width·(i+1).
  for (int i = 0; i < n; ++i)
    records.emplace_back(reply.begin() + first + width * i,
                         reply.begin() + first + width * (i + 1));
  return records;
}

TEST_F(ListsTest, PatientCodeAnswersOnePatientWithTheCellsTheGatewayReads) {
  // Cell 3 holds the code, 4 the surname, 5 the given names and 12 the gender. Cell 13 is a
  // ten-character birth date with '/' at index 2.
  const Cells reply = patientSearch("1000001");
  ASSERT_EQ(reply.at(1), "4");
  EXPECT_EQ(reply.at(3), "1000001");
  EXPECT_EQ(reply.at(4), text("SELECT surname FROM patients WHERE code = '1000001'"));
  EXPECT_EQ(reply.at(5), text("SELECT given_names FROM patients WHERE code = '1000001'"));
  EXPECT_FALSE(reply.at(7).empty());
  EXPECT_TRUE(reply.at(12) == "M" || reply.at(12) == "F");
  EXPECT_EQ(reply.at(13).size(), 10u);
  EXPECT_EQ(reply.at(13)[2], '/');
  EXPECT_EQ(reply.back(), "p");
}

TEST_F(ListsTest, NameSearchAnswersOneMatchAsAPatientAndSeveralAsAList) {
  // Reply type "5" is a list. With count "5", each of the five records holds a code, "SURNAME,
  // given names", and the gender followed by the birth date.
  const Cells many = patientSearch("smith", "", "N", "5");
  ASSERT_EQ(many.at(1), "5");
  EXPECT_EQ(many.at(3), "N");
  const std::vector<Cells> records = Records(many, 5, 4, 2);
  ASSERT_EQ(records.size(), 5u);
  for (const Cells& r : records) {
    EXPECT_EQ(r[1].rfind("SMITH, ", 0), 0u) << r[1];
    EXPECT_TRUE(r[2].rfind("M ", 0) == 0 || r[2].rfind("F ", 0) == 0) << r[2];
    EXPECT_NE(r[2].find('/'), std::string::npos);
  }
  // A surname and given name that only one patient has.
  const std::string unique = text(
      "SELECT surname || ', ' || given_names FROM patients p WHERE third_name = '' AND "
      "(SELECT count(*) FROM patients q WHERE substr(q.name_key, 1, length(p.name_key)) = "
      "p.name_key) = 1 "
      "ORDER BY code LIMIT 1");
  // The query picks a patient whose name key is a prefix of no other patient's name key. Searching
  // that name can therefore match only that patient and must answer type 4.
  ASSERT_FALSE(unique.empty());
  EXPECT_EQ(patientSearch(unique).at(1), "4") << unique;
  // No match answers reply type 15 with number 301 and the request kind PATQ in cell 5.
  const Cells none = patientSearch("ZZZNOBODY");
  EXPECT_EQ(none.at(1), "15");
  EXPECT_EQ(none.at(3), "301");
  EXPECT_EQ(none.at(5), "PATQ");
}

TEST_F(ListsTest, PatientPagesRunThroughTheWholeIndexWithoutGapsOrRepeats) {
  // The test pages forward from the last code seen until a page comes back empty, and names must
  // never go backwards. Because both the distinct codes and all codes must equal the table's row
  // count, no patient is skipped and none is repeated.
  Cells page = patientSearch("A", "", "N", "50");
  ASSERT_EQ(page.at(1), "5");
  std::vector<std::string> seen;
  std::string lastKey;
  while (true) {
    const std::vector<Cells> records = Records(page, 5, 4, 2);
    if (records.empty())
      break;
    for (const Cells& r : records) {
      EXPECT_LE(lastKey, r[1]) << "out of order";
      lastKey = r[1];
      seen.push_back(r[0]);
    }
    // The next page's key is the last record's code, not its name.
    page = patientSearch(records.back()[0], "N", "N", "50");
    ASSERT_EQ(page.at(1), "5");
  }
  EXPECT_EQ(static_cast<std::int64_t>(std::set<std::string>(seen.begin(), seen.end()).size()),
            count("SELECT count(*) FROM patients"));
  EXPECT_EQ(static_cast<std::int64_t>(seen.size()), count("SELECT count(*) FROM patients"));

  // Previous from the 60th patient: the 59th, 58th, ... nearest first.
  const std::vector<Cells> back = Records(patientSearch(seen[59], "P", "N", "5"), 5, 4, 2);
  ASSERT_EQ(back.size(), 5u);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(back[i][0], seen[58 - i]);
  // Going back from the very first patient gives an empty list, not an error.
  EXPECT_TRUE(Records(patientSearch(seen.front(), "P", "N", "5"), 5, 4, 2).empty());
}

TEST_F(ListsTest, BirthDateIndexFindsByDateAndPagesByTheListKeyword) {
  const std::string code = "1000007";
  // Turns the stored yyyy-mm-dd into dd/mm/yyyy, the form a birth-date search takes, using
  // substrings from positions 9, 6 and 1.
  const std::string dob = text(
      "SELECT substr(birth_date, 9, 2) || '/' || substr(birth_date, 6, 2) || '/' || "
      "substr(birth_date, 1, 4) FROM patients WHERE code = '" +
      code + "'");
  const Cells found = patientSearch(dob, "", "D");
  // Either reply type is accepted, because other patients may share that birth date.
  ASSERT_TRUE(found.at(1) == "4" || found.at(1) == "5") << found.at(1);
  // Paging continues after "<gender> <date> <name>" in birth-date order.
  const Cells page = patientSearch("M 01/01/1950 A", "N", "D", "10");
  ASSERT_EQ(page.at(1), "5");
  // Cell 3 of a birth-date list is "d", where a name list has "N".
  EXPECT_EQ(page.at(3), "d");
  std::string previous = "1950-01-01";
  for (const Cells& r : Records(page, 5, 4, 2)) {
    // Cell 2 of a record is "<gender> dd/mm/yyyy". Dropping the first two characters and
    // rearranging gives yyyy-mm-dd, which sorts as text in date order.
    const std::string shown = r[2].substr(2);
    const std::string stored =
        shown.substr(6, 4) + "-" + shown.substr(3, 2) + "-" + shown.substr(0, 2);
    EXPECT_LE(previous, stored);
    previous = stored;
  }
  // The gateway's next-page keyword is the last row's gender and date, a blank and its name;
  // the next page starts after that row.
  const std::vector<Cells> rows = Records(page, 5, 4, 2);
  ASSERT_EQ(rows.size(), 10u);
  const std::vector<Cells> after =
      Records(patientSearch(rows.back()[2] + " " + rows.back()[1], "N", "D", "10"), 5, 4, 2);
  ASSERT_FALSE(after.empty());
  for (const Cells& r : after)
    EXPECT_NE(r[0], rows.back()[0]);
  // Going back one record from the first row after the page must land on the page's last row, so
  // next and previous agree at the boundary.
  const std::vector<Cells> before =
      Records(patientSearch(after.front()[2] + " " + after.front()[1], "P", "D", "1"), 5, 4, 2);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0][0], rows.back()[0]);
  // A birth-date key with no date in it is refused with 302, where an unmatched name gives 301.
  const Cells bad = patientSearch("no date here", "N", "D");
  EXPECT_EQ(bad.at(1), "15");
  EXPECT_EQ(bad.at(3), "302");
}

TEST_F(ListsTest, DoctorSearchAnswersListsSingleDoctorsAndPages) {
  // An empty key lists doctors from the start. Type "8" is a doctor list and "7" a single doctor,
  // whose cells 5 and 6 must join as the list's "surname, given name".
  const Cells all = doctorSearch("", "", "10");
  ASSERT_EQ(all.at(1), "8");
  const std::vector<Cells> first = Records(all, 5, 4, 2);
  ASSERT_EQ(first.size(), 10u);
  const Cells one = doctorSearch(first[3][0]);
  ASSERT_EQ(one.at(1), "7");
  EXPECT_EQ(one.at(3), first[3][0]);
  EXPECT_EQ(one.at(4), "Dr");
  EXPECT_EQ(first[3][1], one.at(6) + ", " + one.at(5));
  EXPECT_FALSE(one.at(14).empty());
  const std::vector<Cells> next = Records(doctorSearch(first.back()[0], "N", "10"), 5, 4, 2);
  ASSERT_FALSE(next.empty());
  // The next page starts at or after the last name shown and never repeats its code.
  EXPECT_LE(first.back()[1], next.front()[1]);
  for (const Cells& r : next)
    EXPECT_NE(r[0], first.back()[0]);
  // A key that matches no doctor gives 301.
  EXPECT_EQ(doctorSearch("QQQ").at(3), "301");
}

TEST_F(ListsTest, PatientResultListRunsNewestFirstAndPagesToOlderResults) {
  const std::string patient = "1000002";
  // Type "10" is a patient's result list. Its records start at cell 4, eight cells each: cell 0
  // holds an identifier and a code separated by a blank, cell 3 ends in "*V" or "*NV", cell 4
  // starts with 'D' and cell 7 names one of two departments.
  const Cells first = resultList(talvenorchat::kRESPATLQ, patient, "", "", "", "5");
  ASSERT_EQ(first.at(1), "10");
  EXPECT_EQ(first.at(3), patient);
  const std::vector<Cells> records = Records(first, 4, 8, 3);
  ASSERT_EQ(records.size(), 5u);
  for (const Cells& r : records) {
    EXPECT_NE(r[0].find(' '), std::string::npos) << "identifier and code";
    EXPECT_FALSE(r[1].empty());
    EXPECT_TRUE(r[3].size() >= 3 &&
                (r[3].substr(r[3].size() - 2) == "*V" || r[3].substr(r[3].size() - 3) == "*NV"));
    EXPECT_EQ(r[4].front(), 'D');
    EXPECT_TRUE(r[7] == "BIOCHEMISTRY" || r[7] == "HAEMATOLOGY");
  }

  std::vector<std::string> keys;
  Cells page = first;
  while (true) {
    const std::vector<Cells> rows = Records(page, 4, 8, 3);
    if (rows.empty())
      break;
    for (const Cells& r : rows)
      keys.push_back(r[0]);
    // Each page is asked for from the last row's date (cell 2) and identifier. Paging on until an
    // empty page must give every result of the patient exactly once.
    page = resultList(talvenorchat::kRESPATLQ, patient, "N", rows.back()[2], rows.back()[0], "5");
  }
  EXPECT_EQ(static_cast<std::int64_t>(keys.size()),
            count("SELECT count(*) FROM results WHERE patient_code = '" + patient + "'"));
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());

  // Previous from the sixth result: the five newer ones, nearest first.
  const std::vector<Cells> back =
      Records(resultList(talvenorchat::kRESPATLQ, patient, "P", "", keys[5], "5"), 4, 8, 3);
  // The patient list runs newest first, so "P" from keys[5] gives the five newer results, nearest
  // first: keys[4] down to keys[0].
  ASSERT_EQ(back.size(), 5u);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(back[i][0], keys[4 - i]);
  // One result next to a shown one, as the result page's buttons ask.
  const std::vector<Cells> single =
      Records(resultList(talvenorchat::kRESPATLQ, patient, "N", "", keys[2], "1"), 4, 8, 3);
  ASSERT_EQ(single.size(), 1u);
  // With count 1, "N" from the third result gives the fourth, the next older one.
  EXPECT_EQ(single[0][0], keys[3]);
}

TEST_F(ListsTest, DoctorResultListShowsItsNewestPageFirstAndPagesBackToOlderResults) {
  const std::string doctor = "D001";
  const std::int64_t total = count("SELECT count(*) FROM results WHERE doctor_code = 'D001'");
  ASSERT_GT(total, 20);
  // Type "12" is a doctor's result list, and its record cell 5 holds the patient's name with ", ".
  const Cells first = resultList(talvenorchat::kRESDOCLQ, doctor, "", "", "", "10");
  ASSERT_EQ(first.at(1), "12");
  std::vector<Cells> rows = Records(first, 4, 8, 3);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0][4].size(), 7u);  // the patient's code
  EXPECT_NE(rows[0][5].find(", "), std::string::npos);
  // Sent newest first; the page shows it turned round, so its top row is the last record.
  std::set<std::string> keys;
  while (!rows.empty()) {
    for (const Cells& r : rows)
      EXPECT_TRUE(keys.insert(r[0]).second) << "repeated " << r[0];
    // Unlike the patient list, the doctor list moves to older results with "P" from the last row.
    rows = Records(
        resultList(talvenorchat::kRESDOCLQ, doctor, "P", rows.back()[2], rows.back()[0], "10"), 4,
        8, 3);
  }
  // insert fails on a repeated identifier, so a final size equal to the table's count means no
  // result was skipped.
  EXPECT_EQ(static_cast<std::int64_t>(keys.size()), total);
  // Next from the newest result: nothing newer.
  EXPECT_EQ(
      resultList(talvenorchat::kRESDOCLQ, doctor, "N", "", Records(first, 4, 8, 3)[0][0]).at(2),
      "3");
}

// What the gateway's end-of-list rows carry: no position at the newest end, the oldest result's
// date alone at the oldest end. Both lists turn round from either without losing a result.
TEST_F(ListsTest, EndPositionsTurnRoundOntoTheResultsAtThatEnd) {
  struct Case {
    int type;
    const char* owner;
    const char* towardsOlder;
    const char* towardsNewer;
  };
  // towardsOlder and towardsNewer swap between the two lists. The patient list goes older with "N"
  // and the doctor list with "P".
  for (const Case& c : {Case{talvenorchat::kRESPATLQ, "1000027", "N", "P"},
                        Case{talvenorchat::kRESDOCLQ, "D007", "P", "N"}}) {
    SCOPED_TRACE(c.owner);
    const std::vector<Cells> newest =
        Records(resultList(c.type, c.owner, "", "", "", "5"), 4, 8, 3);
    ASSERT_EQ(newest.size(), 5u);
    // No position: beyond the newest result. Towards older it is the first page, towards newer
    // there is nothing.
    EXPECT_EQ(Records(resultList(c.type, c.owner, c.towardsOlder, "", "", "5"), 4, 8, 3), newest);
    EXPECT_EQ(resultList(c.type, c.owner, c.towardsNewer, "", "", "5").at(2), "3");

    // The oldest result's date alone: towards newer the oldest results, the oldest first;
    // towards older nothing.
    const std::string oldestDate = Records(
        resultList(c.type, c.owner, c.towardsNewer, "01/01/2000 00:00", "", "1"), 4, 8, 3)[0][2];
    // Asking for one result towards newer from an early date gives the oldest result. Its date in
    // cell 2 is then used alone as the position.
    const std::vector<Cells> oldest =
        Records(resultList(c.type, c.owner, c.towardsNewer, oldestDate, "", "5"), 4, 8, 3);
    ASSERT_EQ(oldest.size(), 5u);
    EXPECT_EQ(oldest[0][2], oldestDate);
    EXPECT_EQ(resultList(c.type, c.owner, c.towardsOlder, oldestDate, "", "5").at(2), "3");
    // Starting from the oldest record's identifier with no date, a request towards older gives no
    // record.
    EXPECT_EQ(
        Records(resultList(c.type, c.owner, c.towardsOlder, "", oldest[0][0], "5"), 4, 8, 3).size(),
        0u)
        << "the oldest result has nothing older";
  }
}

TEST_F(ListsTest, UnknownOwnersAndUnreadablePositionsAreRefused) {
  struct Case {
    const char* what;
    int type;
    std::string code, direction, date, record;
    const char* number;
  };
  const Case cases[] = {
      {"unknown patient", talvenorchat::kRESPATLQ, "9999999", "", "", "", "301"},
      {"unknown doctor", talvenorchat::kRESDOCLQ, "D999", "", "", "", "301"},
      {"position that is no date or result", talvenorchat::kRESPATLQ, "1000001", "N", "yesterday",
       "x", "302"},
      {"unknown direction", talvenorchat::kRESPATLQ, "1000001", "Q", "", "", "302"},
  };
  // Every refusal echoes "r" as its last cell. 301 means the owner was not found, and 302 means a
  // position or direction that cannot be read.
  for (const Case& c : cases) {
    const Cells reply = resultList(c.type, c.code, c.direction, c.date, c.record);
    EXPECT_EQ(reply.at(1), "15") << c.what;
    EXPECT_EQ(reply.at(3), c.number) << c.what;
    EXPECT_EQ(reply.back(), "r") << c.what;
  }
  // A position given by date alone is taken.
  EXPECT_EQ(resultList(talvenorchat::kRESPATLQ, "1000001", "N", "01/01/2024 00:00", "").at(1),
            "10");
}

}  // namespace
}  // namespace results_server
