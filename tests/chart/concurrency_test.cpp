// Many threads at once: appends to the shared request log, and whole "/graph" requests that
// each build, draw and encode their own chart while sharing only the log.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "chart/plotserve.h"
#include "chart/request_log.h"
#include "jpeg_decode.h"
#include "platform/web/application.h"
#include "platform/web/recording_sink.h"

namespace {

using plotserve::RequestLog;

// Eight threads add 500 entries each, 4000 in all, with no locking of their own, so any guarding
// of the text lies inside RequestLog. The size check at every 50th entry (i = 0, 50, …, 450, ten
// times per thread) reads the text while other threads are still adding.
TEST(RequestLogConcurrencyTest, AppendsFromManyThreadsStayWholeAndBounded) {
  RequestLog log;
  // Called before any thread starts, so nothing races with it.
  log.Reset();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop variable changes once emplace_back returns; log is
    // captured by reference because every thread shares it.
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 500; ++i) {
        log.Add("thread " + std::to_string(t) + " entry " + std::to_string(i));
        if (i % 50 == 0) {
          EXPECT_LE(log.Text().size(), RequestLog::kLimit);
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  const std::string text = log.Text();
  EXPECT_LE(text.size(), RequestLog::kLimit);
  // Whole entries only: it begins with an entry and ends with one.
  EXPECT_EQ(text.substr(0, 10), "<p>thread ");
  // Had trimming to kLimit cut an entry in two, the first ten characters or the last four would
  // not match.
  EXPECT_EQ(text.substr(text.size() - 4), "</p>");
}

// Six threads send three requests each through one application. Each thread writes only its own
// slot of bodies, keeping its last answer, and the slots are read only after every join.
TEST(GraphConcurrencyTest, ChartsDrawnOnManyThreadsAreEachComplete) {
  web::TWebApplication application(
      []() -> std::unique_ptr<web::TWebModule> { return std::make_unique<TWebModule1>(); });
  std::vector<std::thread> threads;
  // Sized before any thread starts, so no thread's write can move another's slot.
  std::vector<std::string> bodies(6);
  for (std::size_t t = 0; t < bodies.size(); ++t) {
    threads.emplace_back([&application, &bodies, t] {
      for (int i = 0; i < 3; ++i) {
        web::RequestData data;
        data.pathInfo = "/graph";
        data.query = "xmin=0&xmax=10&ymin=0&ymax=10&xgcount=5&ygcount=5&counts=1&gtitle=T" +
                     std::to_string(t) + "&s1.data=1,1;9,9";
        web::TWebRequest request(std::move(data));
        web::RecordingSink sink;
        application.HandleRequest(request, sink);
        EXPECT_EQ(sink.header("Content-Type"), "image/jpeg");
        bodies[t] = sink.body;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const std::string& body : bodies) {
    const auto image = DecodeJpeg(body);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 575);
    EXPECT_EQ(image->height, 430);
  }
  const std::string log = plotserve::TheRequestLog().Text();
  EXPECT_LE(log.size(), RequestLog::kLimit);
  // After 18 requests and trimming to kLimit, the shared log must still hold at least one such
  // line.
  EXPECT_NE(log.find("Created Streams ok"), std::string::npos);
}

}  // namespace
