// Users opening a patient with a long history beside everybody else. The results server runs in
// this process with its default threads, on a free loopback port, over a fresh demo database to
// which one patient with 100,000 full blood counts is added. The other users each open pages as
// the gateway makes them (a patient search, then a patient's result list: PATQ and RESPATLQ, a
// new connection each) without pausing; a page's time is both exchanges. Measured twice in one
// run:
//   anchor: the other users alone;
//   loaded: the same, while 16 more users open the long-history patient over and over (the
//           result list, then the graph data of its newest result: RESPATLQ and RESGQ).
// Target: the other users' page p99 under 100 ms while loaded. Then, with another connection
// holding the database's write lock for 5 s (as a backup would) and 8 first views of reports
// waiting for it, the other users' searches (PATQ alone): target p99 under 50 ms, beside their
// search p99 without the lock.
// Also printed: the long-history users' page times, the load average before and after, and the
// process's peak memory before and after the loaded run. Exits 1 when a target is missed or any
// reply is not what the page expects.
//
// Run (release build):
//   cmake --preset release && cmake --build --preset release --target long_history_bench
//   build/release/bench/results_server/long_history_bench [--seconds N] [--others N]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/results_server/loopback_exchange.h"
#include "messages/talvenorchatunit.h"
#include "results_server/demo_data.h"
#include "results_server/passwords.h"
#include "results_server/server.h"
#include "results_server/sqlite_db.h"
#include "tests/results_server/reply_cells.h"

namespace {

using namespace results_server;
using results_server::bench::DemoAccess;
using results_server::bench::Exchange;
using Clock = std::chrono::steady_clock;

constexpr int kLongHistoryUsers = 16;
constexpr int kLongHistoryResults = 100000;
constexpr const char* kLongHistoryPatient = "1000001";
constexpr double kTargetP99Ms = 100.0;
constexpr double kTargetLockedSearchP99Ms = 50.0;
constexpr int kFirstViews = 8;
constexpr int kLockSeconds = 5;

int gPort = 0;
std::string gAccess;  // scrambled, as the gateway carries it

// The reply type, "" when there is none.
std::string ReplyType(const std::string& frame) {
  const std::vector<std::string> cells = testing::ParseReply(Exchange(gPort, frame));
  return cells.size() > 1 ? cells[1] : std::string();
}

std::string ListRequest(const std::string& patient) {
  TMMessage m;
  m.FMsgType = talvenorchat::kRESPATLQ;
  m.FMessageID = NewMessageID();
  m.FURCode = patient;
  m.FReturnCount = "20";
  m.FAccess = gAccess;
  return m.BuildRequest();
}

std::string SearchRequest(const std::string& name) {
  TMMessage m;
  m.FMsgType = talvenorchat::kPATQ;
  m.FMessageID = NewMessageID();
  m.FSearchKey = name;
  m.FReturnCount = "20";
  m.FIndexMode = "N";
  m.FAccess = gAccess;
  return m.BuildRequest();
}

std::string GraphRequest(const std::string& resultKey) {
  TMMessage m;
  m.FMsgType = talvenorchat::kRESGQ;
  m.FMessageID = NewMessageID();
  m.FProcedureID = resultKey;
  m.FAccess = gAccess;
  return m.BuildRequest();
}

// Full blood counts of the patient, one a minute back from the end of 2025, with a value of
// every test of the procedure.
std::string AddLongHistory(const std::string& database) {
  Database db(database, Database::Mode::OpenExisting);
  db.exec("BEGIN");
  db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(kLongHistoryResults) +
      ") INSERT INTO results (patient_code, doctor_code, procedure_code, sampled_at, validated, "
      "report_html) SELECT '" +
      std::string(kLongHistoryPatient) +
      "', (SELECT code FROM doctors ORDER BY code LIMIT 1), 'FBC', "
      "strftime('%Y-%m-%d %H:%M', '2025-12-31 00:00', '-' || i || ' minutes'), 1, "
      "'<p>Full blood count</p>' FROM n");
  db.exec(
      "INSERT INTO result_values (result_id, test_code, value, flag) SELECT r.id, pt.test_code, "
      "printf('%d.%d', 4 + r.id % 5, r.id % 10), '' FROM results r JOIN procedure_tests pt ON "
      "pt.procedure_code = 'FBC' WHERE r.patient_code = '" +
      std::string(kLongHistoryPatient) +
      "' AND r.report_html = '<p>Full blood count</p>' "
      "AND NOT EXISTS (SELECT 1 FROM result_values v WHERE v.result_id = r.id)");
  db.exec("COMMIT");
  Statement& newest = db.prepare(
      "SELECT id || ' ' || procedure_code FROM results WHERE patient_code = ?1 AND "
      "procedure_code = 'FBC' ORDER BY sampled_at DESC LIMIT 1");
  newest.bind(1, kLongHistoryPatient);
  const std::string key = newest.step() ? newest.text(0) : std::string();
  newest.reset();
  return key;
}

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

long PeakMemoryKb() {
  std::ifstream file("/proc/self/status");
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("VmHWM:", 0) == 0)
      return std::atol(line.c_str() + 6);
  }
  return 0;
}

struct Times {
  std::mutex mutex;
  std::vector<double> pageMs;
  void add(const std::vector<double>& more) {
    std::lock_guard lock(mutex);
    pageMs.insert(pageMs.end(), more.begin(), more.end());
  }
  double percentile(double p) {
    if (pageMs.empty())
      return 0;
    std::sort(pageMs.begin(), pageMs.end());
    const std::size_t at = std::min(pageMs.size() - 1, static_cast<std::size_t>(p * pageMs.size()));
    return pageMs[at];
  }
};

struct Run {
  Times others, longHistory;
  std::atomic<int> wrong{0};
};

// One user's pages until `until`; `page` returns false when a reply is not the expected one.
template <typename Page>
void OpenPages(Clock::time_point until, Times& times, std::atomic<int>& wrong, Page page) {
  std::vector<double> mine;
  while (Clock::now() < until) {
    const auto start = Clock::now();
    if (!page())
      ++wrong;
    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  times.add(mine);
}

void Measure(Run& run, int others, int longHistoryUsers, int seconds,
             const std::string& longHistoryKey) {
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> users;
  for (int u = 0; u < others; ++u) {
    users.emplace_back([&, u] {
      std::mt19937 random(static_cast<unsigned>(u + 1));
      OpenPages(until, run.others, run.wrong, [&] {
        const std::string initial(1, static_cast<char>('A' + random() % 26));
        // Any patient but the long-history one (codes 1000002 to 1000300).
        const std::string patient = std::to_string(1000002 + random() % 299);
        const std::string searched = ReplyType(SearchRequest(initial));
        return (searched == "5" || searched == "4" || searched == "15") &&
               ReplyType(ListRequest(patient)) == "10";
      });
    });
  }
  for (int u = 0; u < longHistoryUsers; ++u) {
    users.emplace_back([&] {
      OpenPages(until, run.longHistory, run.wrong, [&] {
        return ReplyType(ListRequest(kLongHistoryPatient)) == "10" &&
               ReplyType(GraphRequest(longHistoryKey)) == "17";
      });
    });
  }
  for (std::thread& user : users)
    user.join();
}

// Other users' searches only, for `seconds`.
void MeasureSearches(Run& run, int others, int seconds) {
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> users;
  for (int u = 0; u < others; ++u) {
    users.emplace_back([&, u] {
      std::mt19937 random(static_cast<unsigned>(u + 100));
      OpenPages(until, run.others, run.wrong, [&] {
        const std::string searched =
            ReplyType(SearchRequest(std::string(1, static_cast<char>('A' + random() % 26))));
        return searched == "5" || searched == "4" || searched == "15";
      });
    });
  }
  for (std::thread& user : users)
    user.join();
}

std::vector<std::string> UnviewedResults(const std::string& database, int count) {
  Database db(database, Database::Mode::OpenExisting);
  Statement& q = db.prepare(
      "SELECT id || ' ' || procedure_code FROM results WHERE viewed_at IS NULL AND validated = 1 "
      "AND patient_code <> '1000001' ORDER BY id LIMIT " +
      std::to_string(count));
  std::vector<std::string> keys;
  while (q.step())
    keys.push_back(q.text(0));
  q.reset();
  return keys;
}

// The searches while another connection holds the write lock and first views wait for it; the
// number of first views not answered as a report.
int MeasureWithTheLockHeld(Run& run, const std::string& database, int others) {
  std::vector<std::thread> views;
  std::atomic<int> notReports{0};
  {
    Database holder(database, Database::Mode::OpenExisting);
    holder.exec("BEGIN IMMEDIATE");
    for (const std::string& key : UnviewedResults(database, kFirstViews)) {
      views.emplace_back([&, key] {
        TMMessage m;
        m.FMsgType = talvenorchat::kRESQ;
        m.FMessageID = NewMessageID();
        m.FResultID = key;
        m.FResultFormat = "HTML";
        m.FAccess = gAccess;
        if (ReplyType(m.BuildRequest()) != "14")
          ++notReports;
      });
    }
    MeasureSearches(run, others, kLockSeconds - 1);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    holder.exec("COMMIT");
  }
  for (std::thread& view : views)
    view.join();
  return notReports.load();
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20, others = 8;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--seconds")
      seconds = std::atoi(argv[i + 1]);
    else if (option == "--others")
      others = std::atoi(argv[i + 1]);
  }
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("long-history-bench-" + std::to_string(getpid())))
          .string();
  std::filesystem::create_directories(folder);
  const std::string database = folder + "/demo.db";
  CreateDemoDatabase(database, MinimalPasswordCost());
  const std::string longHistoryKey = AddLongHistory(database);
  int status = 0;
  {
    ServerOptions options;
    options.database = database;
    options.ports = {0};
    options.keyFile = folder + "/server.key";
    Server server(options);
    gPort = server.boundPorts().at(0);
    gAccess = DemoAccess(gPort);

    std::printf(
        "cores %u, I/O threads %d, work threads %d; %d other users, %d long-history "
        "users, %d s each run; patient %s with %d more results\n",
        std::thread::hardware_concurrency(), options.threads, options.workThreads, others,
        kLongHistoryUsers, seconds, kLongHistoryPatient, kLongHistoryResults);
    std::printf("load average before: %s\n", LoadAverage().c_str());
    Run anchor;
    Measure(anchor, others, 0, seconds, longHistoryKey);
    const long memoryBefore = PeakMemoryKb();
    Run loaded;
    Measure(loaded, others, kLongHistoryUsers, seconds, longHistoryKey);
    const long memoryAfter = PeakMemoryKb();
    std::printf("load average after: %s\n", LoadAverage().c_str());

    const double anchorP99 = anchor.others.percentile(0.99);
    const double loadedP99 = loaded.others.percentile(0.99);
    std::printf("anchor, other users alone: %zu pages, p50 %.2f ms, p99 %.2f ms\n",
                anchor.others.pageMs.size(), anchor.others.percentile(0.5), anchorP99);
    std::printf("loaded, other users: %zu pages, p50 %.2f ms, p99 %.2f ms (%.2fx the anchor)\n",
                loaded.others.pageMs.size(), loaded.others.percentile(0.5), loadedP99,
                anchorP99 > 0 ? loadedP99 / anchorP99 : 0.0);
    std::printf("loaded, long-history users: %zu pages, p50 %.2f ms, p99 %.2f ms\n",
                loaded.longHistory.pageMs.size(), loaded.longHistory.percentile(0.5),
                loaded.longHistory.percentile(0.99));
    std::printf("peak memory of the process: %ld KiB before the loaded run, %ld KiB after\n",
                memoryBefore, memoryAfter);
    const int wrong = anchor.wrong.load() + loaded.wrong.load();
    if (wrong > 0) {
      std::printf("MISSED: %d pages had an unexpected reply\n", wrong);
      status = 1;
    }
    const bool met = loadedP99 < kTargetP99Ms;
    std::printf(
        "RESULT long history | other users' p99 %.2f ms | alone %.2f ms | %.2f | under "
        "%.0f ms | %s\n",
        loadedP99, anchorP99, anchorP99 > 0 ? loadedP99 / anchorP99 : 0.0, kTargetP99Ms,
        met ? "met" : "missed");
    if (!met)
      status = 1;

    Run unlocked, locked;
    MeasureSearches(unlocked, others, seconds / 2);
    const int notReports = MeasureWithTheLockHeld(locked, database, others);
    const double unlockedP99 = unlocked.others.percentile(0.99);
    const double lockedP99 = locked.others.percentile(0.99);
    std::printf("searches without the lock: %zu, p50 %.2f ms, p99 %.2f ms\n",
                unlocked.others.pageMs.size(), unlocked.others.percentile(0.5), unlockedP99);
    std::printf(
        "searches while the write lock is held %d s and %d first views wait: %zu, p50 "
        "%.2f ms, p99 %.2f ms\n",
        kLockSeconds, kFirstViews, locked.others.pageMs.size(), locked.others.percentile(0.5),
        lockedP99);
    // A first view waits for the lock at most SQLite's busy timeout of 5 s, about as long as the
    // lock is held here, so some may fail; that is no target.
    std::printf("first views answered as reports once the lock was free: %d of %d\n",
                kFirstViews - notReports, kFirstViews);
    if (unlocked.wrong.load() + locked.wrong.load() > 0) {
      std::printf("MISSED: %d searches had an unexpected reply\n",
                  unlocked.wrong.load() + locked.wrong.load());
      status = 1;
    }
    const bool lockedMet = lockedP99 < kTargetLockedSearchP99Ms;
    std::printf(
        "RESULT held write lock | searches' p99 %.2f ms | without the lock %.2f ms | %.2f "
        "| under %.0f ms | %s\n",
        lockedP99, unlockedP99, unlockedP99 > 0 ? lockedP99 / unlockedP99 : 0.0,
        kTargetLockedSearchP99Ms, lockedMet ? "met" : "missed");
    if (!lockedMet)
      status = 1;
  }
  std::filesystem::remove_all(folder);
  return status;
}
