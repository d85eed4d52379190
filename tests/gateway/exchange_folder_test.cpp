// The folder transport, with the results server's side played inside the gateway's own wait:
// the sleep between two looks for the reply writes the reply files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "common/KtStringManip.h"
#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "gateway/slots.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/web/recording_sink.h"
#include "tests/gateway/gateway_sandbox.h"

namespace {

namespace fs = std::filesystem;
using gateway_test::kTestStart;
using gateway_test::ReadText;
using gateway_test::WriteText;

const std::string STX = "\x02", ETX = "\x03", FS = "\x1c";

class FolderExchangeTest : public ::testing::Test {
 protected:
  FolderExchangeTest()
      : clock_(kTestStart),
        sandbox_("commsmethod=1\ncomdirectory=" + (scratch_.path() / "comms").string() + "/\n") {
    fs::create_directories(comms());
    slot_ = module_.GetNextUser();
    message().FMsgType = talvenorchat::kDOCQ;
    message().FSearchKey = "JONES";
    message().FUserName = "bob";
    // The peer: at each sleep of the gateway's wait, `peer` may answer the request.
    rtl::setClock([this] { return clock_.now(); });
    rtl::setSleep([this](unsigned ms) {
      clock_.advanceMilliseconds(ms);
      ++sleeps_;
      if (peer_)
        peer_();
    });
  }
  ~FolderExchangeTest() override {
    rtl::setClock(nullptr);
    rtl::setSleep(nullptr);
  }

  fs::path comms() const { return scratch_.path() / "comms"; }
  TMMessage& message() { return GatewayState().User(slot_).FMessage; }
  std::int32_t exchange() { return module_.ServerExchange(slot_, response_); }

  // The name of a request in indata/control not answered yet, or empty.
  std::string pendingRequest() const {
    if (!fs::exists(comms() / "indata" / "control"))
      return "";
    for (const auto& entry : fs::directory_iterator(comms() / "indata" / "control")) {
      const std::string name = entry.path().filename().string();
      if (!done_.count(name))
        return name;
    }
    return "";
  }
  // Answers the pending request with `reply` (once).
  void answerWith(const std::string& reply) {
    peer_ = [this, reply] {
      const std::string name = pendingRequest();
      if (name.empty())
        return;
      WriteText(comms() / "outdata" / name, reply);
      WriteText(comms() / "outdata" / "control" / name, "x");
      answered_ = name;
      done_.insert(name);
    };
  }

  gateway_test::TempFolder scratch_;
  rtl::ManualClock clock_;
  gateway_test::GatewaySandbox sandbox_;
  TCorvaneModule module_;
  std::int32_t slot_ = 0;
  web::RecordingSink sink_;
  web::TWebResponse response_{sink_};
  std::function<void()> peer_;
  std::string answered_;
  std::set<std::string> done_;
  int sleeps_ = 0;
};

TEST_F(FolderExchangeTest, ReplyFileIsReadAndBothReplyFilesDeleted) {
  answerWith(STX + "0" + FS + "8" + FS + "2" + ETX);
  EXPECT_EQ(exchange(), 99);
  EXPECT_EQ(message().FReply, (TStringarray{"0", "8", "2"}));
  ASSERT_FALSE(answered_.empty());
  // Name: the fifteen digits of a fresh stamp and the counter, which went from 1 to 2.
  EXPECT_EQ(answered_.size(), 16u);
  EXPECT_EQ(answered_.back(), '2');
  EXPECT_EQ(ReadText(comms() / "indata" / answered_), message().BuildRequest());
  EXPECT_EQ(ReadText(comms() / "indata" / "control" / answered_), " ");
  EXPECT_FALSE(fs::exists(comms() / "outdata" / answered_));
  EXPECT_FALSE(fs::exists(comms() / "outdata" / "control" / answered_));
  EXPECT_EQ(sleeps_, 1);
}

TEST_F(FolderExchangeTest, NoReplyTimesOutAfterThirtySecondsAndLeavesTheRequest) {
  const rtl::TDateTime start = rtl::Now();
  EXPECT_EQ(exchange(), -1);
  const double waited = (rtl::Now() - start) * rtl::kMillisecondsPerDay;
  // Looks every 200 ms until more than 30 s have passed.
  EXPECT_NEAR(waited, 30200, 1);
  EXPECT_EQ(response_.Content(), "Timed Out waiting for response.");
  const std::string name = pendingRequest();
  ASSERT_FALSE(name.empty());
  EXPECT_TRUE(fs::exists(comms() / "indata" / name));
  EXPECT_NE(GatewayState().ServerErrors.get().find(" - Timeout.</p>"), std::string::npos);
}

TEST_F(FolderExchangeTest, ReplyFileOverTheLimitIsNotReadAndIsDeleted) {
  // 9 MiB, over the default limit of 4 MiB, with its end byte.
  answerWith(STX + "0" + FS + std::string(9 << 20, 'x') + ETX);
  EXPECT_EQ(exchange(), -4);
  EXPECT_TRUE(message().FReply.empty());
  EXPECT_EQ(message().FReply.capacity(), 0u);
  EXPECT_NE(GatewayState().ServerErrors.get().find(
                "Reply from the results server is larger than the limit of 4194304 bytes."),
            std::string::npos);
  EXPECT_FALSE(fs::exists(comms() / "outdata" / answered_));
  EXPECT_FALSE(fs::exists(comms() / "outdata" / "control" / answered_));
}

TEST_F(FolderExchangeTest, EmptyReplyFileAnswersMinusOneAndIsDeleted) {
  answerWith("");
  EXPECT_EQ(exchange(), -1);
  EXPECT_EQ(response_.Content(), "Empty Message returned from Results Server.");
  EXPECT_FALSE(fs::exists(comms() / "outdata" / answered_));
  EXPECT_FALSE(fs::exists(comms() / "outdata" / "control" / answered_));
  EXPECT_NE(GatewayState().ServerErrors.get().find("No data in Returned file."), std::string::npos);
}

TEST_F(FolderExchangeTest, ReplyEndingBeforeEtxAnswersItsLastParserAnswer) {
  answerWith(STX + "0" + FS + "cut");
  EXPECT_EQ(exchange(), 0);
  answerWith(std::string("junk") + STX);
  EXPECT_EQ(exchange(), 1);
}

TEST_F(FolderExchangeTest, MissingReplyFileIsAReadError) {
  peer_ = [this] {
    const std::string name = pendingRequest();
    if (!name.empty())
      WriteText(comms() / "outdata" / "control" / name, "x");
  };
  EXPECT_EQ(exchange(), -1);
  EXPECT_EQ(response_.Content(), "Error writing or reading communcations files.");
  EXPECT_NE(GatewayState().ServerErrors.get().find(" - Directory Read/Write Error: "),
            std::string::npos);
  EXPECT_TRUE(fs::is_empty(comms() / "outdata" / "control"));
}

// An exchange file that cannot be opened because the process has no descriptor left ends the
// request with EOutOfResources (which the web framework answers 503, "try again"), not with
// the page about files that cannot be written or read.
TEST_F(FolderExchangeTest, NoDescriptorLeftIsNoFileError) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers check memory through a pipe of their own, which cannot be opened while no
  // descriptor is left: every checked call would then report a fault of its own.
  GTEST_SKIP() << "needs a process without sanitizers";
#endif
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const auto useUpDescriptors = [&saved] {
    rlimit none = saved;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_NOFILE, &none);
  };
  struct Case {
    std::string name;
    bool whileWaiting;  // the descriptors run out after the request was written
  };
  for (const Case& c : {Case{"writing the request", false}, Case{"reading the reply", true}}) {
    SCOPED_TRACE(c.name);
    answerWith(STX + "1" + FS + "ok" + ETX);
    if (c.whileWaiting) {
      peer_ = [this, answer = peer_, &useUpDescriptors] {
        answer();
        useUpDescriptors();
      };
    } else {
      useUpDescriptors();
    }
    bool outOfResources = false;
    try {
      exchange();
    } catch (const rtl::EOutOfResources&) {
      outOfResources = true;
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(outOfResources);
    EXPECT_EQ(response_.Content().find("communcations files"), std::string::npos);
  }
}

TEST_F(FolderExchangeTest, MissingCommsFolderAnswersMinusOne) {
  fs::remove_all(comms());
  EXPECT_EQ(exchange(), -1);
  EXPECT_EQ(response_.Content(),
            "Communication Directory \"" + comms().string() + "/\" Does not exist.bob");
  EXPECT_NE(GatewayState().ServerErrors.get().find("Comms directory does not exist."),
            std::string::npos);
  EXPECT_FALSE(fs::exists(comms()));
}

TEST_F(FolderExchangeTest, WrongIdentifierIsLoggedButTheReplyIsUsed) {
  GatewayState().ConfirmMesgIds = true;
  answerWith(STX + "0" + FS + "<3>000000000000000" + ETX);
  EXPECT_EQ(exchange(), 99);
  EXPECT_EQ(StrCount(GatewayState().ServerErrors.get(), "had the wrong message ID"), 1);
}

TEST_F(FolderExchangeTest, MessageNumberWrapsAfter99999) {
  GatewayState().MessageNumber = 99999;
  answerWith(STX + "0" + ETX);
  EXPECT_EQ(exchange(), 99);
  EXPECT_EQ(answered_.back(), '1');
  EXPECT_EQ(answered_.size(), 16u);
  EXPECT_EQ(GatewayState().MessageNumber, 1);
}

}  // namespace
