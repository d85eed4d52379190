// Load generator: simulated users each walking logon -> patient search -> result list -> report
// -> graph page -> chart through isapi-host with Corvane7.so and Plotserves.so, each page with
// the fresh session stamp and access token of the page before. Counts every page by kind and
// per second, measures latency, and reports pages per second, p50/p99/p99.9 and errors.
// Two mixes: "walk" (the default) logs on before every search; "realistic" logs on once, walks
// 20 pages (the five pages after the logon, four times) and then logs on again, as a clinician
// looking through several patients would.
// Think time: before every page but the chart (which the graph page asks for at once) a user
// pauses for a uniform random time between MIN and MAX milliseconds, as a clinician reads the
// page before; each user also starts after a pause of 0 to MAX milliseconds, so that they do not
// all log on in the same instant. The realistic mix thinks 2000-5000 ms unless told otherwise, the
// walk mix never pauses; "--think-ms 0-0" makes the realistic mix a never-pausing stress load. A
// pause never runs past the end of the run, and latencies never include it.
//
//   load_walk --port N [--users 300] [--seconds 60] [--user clinician]
//             [--password Clinician-2024] [--timeline FILE] [--timeout 120]
//             [--mix walk|realistic] [--think-ms MIN-MAX]
//
// Besides the table, prints one line "p99_ms <page> <milliseconds> <count>" per page kind (page
// names with "_" for blanks) for scripts to read.
//
// Exit code 0 when every page was answered as expected (no 5xx, no missing answer, no
// transport-failure page, no busy text while no more than the gateway's 300 requests were in
// flight); 1 otherwise, so that fault scenarios read the counts instead. Users that never pause
// log on faster than the gateway lets logons through (a few at once, a few more waiting): there a
// busy text answering a logon is the gateway's bound at work and counts as expected; every
// other page, and any logon of users that pause, must not be busy.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/load/http_client.h"
#include "bench/load/page_reading.h"

namespace {

using Clock = std::chrono::steady_clock;
using load::Answer;
using load::PageKind;

struct Settings {
  std::uint16_t port = 0;
  int users = 300;
  int seconds = 60;
  int timeout = 120;
  std::string user = "clinician";
  std::string password = "Clinician-2024";
  std::string timeline;
  // Rounds of the five pages after a logon before the next logon: 1 ("walk") or 4 ("realistic").
  int rounds = 1;
  // Think time before a page, uniform in [thinkMinMs, thinkMaxMs]; negative: the mix's default.
  int thinkMinMs = -1;
  int thinkMaxMs = -1;
};

constexpr int kRealisticThinkMinMs = 2000;
constexpr int kRealisticThinkMaxMs = 5000;

constexpr int kGatewaySlots = 300;
constexpr const char* kGateway = "/scripts/Corvane7.so/";
constexpr const char* kChart = "/scripts/Plotserves.so/graph";
const char* const kSteps[] = {"logon", "search", "result list", "report", "graph page", "chart"};
constexpr int kLogonStep = 0;
constexpr int kStepCount = 6;

// Counts shared by the users; per-second counts for the timeline.
struct Tally {
  explicit Tally(int seconds) : perSecond(static_cast<std::size_t>(seconds + 600)) {}
  std::mutex mutex;
  std::vector<double> latencyMs[kStepCount];
  long kinds[kStepCount][load::kPageKinds] = {};
  std::vector<std::array<long, load::kPageKinds>> perSecond;
  std::atomic<int> inFlight{0};
  std::atomic<int> maxInFlight{0};
  std::atomic<long> busyAtOrBelowLimit{0};
  std::atomic<long> walks{0};
};

class User {
 public:
  User(const Settings& settings, Tally& tally, Clock::time_point start, int seed)
      : settings_(settings),
        tally_(tally),
        start_(start),
        connection_(settings.port, settings.timeout, load::UserAddress(seed)),
        random_(static_cast<unsigned>(seed)) {}

  void run(Clock::time_point end) {
    end_ = end;
    if (settings_.thinkMaxMs > 0)
      pauseUntil(Clock::now() + std::chrono::milliseconds(random_() % (settings_.thinkMaxMs + 1)));
    while (Clock::now() < end) {
      if (walk())
        ++tally_.walks;
    }
  }

 private:
  // One page: sends, times, classifies and counts it. True when it is the expected page: one
  // with the form field `required`, one holding the text behind "text:", or, when `required` is
  // empty, a JPEG image.
  bool page(int step, const std::string& method, const std::string& target, const std::string& body,
            const std::string& requiredField, Answer& answer) {
    const int now = ++tally_.inFlight;
    int seen = tally_.maxInFlight.load();
    while (now > seen && !tally_.maxInFlight.compare_exchange_weak(seen, now)) {
    }
    const auto begin = Clock::now();
    answer = connection_.send(method, target, body);
    const auto finish = Clock::now();
    const int flying = tally_.inFlight--;
    PageKind kind;
    if (requiredField.empty()) {  // the chart: a JPEG image
      kind = answer.status == 0     ? PageKind::NoAnswer
             : answer.status >= 500 ? PageKind::ServerError
             : answer.status == 200 && answer.header("Content-Type") == "image/jpeg" &&
                     answer.body.size() > 2 && static_cast<unsigned char>(answer.body[0]) == 0xFF
                 ? PageKind::Ok
                 : PageKind::Unexpected;
    } else {
      kind = load::ClassifyPage(answer, requiredField);
    }
    const bool boundedLogon = step == kLogonStep && settings_.thinkMaxMs == 0;
    if (kind == PageKind::Busy && flying <= kGatewaySlots && !boundedLogon)
      ++tally_.busyAtOrBelowLimit;
    const double ms = std::chrono::duration<double, std::milli>(finish - begin).count();
    const auto second = static_cast<std::size_t>(
        std::chrono::duration_cast<std::chrono::seconds>(finish - start_).count());
    {
      std::lock_guard lock(tally_.mutex);
      tally_.latencyMs[step].push_back(ms);
      ++tally_.kinds[step][static_cast<int>(kind)];
      if (second < tally_.perSecond.size())
        ++tally_.perSecond[second][static_cast<std::size_t>(kind)];
    }
    return kind == PageKind::Ok;
  }

  std::string post(const std::string& action) const { return std::string(kGateway) + action; }

  // The user reads the page before for a while; false when the run has ended meanwhile.
  bool think() {
    if (settings_.thinkMaxMs > 0) {
      const auto spread = static_cast<unsigned>(settings_.thinkMaxMs - settings_.thinkMinMs + 1);
      pauseUntil(Clock::now() +
                 std::chrono::milliseconds(settings_.thinkMinMs + random_() % spread));
    }
    return Clock::now() < end_;
  }
  void pauseUntil(Clock::time_point until) { std::this_thread::sleep_until(std::min(until, end_)); }

  // A logon and the rounds of pages after it; true when every page was as expected.
  bool walk() {
    Answer answer;
    if (!think())
      return false;
    if (!page(0, "POST", post("logon"),
              load::EncodeForm({{"UName", settings_.user}, {"PWORD", settings_.password}}),
              "SESSIONID", answer)) {
      pause();
      return false;
    }
    std::string stamp = load::FieldValue(answer.body, "SESSIONID");
    const std::string access = load::FieldValue(answer.body, "ACCESS");
    for (int round = 0; round < settings_.rounds; ++round) {
      if (!browse(stamp, access))
        return false;
    }
    return true;
  }

  // Patient search, result list, report, graph page and chart, starting from the stamp of the
  // page before; `stamp` ends as the newest stamp a page carried, for the next round.
  bool browse(std::string& stamp, const std::string& access) {
    Answer answer;
    // Initials that the demo's surnames begin with, so that every search finds patients.
    static const std::string initials = "ABCDEFGHJKLMNOPRSTWY";
    const std::string letter(1, initials[random_() % initials.size()]);
    if (!think())
      return false;
    if (!page(1, "POST", post("PQuery"),
              load::EncodeForm({{"SESSIONID", stamp},
                                {"ACCESS", access},
                                {"B1", "Patients"},
                                {"SearchID", letter},
                                {"returncount", "20"}}),
              "URCODE", answer)) {
      pause();
      return false;
    }
    const std::vector<std::string> codes = load::FieldValues(answer.body, "URCODE");
    const std::string code = codes[random_() % codes.size()];
    stamp = load::FieldValue(answer.body, "SESSIONID");
    if (!think())
      return false;
    if (!page(2, "POST", post("respatlq"),
              load::EncodeForm({{"SESSIONID", stamp}, {"ACCESS", access}, {"URCODE", code}}),
              "RESULTID", answer)) {
      pause();
      return false;
    }
    const std::vector<std::string> results = load::FieldValues(answer.body, "RESULTID");
    const std::vector<std::string> procedures = load::FieldValues(answer.body, "PROCEDUREID");
    const std::size_t pick = random_() % results.size();
    const std::string result = results[pick];
    const std::string procedure = pick < procedures.size() ? procedures[pick] : "";
    stamp = load::FieldValue(answer.body, "SESSIONID");
    if (!think())
      return false;
    if (!page(3, "POST", post("resq"),
              load::EncodeForm({{"SESSIONID", stamp}, {"ACCESS", access}, {"RESULTID", result}}),
              "SESSIONID", answer)) {
      pause();
      return false;
    }
    stamp = load::FieldValue(answer.body, "SESSIONID");
    if (!think())
      return false;
    if (!page(4, "POST", post("resq"),
              load::EncodeForm({{"SESSIONID", stamp},
                                {"ACCESS", access},
                                {"RESULTID", result},
                                {"PROCEDUREID", procedure},
                                {"RESULTGRAPH", "Graph"}}),
              "text:id=\"chart\"", answer)) {
      pause();
      return false;
    }
    if (const std::string next = load::FieldValue(answer.body, "SESSIONID"); !next.empty())
      stamp = next;
    const std::string chart = load::FirstChartRequest(answer.body);
    if (chart.empty())
      return true;  // a test with fewer than two values offers no chart
    Answer image;
    return page(5, "POST", kChart, load::EncodeForm({{"graphdata", chart}}), "", image);
  }

  // After a failed page the user waits a moment before logging on again, as a person would.
  void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

  const Settings& settings_;
  Tally& tally_;
  Clock::time_point start_;
  Clock::time_point end_;
  load::Connection connection_;
  std::minstd_rand random_;
};

double percentile(std::vector<double>& sorted, double p) {
  if (sorted.empty())
    return 0;
  const auto index = static_cast<std::size_t>(std::ceil(p / 100.0 * sorted.size())) - 1;
  return sorted[std::min(index, sorted.size() - 1)];
}

bool parse(int argc, char** argv, Settings& settings) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--port")
      settings.port = static_cast<std::uint16_t>(std::atoi(value.c_str()));
    else if (name == "--users")
      settings.users = std::atoi(value.c_str());
    else if (name == "--seconds")
      settings.seconds = std::atoi(value.c_str());
    else if (name == "--timeout")
      settings.timeout = std::atoi(value.c_str());
    else if (name == "--user")
      settings.user = value;
    else if (name == "--password")
      settings.password = value;
    else if (name == "--timeline")
      settings.timeline = value;
    else if (name == "--mix" && (value == "walk" || value == "realistic"))
      settings.rounds = value == "walk" ? 1 : 4;
    else if (name == "--think-ms" &&
             std::sscanf(value.c_str(), "%d-%d", &settings.thinkMinMs, &settings.thinkMaxMs) == 2 &&
             settings.thinkMinMs >= 0 && settings.thinkMaxMs >= settings.thinkMinMs)
      continue;
    else
      return false;
  }
  if (settings.thinkMaxMs < 0) {
    const bool realistic = settings.rounds > 1;
    settings.thinkMinMs = realistic ? kRealisticThinkMinMs : 0;
    settings.thinkMaxMs = realistic ? kRealisticThinkMaxMs : 0;
  }
  return argc % 2 == 1 && settings.port != 0 && settings.users > 0 && settings.seconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parse(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: load_walk --port N [--users 300] [--seconds 60] [--user U] "
                 "[--password P] [--timeline FILE] [--timeout SECONDS] [--mix walk|realistic] "
                 "[--think-ms MIN-MAX]\n");
    return 2;
  }
  Tally tally(settings.seconds);
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(settings.seconds);
  std::vector<std::thread> users;
  users.reserve(static_cast<std::size_t>(settings.users));
  for (int i = 0; i < settings.users; ++i)
    users.emplace_back([&, i] { User(settings, tally, start, i + 1).run(end); });
  for (std::thread& user : users)
    user.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  long pages = 0;
  long byKind[load::kPageKinds] = {};
  std::vector<double> all;
  std::printf("%-12s %8s %9s %9s %9s   %s\n", "page", "count", "p50 ms", "p99 ms", "p99.9 ms",
              "kinds");
  for (int step = 0; step < kStepCount; ++step) {
    std::vector<double>& times = tally.latencyMs[step];
    std::sort(times.begin(), times.end());
    all.insert(all.end(), times.begin(), times.end());
    std::string kinds;
    for (int k = 0; k < load::kPageKinds; ++k) {
      byKind[k] += tally.kinds[step][k];
      if (tally.kinds[step][k] != 0)
        kinds += std::string(kinds.empty() ? "" : ", ") + load::KindName(static_cast<PageKind>(k)) +
                 " " + std::to_string(tally.kinds[step][k]);
    }
    pages += static_cast<long>(times.size());
    std::printf("%-12s %8zu %9.1f %9.1f %9.1f   %s\n", kSteps[step], times.size(),
                percentile(times, 50), percentile(times, 99), percentile(times, 99.9),
                kinds.c_str());
  }
  for (int step = 0; step < kStepCount; ++step) {
    std::string name = kSteps[step];
    std::replace(name.begin(), name.end(), ' ', '_');
    std::printf("p99_ms %s %.1f %zu\n", name.c_str(), percentile(tally.latencyMs[step], 99),
                tally.latencyMs[step].size());
  }
  std::sort(all.begin(), all.end());
  std::printf("%-12s %8ld %9.1f %9.1f %9.1f\n", "all", pages, percentile(all, 50),
              percentile(all, 99), percentile(all, 99.9));
  std::printf(
      "users %d, think time %d-%d ms, %.1f s, %.1f pages/s, %ld whole walks, at most %d "
      "requests in flight\n",
      settings.users, settings.thinkMinMs, settings.thinkMaxMs, elapsed, pages / elapsed,
      tally.walks.load(), tally.maxInFlight.load());
  std::printf("kinds:");
  for (int k = 0; k < load::kPageKinds; ++k)
    std::printf(" %s=%ld", load::KindName(static_cast<PageKind>(k)), byKind[k]);
  std::printf(" busy-at-or-below-%d-in-flight=%ld\n", kGatewaySlots,
              tally.busyAtOrBelowLimit.load());

  if (!settings.timeline.empty()) {
    std::ofstream out(settings.timeline);
    out << "second";
    for (int k = 0; k < load::kPageKinds; ++k)
      out << "," << load::KindName(static_cast<PageKind>(k));
    out << "\n";
    const auto seconds = static_cast<std::size_t>(std::ceil(elapsed));
    for (std::size_t s = 0; s < seconds && s < tally.perSecond.size(); ++s) {
      out << s;
      for (long count : tally.perSecond[s])
        out << "," << count;
      out << "\n";
    }
  }
  const bool clean = byKind[static_cast<int>(PageKind::ServerError)] == 0 &&
                     byKind[static_cast<int>(PageKind::NoAnswer)] == 0 &&
                     byKind[static_cast<int>(PageKind::TransportFailure)] == 0 &&
                     byKind[static_cast<int>(PageKind::Unexpected)] == 0 &&
                     tally.busyAtOrBelowLimit.load() == 0;
  std::printf("%s\n", clean ? "PASS every page as expected" : "FAIL some pages not as expected");
  return clean ? 0 : 1;
}
