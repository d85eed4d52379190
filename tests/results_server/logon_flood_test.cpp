// Logons and password changes hash a password, which takes a core for tens of milliseconds;
// a flood of them (wrong passwords need no account) must not hold up the searches, lists and
// reports of clinicians who are logged on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "common/corvaneencrypt.h"
#include "results_server/folder_transport.h"
#include "results_server/hashing_pool.h"
#include "results_server/passwords.h"
#include "results_server/store.h"
#include "results_server/tcp_listener.h"
#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

using Cells = std::vector<std::string>;
using testing::ExchangeOverFolders;
using testing::ExchangeOverTcp;

// Far dearer than any configured cost: a verification of this hash takes well over a second of
// one core, so that the logons below are still hashing while the short requests are answered.
constexpr PasswordCost kSlowCost{150, 19u * 1024u * 1024u};

void GiveSlowPassword(const std::string& database, const std::string& user,
                      const std::string& password) {
  Store store(database);
  const std::optional<User> found = store.findUser(user);
  ASSERT_TRUE(found.has_value());
  ASSERT_TRUE(store.setPassword(user, HashPassword(password, kSlowCost), found->passwordExpires));
}

TMMessage Logon(const std::string& user, const std::string& password) {
  TMMessage m;
  m.FMsgType = talvenorchat::kUSERIDQ;
  m.FMessageID = NewMessageID();
  m.FUserName = user;
  m.FPassword = password;
  return m;
}

// Every hashing thread of the real program is busy verifying a slow hash; a patient search and a
// result list sent meanwhile are answered before any of those logons.
TEST(LogonFloodTest, SearchesAndListsAreAnsweredWhileEveryHashingThreadIsBusy) {
  constexpr int kHashingThreads = 2;
  testing::TempFolder folder;
  const std::string database = testing::CopyDemoDatabase(folder);
  GiveSlowPassword(database, "labadmin", "LabAdmin-2024");
  testing::ServerProcess server({"--database", database, "--port", "0", "--key-file",
                                 folder.file("server.key"), "--threads", "2", "--hashing-threads",
                                 std::to_string(kHashingThreads)});
  TMMessage clinician = Logon("clinician", "Clinician-2024");
  const Cells logonReply = ExchangeOverTcp(server.port(), clinician);
  ASSERT_EQ(logonReply.at(4), "OK");
  const std::string access = EncodeText(logonReply.at(11), GatewayKey());

  // The order in which the replies came back.
  std::atomic<int> answered{0};
  std::vector<int> logonOrder(kHashingThreads, -1);
  std::vector<Cells> logonReplies(kHashingThreads);
  std::vector<std::thread> logons;
  for (int i = 0; i < kHashingThreads; ++i) {
    logons.emplace_back([&, i] {
      TMMessage m = Logon("labadmin", "not the password");
      logonReplies[i] = ExchangeOverTcp(server.port(), m);
      logonOrder[i] = answered++;
    });
  }
  // Gives the logons time to reach their threads; the short requests must not wait for them.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  TMMessage search;
  search.FMsgType = talvenorchat::kPATQ;
  search.FMessageID = NewMessageID();
  search.FSearchKey = "1000003";
  search.FIndexMode = "N";
  search.FAccess = access;
  const Cells searchReply = ExchangeOverTcp(server.port(), search);
  const int searchOrder = answered++;
  TMMessage list;
  list.FMsgType = talvenorchat::kRESPATLQ;
  list.FMessageID = NewMessageID();
  list.FURCode = "1000003";
  list.FReturnCount = "20";
  list.FAccess = access;
  const Cells listReply = ExchangeOverTcp(server.port(), list);
  const int listOrder = answered++;

  for (std::thread& t : logons)
    t.join();
  EXPECT_EQ(searchReply.at(1), "4");
  EXPECT_EQ(listReply.at(1), "10");
  EXPECT_EQ(searchOrder, 0) << "the search waited for a logon";
  EXPECT_EQ(listOrder, 1) << "the result list waited for a logon";
  for (int i = 0; i < kHashingThreads; ++i) {
    EXPECT_GE(logonOrder[i], 2);
    EXPECT_EQ(logonReplies[i].at(4), "bad password");
  }
  EXPECT_EQ(server.stop(), 0);
}

// Holds hashing threads until it is opened (at the latest when it goes).
class Gate {
 public:
  ~Gate() { open(); }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// The TCP transport and the exchange folders in this process, over a hashing pool of one thread
// and a queue of one, which the test can fill with jobs held at a gate.
class FullHashingQueueTest : public ::testing::Test {
 protected:
  FullHashingQueueTest()
      : database_(testing::CopyDemoDatabase(folder_)),
        exchange_((std::filesystem::create_directory(folder_.file("exchange")),
                   folder_.file("exchange"))),
        makeHandler_([this] {
          return std::make_unique<OwnRequestHandler>(database_, testing::TestSettings());
        }),
        listener_("127.0.0.1", {0}, ConnectionLimits{}, 2),
        folders_(exchange_, 10),
        hashing_(makeHandler_, 1, 1),
        work_(makeHandler_, 1, 8) {
    listener_.start(makeHandler_, {hashing_, work_});
    folders_.start(makeHandler_, {hashing_, work_});
    port_ = listener_.boundPorts().at(0);
  }

  // In the order the server stops them, with the held jobs let go first.
  ~FullHashingQueueTest() override {
    gate_.open();
    listener_.stopAccepting();
    folders_.stop();
    hashing_.stop();
    work_.stop();
    listener_.stop();
  }

  // One job on the hashing thread and one in the queue, both held at the gate.
  void fillTheHashingPool() {
    std::promise<void> running;
    ASSERT_TRUE(hashing_.tryQueue([&](RequestHandler&) {
      running.set_value();
      gate_.pass();
    }));
    running.get_future().wait();
    ASSERT_TRUE(hashing_.tryQueue([this](RequestHandler&) { gate_.pass(); }));
    ASSERT_FALSE(hashing_.tryQueue([](RequestHandler&) {})) << "the queue takes one job";
  }

  std::string logOn() {
    TMMessage m = Logon("clinician", "Clinician-2024");
    const Cells reply = ExchangeOverTcp(port_, m);
    return reply.size() > 11 && reply[4] == "OK" ? EncodeText(reply[11], GatewayKey()) : "";
  }

  static void ExpectBusy(const TMMessage& m, const Cells& reply, const char* how) {
    ASSERT_GE(reply.size(), 8u) << how;
    EXPECT_EQ(reply[1], "15") << how;
    EXPECT_EQ(reply[2], "Try again in a moment.") << how;
    EXPECT_EQ(reply[3], "503") << how;
    EXPECT_EQ(reply[4], "busy") << how;
    EXPECT_EQ(reply[5], m.FMsgType == talvenorchat::kUSERIDQ ? "USERIDQ" : "PSWDQ") << how;
    EXPECT_EQ(reply.back(), m.FMessageID) << how;
  }

  testing::TempFolder folder_;
  std::string database_;
  std::string exchange_;
  HandlerFactory makeHandler_;
  TcpListener listener_;
  FolderTransport folders_;
  HashingPool hashing_;
  HashingPool work_;
  Gate gate_;
  int port_ = 0;
};

TEST_F(FullHashingQueueTest, LogonsPastTheQueueAreBusyAtOnceAndEverythingElseIsAnswered) {
  const std::string access = logOn();
  ASSERT_FALSE(access.empty());
  fillTheHashingPool();

  // Searches, lists and reports do not queue behind the hashing, on either transport.
  struct Short {
    std::int32_t type;
    const char* replyType;
  };
  int number = 0;
  for (const Short& c : {Short{talvenorchat::kPATQ, "4"}, Short{talvenorchat::kRESPATLQ, "10"},
                         Short{talvenorchat::kRESQ, "14"}, Short{talvenorchat::kPROCQ, "19"}}) {
    TMMessage m;
    m.FMsgType = c.type;
    m.FMessageID = NewMessageID();
    m.FAccess = access;
    m.FSearchKey = c.type == talvenorchat::kPROCQ ? "LFT" : "1000003";
    m.FIndexMode = "N";
    m.FURCode = "1000003";
    m.FResultID = "100005 X";
    m.FReturnCount = "20";
    EXPECT_EQ(ExchangeOverTcp(port_, m).at(1), c.replyType) << "over TCP: " << c.type;
    const Cells overFolders =
        ExchangeOverFolders(exchange_, "short" + std::to_string(++number), m.BuildRequest());
    ASSERT_GE(overFolders.size(), 2u) << "through the folders: " << c.type;
    EXPECT_EQ(overFolders[1], c.replyType) << "through the folders: " << c.type;
  }

  // A logon and a password change find the queue full.
  TMMessage logon = Logon("clinician", "Clinician-2024");
  ExpectBusy(logon, ExchangeOverTcp(port_, logon), "logon over TCP");
  TMMessage change;
  change.FMsgType = talvenorchat::kPSWDQ;
  change.FMessageID = NewMessageID();
  change.FAccess = access;
  change.FUserName = "clinician";
  change.FOldPassword = "Clinician-2024";
  change.FNewPassword = "Clinician-2025";
  ExpectBusy(change, ExchangeOverTcp(port_, change), "password change over TCP");
  logon.FMessageID = NewMessageID();
  ExpectBusy(logon, ExchangeOverFolders(exchange_, "logon1", logon.BuildRequest()),
             "logon through the folders");

  // Once the held jobs are done, logons are answered again (the pool may take a moment to take
  // the held jobs off its queue; a logon meanwhile is still busy).
  gate_.open();
  std::string again;
  for (int tries = 0; tries < 300 && again.empty(); ++tries) {
    again = logOn();
    if (again.empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(again.empty());
}

}  // namespace
}  // namespace results_server
