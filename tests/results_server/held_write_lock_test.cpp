// Another program (a backup, a long import) holds the database's write lock, taken from a second
// SQLite connection as such a program would: a log off is in force at once and written once the
// lock is free, a password change counts from when it holds the lock, and the requests that only
// read are answered while writes wait for the lock.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/corvaneencrypt.h"
#include "platform/rtl/clock.h"
#include "results_server/access_registry.h"
#include "results_server/own_request_handler.h"
#include "results_server/sqlite_db.h"
#include "tests/results_server/request_kinds.h"
#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

using Cells = std::vector<std::string>;

// The write lock of the database file, held from a connection of its own until release().
class HeldWriteLock {
 public:
  explicit HeldWriteLock(const std::string& path) : db_(path, Database::Mode::OpenExisting) {
    db_.exec("BEGIN IMMEDIATE");
  }
  ~HeldWriteLock() { release(); }
  void release() {
    if (held_)
      db_.exec("COMMIT");
    held_ = false;
  }

 private:
  Database db_;
  bool held_ = true;
};

// Long enough for any answer that does not wait for the lock, short of SQLite's busy timeout of
// five seconds, after which a request waiting for the lock would fail rather than wait.
constexpr auto kAnswerWhileHeld = std::chrono::seconds(4);
// For requests sent off to reach the server before the next step.
constexpr auto kLetThemArrive = std::chrono::milliseconds(300);

template <typename T>
bool AnsweredWhileHeld(std::future<T>& reply) {
  return reply.wait_for(kAnswerWhileHeld) == std::future_status::ready;
}

std::string LogOnOverTcp(int port, const std::string& user, const std::string& password) {
  TMMessage logon;
  logon.FMsgType = talvenorchat::kUSERIDQ;
  logon.FMessageID = NewMessageID();
  logon.FUserName = user;
  logon.FPassword = password;
  const Cells reply = testing::ExchangeOverTcp(port, logon);
  return reply.size() > 11 ? reply[11] : std::string();
}

Cells Search(int port, const std::string& access) {
  TMMessage search;
  search.FMsgType = talvenorchat::kPATQ;
  search.FMessageID = NewMessageID();
  search.FSearchKey = "PHILLIPS";
  search.FIndexMode = "N";
  search.FReturnCount = "20";
  search.FAccess = EncodeText(access, GatewayKey());
  return testing::ExchangeOverTcp(port, search);
}

std::vector<std::string> ProgramArguments(const std::string& database, const std::string& key) {
  return {"--database",   database, "--port",    "0", "--key-file",   key,
          "--pwhash-ops", "1",      "--threads", "2", "--pwhash-mem", "8192"};
}

// A logon with the old password while the change waits for the lock gets access data issued
// before the change took its time; the change ends it like every earlier session.
TEST(HeldWriteLockTest, APasswordChangeCountsFromWhenItHoldsTheLock) {
  testing::InProcessServer server;
  OwnRequestHandler changing(server.databasePath(), server.settings());
  rtl::ManualClock clock(rtl::EncodeDate(2026, 3, 2) + rtl::EncodeTime(10, 0, 0, 200));
  clock.install();
  const std::string current = server.logOn("labadmin", "LabAdmin-2024");
  HeldWriteLock lock(server.databasePath());
  auto change = std::async(std::launch::async, [&] {
    TMMessage m = testing::PasswordChange(current, "labadmin", "LabAdmin-2024", "Changed-Pass-1");
    return testing::ParseReply(changing.handler().answerFrame(m.BuildRequest()));
  });
  std::this_thread::sleep_for(kLetThemArrive);  // the change now waits for the lock
  clock.advanceMilliseconds(2000);
  const std::string during = server.logOn("labadmin", "LabAdmin-2024");
  ASSERT_FALSE(during.empty());
  lock.release();
  const Cells changed = change.get();
  ASSERT_EQ(changed.size(), 7u) << (changed.size() > 4 ? changed[4] : "");
  ASSERT_EQ(changed[2], "1");

  for (const testing::RequestOfKind& request : testing::RequestsOfEveryKind(during, "labadmin")) {
    EXPECT_TRUE(
        testing::RefusedForAccess(testing::ParseReply(server.handler().answerFrame(request.frame))))
        << request.kind;
  }
  const Cells fresh = testing::ParseReply(
      server.handler().answerFrame(testing::RequestsOfEveryKind(changed[5], "labadmin")[0].frame));
  EXPECT_FALSE(testing::RefusedForAccess(fresh));
}

// The log off is answered and in force while the lock is held, and it is written once the lock
// is free: a restart keeps it.
TEST(HeldWriteLockTest, ALogOffIsInForceAtOnceAndOutlivesARestart) {
  testing::TempFolder folder;
  const std::string database = testing::CopyDemoDatabase(folder);
  const std::string key = folder.file("server.key");
  std::string access;
  {
    testing::ServerProcess server(ProgramArguments(database, key));
    ASSERT_GT(server.port(), 0);
    access = LogOnOverTcp(server.port(), "clinician", "Clinician-2024");
    ASSERT_FALSE(access.empty());
    HeldWriteLock lock(database);
    auto logOff = std::async(std::launch::async, [&] {
      return testing::ParseReply(testing::SendRaw(server.port(), testing::LogOffFrame(access)));
    });
    ASSERT_TRUE(AnsweredWhileHeld(logOff));
    EXPECT_EQ(logOff.get(), (Cells{"LOGOFFR", "32", "1", "logoff-1"}));
    EXPECT_TRUE(testing::RefusedForAccess(Search(server.port(), access)));
    // Longer than a single try of the writing, so that it is tried again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    lock.release();
    EXPECT_EQ(server.stop(), 0);
  }
  testing::ServerProcess restarted(ProgramArguments(database, key));
  ASSERT_GT(restarted.port(), 0);
  EXPECT_TRUE(testing::RefusedForAccess(Search(restarted.port(), access)));
  EXPECT_FALSE(testing::RefusedForAccess(
      Search(restarted.port(), LogOnOverTcp(restarted.port(), "clinician", "Clinician-2024"))));
}

// A try to write the log offs while the lock is held fails and keeps them queued and in force;
// the next try after the lock is freed writes them, so that a registry loaded anew knows them.
TEST(HeldWriteLockTest, LogOffsStayQueuedAndInForceUntilTheyAreWritten) {
  testing::InProcessServer server;
  AccessRegistry& registry = *server.settings().access;
  registry.ensureLoaded(server.store());
  const rtl::TDateTime now = rtl::Now();
  const std::string access = server.logOn();
  const AccessJudgement judged = registry.judge(access, server.settings().key, now);
  ASSERT_EQ(judged.status, access_data::Status::Valid);
  Store writer(server.databasePath());
  writer.database().setBusyTimeout(50);
  HeldWriteLock lock(server.databasePath());
  registry.logOff(*judged.access, now);
  EXPECT_THROW(registry.writeLogOffs(writer), StoreError);
  EXPECT_EQ(registry.queuedLogOffs(), 1u);
  EXPECT_EQ(registry.judge(access, server.settings().key, now).revocation, Revocation::LoggedOff);
  lock.release();
  registry.writeLogOffs(writer);
  EXPECT_EQ(registry.queuedLogOffs(), 0u);
  AccessRegistry restarted;
  restarted.ensureLoaded(writer);
  EXPECT_EQ(restarted.judge(access, server.settings().key, now).revocation, Revocation::LoggedOff);
}

// First views of results record the viewing, a write; while they wait for the lock, other
// clinicians' searches are answered.
TEST(HeldWriteLockTest, SearchesAreAnsweredWhileFirstViewsWaitForTheLock) {
  testing::TempFolder folder;
  const std::string database = testing::CopyDemoDatabase(folder);
  std::vector<std::string> unviewed;
  {
    Database db(database, Database::Mode::OpenExisting);
    Statement& q = db.prepare(
        "SELECT id || ' ' || procedure_code FROM results WHERE viewed_at IS NULL AND "
        "validated = 1 ORDER BY id LIMIT 8");
    while (q.step())
      unviewed.push_back(q.text(0));
    q.reset();
  }
  ASSERT_EQ(unviewed.size(), 8u);
  testing::ServerProcess server(ProgramArguments(database, folder.file("server.key")));
  ASSERT_GT(server.port(), 0);
  const std::string viewer = LogOnOverTcp(server.port(), "clinician", "Clinician-2024");
  const std::string searcher = LogOnOverTcp(server.port(), "labadmin", "LabAdmin-2024");

  HeldWriteLock lock(database);
  std::vector<std::future<Cells>> views;
  for (const std::string& result : unviewed) {
    views.push_back(std::async(std::launch::async, [&, result] {
      TMMessage m;
      m.FMsgType = talvenorchat::kRESQ;
      m.FMessageID = NewMessageID();
      m.FResultID = result;
      m.FResultFormat = "HTML";
      m.FAccess = EncodeText(viewer, GatewayKey());
      return testing::ExchangeOverTcp(server.port(), m);
    }));
  }
  std::this_thread::sleep_for(kLetThemArrive);
  auto search = std::async(std::launch::async, [&] { return Search(server.port(), searcher); });
  const bool searched = AnsweredWhileHeld(search);
  std::size_t viewsDone = 0;
  for (auto& view : views)
    viewsDone += view.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? 1 : 0;
  lock.release();
  EXPECT_TRUE(searched);
  EXPECT_EQ(viewsDone, 0u) << "the first views did not wait for the lock";
  const Cells found = search.get();
  ASSERT_GT(found.size(), 1u);
  EXPECT_TRUE(found[1] == "4" || found[1] == "5") << found[1];
  for (auto& view : views) {
    const Cells report = view.get();
    ASSERT_GT(report.size(), 1u);
    EXPECT_EQ(report[1], "14") << (report.size() > 4 ? report[4] : "");
  }
}

}  // namespace
}  // namespace results_server
