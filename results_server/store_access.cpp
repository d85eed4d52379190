// The stored revocations of access data: password changes and log offs.
#include "results_server/store.h"

namespace results_server {

namespace {

// Also run on databases made before these tables existed.
constexpr const char* kAccessSchema = R"sql(
CREATE TABLE IF NOT EXISTS password_changes (
  user_name TEXT PRIMARY KEY COLLATE NOCASE,
  access_from TEXT NOT NULL             -- yyyymmddhhnnss: access data issued before is refused
);
CREATE TABLE IF NOT EXISTS logged_off_access (
  grant_key TEXT PRIMARY KEY,           -- a hash of the access data's signed fields
  valid_until TEXT NOT NULL             -- yyyymmddhhnnss: the row may go after this
);
)sql";

}  // namespace

// Every statement in the schema is CREATE TABLE IF NOT EXISTS, so running it on a store that
// already has both tables leaves them and their rows untouched.
void Store::CreateAccessTables(Database& db) {
  db.exec(kAccessSchema);
}

std::vector<PasswordChangeRecord> Store::passwordChanges() {
  // User names are unique regardless of letter case, so each user appears at most once; the rows
  // come in no set order.
  Statement& q = db_.prepare("SELECT user_name, access_from FROM password_changes");
  std::vector<PasswordChangeRecord> changes;
  while (q.step())
    changes.push_back({q.text(0), q.text(1)});
  q.reset();
  return changes;
}

void Store::recordPasswordChange(const std::string& userName, const std::string& accessFrom) {
  // A later change for the same user name, in any letter case, keeps the larger access_from;
  // because the times are fixed-width digits, text order is time order, so an older time recorded
  // afterwards never moves the limit back.
  Statement& q = db_.prepare(
      "INSERT INTO password_changes (user_name, access_from) VALUES (?1, ?2) "
      "ON CONFLICT (user_name) DO UPDATE SET access_from = max(access_from, excluded.access_from)");
  q.bind(1, userName).bind(2, accessFrom);
  q.run();
  q.reset();
}

std::vector<LoggedOffGrant> Store::loggedOffGrants(const std::string& validAt) {
  Statement& q =
      db_.prepare("SELECT grant_key, valid_until FROM logged_off_access WHERE valid_until >= ?1");
  q.bind(1, validAt);
  std::vector<LoggedOffGrant> grants;
  while (q.step())
    grants.push_back({q.text(0), q.text(1)});
  q.reset();
  return grants;
}

void Store::recordLogOff(const std::string& grantKey, const std::string& validUntil,
                         const std::string& now) {
  // Grants past their validity are refused by it anyway; their rows go with each new one.
  Statement& forget = db_.prepare("DELETE FROM logged_off_access WHERE valid_until < ?1");
  // Rows ending exactly at now are kept, matching the inclusive test in loggedOffGrants.
  forget.bind(1, now);
  forget.run();
  forget.reset();
  Statement& q = db_.prepare(
      "INSERT OR IGNORE INTO logged_off_access (grant_key, valid_until) VALUES (?1, ?2)");
  q.bind(1, grantKey).bind(2, validUntil);
  q.run();
  q.reset();
}

}  // namespace results_server
