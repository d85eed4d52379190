// Logon capacity of the whole system: the most logons per second that isapi-host, Corvane7.so and
// the results server answer with a p99 under a limit (1 s by default). Logons are posted open
// loop, each at its own scheduled time whatever the answers before it, so that a system falling
// behind shows as latency (measured from the scheduled time, not from when a sender was free).
// The rate steps up by a factor, a few seconds per step, until a step's p99 passes the limit, a
// logon is not answered with a logged-on page (a busy text, an error), or the time is spent.
//
//   logon_capacity --port N [--start-rate 5] [--factor 1.5] [--step-seconds 5]
//                  [--limit-ms 1000] [--max-seconds 60] [--senders 256]
//                  [--user clinician] [--password Clinician-2024]
//
// Prints one line per step and then "capacity_logons_per_second R" (the highest rate that held,
// 0 when none did). Exit code 0 unless the arguments were wrong.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/load/http_client.h"
#include "bench/load/page_reading.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
  std::uint16_t port = 0;
  double startRate = 5;
  double factor = 1.5;
  double stepSeconds = 5;
  double limitMs = 1000;
  double maxSeconds = 60;
  int senders = 256;
  std::string user = "clinician";
  std::string password = "Clinician-2024";
};

struct StepOutcome {
  long sent = 0;
  long loggedOn = 0;
  double p50 = 0;
  double p99 = 0;
};

double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty())
    return 0;
  const auto index = static_cast<std::size_t>(std::ceil(p / 100.0 * sorted.size())) - 1;
  return sorted[std::min(index, sorted.size() - 1)];
}

// One step: `rate` logons a second for the step's time, spread evenly, sent by a pool of senders
// each with its own keep-alive connection.
StepOutcome RunStep(const Settings& settings, double rate) {
  const auto count = std::max(1L, std::lround(rate * settings.stepSeconds));
  const std::string body =
      load::EncodeForm({{"UName", settings.user}, {"PWORD", settings.password}});
  std::atomic<long> next{0};
  std::atomic<long> loggedOn{0};
  std::mutex mutex;
  std::vector<double> latencies;
  const auto start = Clock::now() + std::chrono::milliseconds(50);
  const auto interval = std::chrono::duration<double>(1.0 / rate);
  std::vector<std::thread> senders;
  const int senderCount = static_cast<int>(std::min<long>(settings.senders, count));
  for (int s = 0; s < senderCount; ++s) {
    senders.emplace_back([&, s] {
      // Each sender stands for the computers of other clinicians: an address of its own.
      load::Connection connection(settings.port, 120, load::UserAddress(s + 1));
      std::vector<double> mine;
      for (long i = next++; i < count; i = next++) {
        const auto due =
            start + std::chrono::duration_cast<Clock::duration>(interval * static_cast<double>(i));
        std::this_thread::sleep_until(due);
        const load::Answer answer = connection.send("POST", "/scripts/Corvane7.so/logon", body);
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - due).count());
        if (load::ClassifyPage(answer, "ACCESS") == load::PageKind::Ok)
          ++loggedOn;
      }
      const std::lock_guard lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  for (std::thread& sender : senders)
    sender.join();
  std::sort(latencies.begin(), latencies.end());
  return {count, loggedOn.load(), Percentile(latencies, 50), Percentile(latencies, 99)};
}

bool Parse(int argc, char** argv, Settings& settings) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--port")
      settings.port = static_cast<std::uint16_t>(std::atoi(value));
    else if (name == "--start-rate")
      settings.startRate = std::atof(value);
    else if (name == "--factor")
      settings.factor = std::atof(value);
    else if (name == "--step-seconds")
      settings.stepSeconds = std::atof(value);
    else if (name == "--limit-ms")
      settings.limitMs = std::atof(value);
    else if (name == "--max-seconds")
      settings.maxSeconds = std::atof(value);
    else if (name == "--senders")
      settings.senders = std::atoi(value);
    else if (name == "--user")
      settings.user = value;
    else if (name == "--password")
      settings.password = value;
    else
      return false;
  }
  return argc % 2 == 1 && settings.port != 0 && settings.startRate > 0 && settings.factor > 1 &&
         settings.stepSeconds > 0 && settings.limitMs > 0 && settings.senders > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!Parse(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: logon_capacity --port N [--start-rate 5] [--factor 1.5] "
                 "[--step-seconds 5] [--limit-ms 1000] [--max-seconds 60] [--senders 256] "
                 "[--user U] [--password P]\n");
    return 2;
  }
  const auto begun = Clock::now();
  double capacity = 0;
  for (double rate = settings.startRate;; rate *= settings.factor) {
    const double spent = std::chrono::duration<double>(Clock::now() - begun).count();
    if (spent + settings.stepSeconds > settings.maxSeconds) {
      std::printf("stopped: the next step would pass %.0f s\n", settings.maxSeconds);
      break;
    }
    const StepOutcome step = RunStep(settings, rate);
    const bool held = step.loggedOn == step.sent && step.p99 < settings.limitMs;
    std::printf("rate %.1f/s: %ld logons, %ld logged on, p50 %.1f ms, p99 %.1f ms: %s\n", rate,
                step.sent, step.loggedOn, step.p50, step.p99, held ? "held" : "not held");
    std::fflush(stdout);
    if (!held)
      break;
    capacity = rate;
  }
  std::printf("capacity_logons_per_second %.1f\n", capacity);
  return 0;
}
