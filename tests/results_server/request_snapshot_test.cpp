// A request's answer reads one state of the database. The laboratory's own programs write to the
// database while the server answers; a search counts its matches and then reads them with a
// second query, and a change committed between the two must not make the reply disagree with
// itself (a count of two with one patient listed, or a single match that is gone when it is
// read); a report read again after it is marked viewed must still be there.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>

#include "common/corvaneencrypt.h"
#include "results_server/demo_data.h"
#include "results_server/sqlite_db.h"
#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

// Renames a patient through a connection of its own when the server's connection starts the
// query that reads the search's matches, that is after it has counted them.
struct RenameBetweenQueries {
  std::string databasePath;
  bool done = false;

  static int OnStatement(unsigned, void* self, void* statement, void*) {
    auto& rename = *static_cast<RenameBetweenQueries*>(self);
    const std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    // The rows of a name search, not its count nor the look-up by code before it.
    if (rename.done || sql.rfind("SELECT count(", 0) == 0 ||
        sql.find("FROM patients WHERE name_key >=") == sql.npos)
      return 0;
    rename.done = true;
    Database other(rename.databasePath, Database::Mode::OpenExisting);
    other.exec(
        "UPDATE patients SET surname = 'RENAMED', name_key = 'RENAMED,TWO' WHERE code = 'SNAP2'");
    return 0;
  }
};

TEST(RequestSnapshotTest, ASearchListsTheMatchesItCounted) {
  testing::InProcessServer server;
  const std::string access = EncodeText(server.logOn(), GatewayKey());
  Database& db = server.store().database();
  for (const char* code : {"SNAP1", "SNAP2"})
    InsertPatient(db, Patient{code, "SNAPSHOTTEST", "ONE", "", "A", "B", "F", "1970-01-01"});
  RenameBetweenQueries rename{server.databasePath()};
  sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &RenameBetweenQueries::OnStatement, &rename);

  TMMessage m;
  m.FMsgType = talvenorchat::kPATQ;
  m.FMessageID = "s";
  m.FSearchKey = "SNAPSHOTTEST";
  m.FReturnCount = "20";
  m.FIndexMode = "N";
  m.FAccess = access;
  const std::vector<std::string> reply = server.exchange(m);
  sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);

  ASSERT_TRUE(rename.done) << "the rename ran between the count and the rows";
  ASSERT_GE(reply.size(), 3u);
  EXPECT_EQ(reply[0], "PATR");
  // The list of the two patients counted: 2 cells + 4 per patient.
  EXPECT_EQ(reply[2], "10");
  EXPECT_NE(std::find(reply.begin(), reply.end(), "SNAP2"), reply.end());
}

// Removes a result through a connection of its own (giving up at once when the database is
// locked) when the server's connection reads the result again after marking it viewed.
struct RemoveAfterMarking {
  std::string databasePath;
  std::int64_t id = 0;
  bool marked = false;
  bool tried = false;
  bool removed = false;

  static int OnStatement(unsigned, void* self, void* statement, void*) {
    auto& remove = *static_cast<RemoveAfterMarking*>(self);
    const std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql.rfind("UPDATE results SET viewed_at", 0) == 0)
      remove.marked = true;
    if (!remove.marked || remove.tried || sql.find("FROM results") == sql.npos)
      return 0;
    remove.tried = true;
    Database other(remove.databasePath, Database::Mode::OpenExisting);
    sqlite3_busy_timeout(other.handle(), 0);
    const std::string id = std::to_string(remove.id);
    try {
      other.exec("BEGIN; DELETE FROM result_values WHERE result_id = " + id +
                 "; DELETE FROM results WHERE id = " + id + "; COMMIT");
      remove.removed = true;
    } catch (const StoreError&) {
      // Locked by the marking: the result stays.
    }
    return 0;
  }
};

TEST(RequestSnapshotTest, AReportMarkedViewedIsTheOneShown) {
  testing::InProcessServer server;
  const std::string access = EncodeText(server.logOn(), GatewayKey());
  Database& db = server.store().database();
  Statement& first = db.prepare(
      "SELECT id, procedure_code FROM results WHERE validated = 1 AND viewed_at IS NULL "
      "ORDER BY id LIMIT 1");
  ASSERT_TRUE(first.step());
  RemoveAfterMarking remove{server.databasePath(), first.integer(0)};
  const std::string key = std::to_string(remove.id) + " " + first.text(1);
  first.reset();
  sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &RemoveAfterMarking::OnStatement, &remove);

  TMMessage m;
  m.FMsgType = talvenorchat::kRESQ;
  m.FMessageID = "r";
  m.FResultID = key;
  m.FAccess = access;
  const std::vector<std::string> reply = server.exchange(m);
  sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);

  ASSERT_TRUE(remove.tried);
  ASSERT_GE(reply.size(), 4u);
  if (remove.removed) {
    EXPECT_EQ(reply[0], "ERROR") << "a result removed before it was read again is not shown";
  } else {
    EXPECT_EQ(reply[0], "RESR");
    EXPECT_EQ(reply[3], key);
  }
}

}  // namespace
}  // namespace results_server
