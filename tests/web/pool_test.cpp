// The module pool under concurrent requests: at most 32 instances busy, the 33rd request
// answered at once with the error page, instances reused, creations never overlapping.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/web/application.h"
#include "platform/web/recording_sink.h"

namespace web {
namespace {

// Holds every request inside its handler until opened.
struct Gate {
  // Guards open and waiting. The held handlers and the test thread share the condition variable
  // below, but each waits for a different predicate.
  std::mutex lock;
  // Two predicates share this one variable: open for the handlers and the waiting count for the
  // test. So every change notifies all waiters, not just one.
  std::condition_variable changed;
  bool open = false;
  // Counts the handlers that have reached the gate. It only grows, so once waitForWaiting(32) has
  // seen 32 it stays true.
  int waiting = 0;

  // Records the arrival and notifies before blocking, so a test waiting for a count wakes while
  // this handler is still held.
  void wait() {
    std::unique_lock guard(lock);
    ++waiting;
    changed.notify_all();
    changed.wait(guard, [this] { return open; });
  }
  // Gives up after 20 seconds and returns false. A pool that never admits enough requests then
  // fails the assertion instead of hanging.
  bool waitForWaiting(int count) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(20), [&] { return waiting >= count; });
  }
  // Sets open under the lock, so no handler can test the predicate between the change and the
  // notification and then sleep forever.
  void release() {
    std::lock_guard guard(lock);
    open = true;
    changed.notify_all();
  }
};

struct Counters {
  std::atomic<int> creating{0};
  // The highest value of creating seen at any moment. A value of 1 means no two OnCreate calls ran
  // at the same time.
  std::atomic<int> mostCreatingAtOnce{0};
  std::atomic<int> created{0};
};

class GatedModule : public TWebModule {
 public:
  GatedModule(Gate& gate, Counters& counters) {
    OnCreate = [&counters](TWebModule&) {
      const int now = ++counters.creating;
      int most = counters.mostCreatingAtOnce.load();
      // Raises the maximum without a lock. On failure compare_exchange_weak reloads most, and the
      // loop ends once this thread has stored now or another thread holds a value at least as
      // large. Example: now 2 with most 1 stores 2; now 1 with most 2 stores nothing.
      while (now > most && !counters.mostCreatingAtOnce.compare_exchange_weak(most, now)) {
      }
      // Keeps each creation in progress for a moment, so two overlapping creations would both show
      // in creating.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++counters.created;
      --counters.creating;
    };
    AddAction("wait", "/wait", TMethodType::mtGet,
              [&gate](TWebActionItem&, TWebRequest&, TWebResponse& response, bool&) {
                // Keeps the instance serving this request busy until the test releases the gate.
                gate.wait();
                response.SetContent("done");
              });
    AddAction("quick", "/quick", TMethodType::mtGet,
              [](TWebActionItem&, TWebRequest&, TWebResponse& response, bool&) {
                response.SetContent("quick");
              });
  }
};

// Fills in only the path; every other request field keeps its default.
RequestData get(const std::string& path) {
  RequestData data;
  data.pathInfo = path;
  return data;
}

TEST(ModulePool, ThirtyThirdConcurrentRequestGetsTheErrorPageAtOnce) {
  Gate gate;
  Counters counters;
  TWebApplication application([&] { return std::make_unique<GatedModule>(gate, counters); });

  constexpr int kRequests = 100;
  // Each thread writes only its own sink and outcome slot, and the test reads them only after the
  // joins.
  std::vector<RecordingSink> sinks(kRequests);
  std::vector<RequestOutcome> outcomes(kRequests);
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i) {
    threads.emplace_back([&, i] {
      TWebRequest request(get("/wait"));
      outcomes[i] = application.HandleRequest(request, sinks[i]);
      // A refused request returns without reaching a handler, so it is counted here while the 32
      // admitted ones are still held.
      if (outcomes[i] == RequestOutcome::Failed)
        ++refused;
    });
  }
  // 32 requests wait inside their handlers; the other 68 were refused without waiting.
  ASSERT_TRUE(gate.waitForWaiting(32));
  // Polls until 68 refusals are counted, with a deadline so that a pool which blocks the extra
  // requests cannot hang the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (refused < kRequests - 32 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(refused.load(), kRequests - 32);
  // Only now can the held handlers finish; joining before this point would never return.
  gate.release();
  for (auto& thread : threads)
    thread.join();

  int handled = 0;
  for (int i = 0; i < kRequests; ++i) {
    if (outcomes[i] == RequestOutcome::Handled) {
      ++handled;
      EXPECT_EQ(sinks[i].body, "done");
    } else {
      EXPECT_EQ(sinks[i].statusCode, 500);
      EXPECT_EQ(sinks[i].body, ErrorPage("Exception",
                                         "Maximum number of concurrent connections exceeded.  "
                                         "Please try again later"));
    }
  }
  EXPECT_EQ(handled, 32);
  EXPECT_EQ(application.InstanceCount(), 32u);
  EXPECT_EQ(application.PeakActive(), 32u);
  EXPECT_EQ(counters.created.load(), 32);
  EXPECT_EQ(counters.mostCreatingAtOnce.load(), 1) << "creations never overlap";
}

TEST(ModulePool, InstancesAreReusedAndNeverExceedTheLimit) {
  Gate gate;
  gate.open = true;
  Counters counters;
  TWebApplication application([&] { return std::make_unique<GatedModule>(gate, counters); });
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  // 100 threads send 20 quick requests each, 2000 in all. More than 32 requests may be busy at
  // once, so refusals are allowed and only their status is checked.
  for (int t = 0; t < 100; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        TWebRequest request(get("/quick"));
        RecordingSink sink;
        const RequestOutcome outcome = application.HandleRequest(request, sink);
        if (outcome == RequestOutcome::Failed) {
          ++failed;
          EXPECT_EQ(sink.statusCode, 500);
        } else {
          EXPECT_EQ(sink.body, "quick");
        }
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_LE(application.InstanceCount(), 32u);
  EXPECT_LE(application.PeakActive(), 32u);
  // Creations equal instances, and there are at most 32 of them across 2000 requests, so instances
  // were reused rather than remade.
  EXPECT_EQ(static_cast<std::size_t>(counters.created.load()), application.InstanceCount());
  EXPECT_EQ(counters.mostCreatingAtOnce.load(), 1);
}

// Requests held inside their handler until their own key is released.
struct KeyedGate {
  std::mutex lock;
  std::condition_variable changed;
  // Keys are never removed, so a later request with an already released key passes straight
  // through.
  std::set<std::string> released;
  int waiting = 0;

  void wait(const std::string& key) {
    std::unique_lock guard(lock);
    ++waiting;
    changed.notify_all();
    // Each waiter checks only its own key, so releasing one key leaves the others held; notify_all
    // makes every waiter recheck.
    changed.wait(guard, [&] { return released.count(key) > 0; });
  }
  bool waitForWaiting(int count) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(20), [&] { return waiting >= count; });
  }
  void release(const std::string& key) {
    std::lock_guard guard(lock);
    released.insert(key);
    changed.notify_all();
  }
};

class NumberedModule : public TWebModule {
 public:
  NumberedModule(KeyedGate& gate, int number) {
    AddAction("hold", "/hold", TMethodType::mtGet,
              [&gate](TWebActionItem&, TWebRequest& request, TWebResponse&, bool&) {
                // The query string is the key, so "/hold" with query "a" waits until release("a").
                gate.wait(request.Query());
              });
    AddAction("who", "/who", TMethodType::mtGet,
              [number](TWebActionItem&, TWebRequest&, TWebResponse& response, bool&) {
                response.SetContent(std::to_string(number));
              });
  }
};

TEST(ModulePool, OldestIdleInstanceIsUsedFirst) {
  KeyedGate gate;
  int made = 0;
  // made grows on each factory call, so the first instance answers 1 and the second 2.
  TWebApplication application([&] { return std::make_unique<NumberedModule>(gate, ++made); });
  const auto hold = [&](const std::string& key) {
    // The thread copies key because it outlives the call that made the thread.
    return std::thread([&application, key] {
      RequestData data = get("/hold");
      data.query = key;
      TWebRequest request(std::move(data));
      RecordingSink sink;
      application.HandleRequest(request, sink);
    });
  };
  std::thread first = hold("a");  // instance 1
  // The first request must be held before the second starts, so the second finds instance 1 busy
  // and needs instance 2.
  ASSERT_TRUE(gate.waitForWaiting(1));
  std::thread second = hold("b");  // instance 2
  ASSERT_TRUE(gate.waitForWaiting(2));
  gate.release("b");  // instance 2 goes idle first
  second.join();
  gate.release("a");
  first.join();

  std::string served;
  // The requests are sent one after another. Each takes the instance that has been idle longest
  // and then becomes the most recently idle, so 2 and 1 alternate.
  for (int i = 0; i < 4; ++i) {
    TWebRequest request(get("/who"));
    RecordingSink sink;
    application.HandleRequest(request, sink);
    served += sink.body;
  }
  EXPECT_EQ(served, "2121");
  // The sequential requests made no third instance.
  EXPECT_EQ(application.InstanceCount(), 2u);
}

}  // namespace
}  // namespace web
