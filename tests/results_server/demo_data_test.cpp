// The demo database: the same seed makes the same content, and the content is what the demo
// promises (sizes, years, abnormal and pending results, graphable histories, two users).
#include <gtest/gtest.h>

#include "results_server/demo_data.h"
#include "results_server/sqlite_db.h"
#include "results_server/store.h"
#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

// Every row of every table in a fixed order; the password hashes (random salts) left out.
std::string Dump(const std::string& path) {
  // The dump opens the finished file read-only in intent and leaves the users' password hashes
  // out, since their random salts would make two databases from the same seed differ.
  Database db(path, Database::Mode::OpenExisting);
  std::string dump;
  // Each query orders by a key, so the dump does not depend on the order in which rows were
  // inserted or stored.
  const char* queries[] = {
      "SELECT name, full_name, access_levels, password_expires, allowed_addresses FROM users ORDER "
      "BY name",
      "SELECT * FROM patients ORDER BY code",
      "SELECT * FROM doctors ORDER BY code",
      "SELECT * FROM procedures ORDER BY code",
      "SELECT * FROM tests ORDER BY code",
      "SELECT * FROM procedure_tests ORDER BY procedure_code, position",
      "SELECT * FROM results ORDER BY id",
      "SELECT * FROM result_values ORDER BY result_id, test_code",
  };
  for (const char* sql : queries) {
    Statement& q = db.prepare(sql);
    const int columns = sqlite3_column_count(sqlite3_next_stmt(db.handle(), nullptr));
    while (q.step()) {
      // Each cell is followed by 0x1F and each row by a newline. For example, the row ('A', 'B')
      // becomes A 0x1F B 0x1F newline, so a value that holds spaces or commas cannot merge with
      // its neighbour.
      for (int c = 0; c < columns; ++c)
        dump += q.text(c) + "\x1F";
      dump += "\n";
    }
  }
  return dump;
}

// Count steps once and reads the first column of the first row, which suits single-value aggregate
// queries. It then resets the statement so that it is not left part-way through.
std::int64_t Count(Database& db, const std::string& sql) {
  Statement& q = db.prepare(sql);
  q.step();
  const std::int64_t n = q.integer(0);
  q.reset();
  return n;
}

// A database built again with the default seed must match the shared demo database byte for byte
// in the dump. One built with the next seed must differ somewhere.
TEST(DemoDataTest, SameSeedMakesTheSameContentAndAnotherSeedDoesNot) {
  testing::TempFolder folder;
  // The minimal password cost keeps the build quick, and the hashes it produces are not part of
  // the dump, so the cost cannot affect the comparison.
  CreateDemoDatabase(folder.file("again.db"), MinimalPasswordCost());
  CreateDemoDatabase(folder.file("other.db"), MinimalPasswordCost(), kDemoSeed + 1);
  const std::string shared = Dump(testing::SharedDemoDatabase());
  EXPECT_EQ(Dump(folder.file("again.db")), shared);
  EXPECT_NE(Dump(folder.file("other.db")), shared);
}

TEST(DemoDataTest, HoldsWhatTheDemoNeeds) {
  Database db(testing::SharedDemoDatabase(), Database::Mode::OpenExisting);
  EXPECT_EQ(Count(db, "SELECT count(*) FROM patients"), 300);
  EXPECT_EQ(Count(db, "SELECT count(*) FROM doctors"), 40);
  EXPECT_GT(Count(db, "SELECT count(*) FROM results"), 3000);
  // The first four characters of sampled_at are counted as the year; for example, '2023-05-01 ...'
  // gives '2023'.
  EXPECT_GE(Count(db, "SELECT count(DISTINCT substr(sampled_at, 1, 4)) FROM results"), 5);
  EXPECT_GT(Count(db, "SELECT count(*) FROM results WHERE validated = 0"), 20);
  // Results flagged H (high) and L (low) are the abnormal results the demo shows.
  EXPECT_GT(Count(db, "SELECT count(*) FROM result_values WHERE flag = 'H'"), 100);
  EXPECT_GT(Count(db, "SELECT count(*) FROM result_values WHERE flag = 'L'"), 100);
  EXPECT_EQ(Count(db, "SELECT count(*) FROM procedures WHERE code IN ('ELEC', 'FBC', 'LFT')"), 3);
  // Every test must have units and both reference columns filled.
  EXPECT_EQ(
      Count(db,
            "SELECT count(*) FROM tests WHERE units = '' OR reference3 = '' OR reference4 = ''"),
      0);
  // Histories of two or more results of one procedure, which the graph page draws.
  EXPECT_GT(Count(db,
                  "SELECT count(*) FROM (SELECT patient_code, procedure_code FROM results WHERE "
                  "validated = 1 "
                  "GROUP BY 1, 2 HAVING count(*) >= 2)"),
            300);
  // Both viewed and unviewed results must exist, so that first views can still be recorded.
  EXPECT_GT(Count(db, "SELECT count(*) FROM results WHERE viewed_at IS NOT NULL"), 1000);
  EXPECT_GT(Count(db, "SELECT count(*) FROM results WHERE viewed_at IS NULL"), 500);
}

// Each demo user must log on with the password listed in kDemoUsers, and its hash must be
// argon2id; rfind with position 0 checks for the prefix only.
TEST(DemoDataTest, DemoUsersLogOnWithTheirDocumentedPasswords) {
  Store store(testing::SharedDemoDatabase());
  for (const DemoUser& demo : kDemoUsers) {
    const std::optional<User> user = store.findUser(demo.name);
    ASSERT_TRUE(user) << demo.name;
    EXPECT_TRUE(VerifyPassword(demo.password, user->passwordHash)) << demo.name;
    EXPECT_EQ(user->passwordHash.rfind("$argon2id$", 0), 0u);
  }
  EXPECT_EQ(store.findUser("clinician")->accessLevels, std::vector<int>{3});
  EXPECT_EQ(store.findUser("labadmin")->accessLevels, std::vector<int>{9});
}

}  // namespace
}  // namespace results_server
