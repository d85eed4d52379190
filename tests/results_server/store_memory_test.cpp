// Each answering thread of the results server holds its own store connection. Reading the whole
// database through one of them must not grow its page cache towards SQLite's default of 2 MB,
// or the server's memory keeps growing with the number of threads as clinicians reach more of
// the database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "results_server/store.h"
#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

TEST(StoreMemoryTest, ReadingTheWholeDatabaseKeepsTheConnectionsPageCacheSmall) {
  const testing::TempFolder folder;
  Store store(testing::CopyDemoDatabase(folder));
  Database& db = store.database();
  // Touches every page of every table and index.
  for (const char* table : {"results", "patients", "doctors", "users"}) {
    Statement& all = db.prepare(std::string("SELECT * FROM ") + table);
    while (all.step()) {
    }
    all.reset();
  }
  db.exec("PRAGMA integrity_check");

  int used = 0;
  int highest = 0;
  ASSERT_EQ(sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0),
            SQLITE_OK);
  EXPECT_LE(used, 512 * 1024) << "bytes of page cache held by one connection";
}

// SQLite's memory statistics count every allocation of every connection under one mutex of the
// whole process; with a connection per answering thread, the threads then queue on that mutex
// for each row they read. The store turns the statistics off before the first connection opens,
// so the process-wide count stays at zero however much the connections allocate.
TEST(StoreMemoryTest, ConnectionsAllocateWithoutTheProcessWideMemoryCount) {
  const testing::TempFolder folder;
  Store store(testing::CopyDemoDatabase(folder));
  Statement& all = store.database().prepare("SELECT * FROM results");
  while (all.step()) {
  }
  all.reset();
  EXPECT_EQ(sqlite3_memory_used(), 0);
  EXPECT_EQ(sqlite3_memory_highwater(0), 0);
}

}  // namespace
}  // namespace results_server
