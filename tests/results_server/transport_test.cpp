// The real program on a free loopback port and an exchange folder: every request type over TCP
// and over the folders, bad frames, and many connections at once.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/corvaneencrypt.h"
#include "results_server/server.h"
#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

namespace fs = std::filesystem;
using Cells = std::vector<std::string>;
using testing::ExchangeOverFolders;
using testing::ExchangeOverTcp;
using testing::SendRaw;

// Fixture: each test gets a fresh temporary folder with a copy of the demo database, an exchange
// folder and a key file, and its own server process run with eight threads and the password-hash
// cost set low.
class TransportTest : public ::testing::Test {
 protected:
  // Members are initialized in their declaration order, so folder_ exists before database_ and
  // exchange_ are taken from it, and both are ready before server_ starts. The comma expression
  // creates the exchange directory and then passes its path. Port 0 asks for a free port, which is
  // read back through server_.port().
  TransportTest()
      : database_(testing::CopyDemoDatabase(folder_)),
        exchange_(folder_.file("exchange")),
        server_({"--database", database_, "--port", "0", "--exchange-folder",
                 (fs::create_directory(exchange_), exchange_), "--key-file",
                 folder_.file("server.key"), "--poll-ms", "20", "--threads", "8", "--pwhash-ops",
                 "1", "--pwhash-mem", "8192"}) {}

  // The program ends cleanly after each test (a sanitizer report in it would fail the exit).
  void TearDown() override { EXPECT_EQ(server_.stop(), 0); }

  // One message of each type, as the gateway's actions fill them, after a logon.
  std::vector<TMMessage> everyRequestType(const std::string& scrambledAccess) {
    std::vector<TMMessage> messages;
    // Appends a message with the fields all requests share and returns a reference to it. The
    // reference is good only until the next add, since emplace_back may move the elements. PROCQ
    // alone gets an empty access field.
    auto add = [&](std::int32_t type) -> TMMessage& {
      messages.emplace_back();
      messages.back().FMsgType = type;
      messages.back().FAccess = type == talvenorchat::kPROCQ ? "" : scrambledAccess;
      messages.back().FReturnCount = "20";
      return messages.back();
    };
    add(talvenorchat::kPATQ).FSearchKey = "SMITH";
    messages.back().FIndexMode = "N";
    add(talvenorchat::kDOCQ).FSearchKey = "";
    add(talvenorchat::kRESPATLQ).FURCode = "1000003";
    add(talvenorchat::kRESDOCLQ).FDocCode = "D002";
    add(talvenorchat::kRESQ).FResultID = "100005 X";
    add(talvenorchat::kRESGQ).FProcedureID = "100005 X";
    TMMessage& procedures = add(talvenorchat::kPROCQ);
    procedures.FSearchKey = "LFT";
    procedures.FResultFormat = "CSV";
    TMMessage& password = add(talvenorchat::kPSWDQ);
    password.FUserName = "clinician";
    password.FOldPassword = "Clinician-2024";
    password.FNewPassword = "Clinician-2025";
    return messages;
  }

  // Cell 1 must be the reply type the table pairs with the request type, and the last cell must
  // echo the message ID; cell 4, when present, is printed on a mismatch. A type missing from the
  // table makes at() throw.
  static void ExpectAnswered(const TMMessage& m, const Cells& reply) {
    const std::map<std::int32_t, std::string> replyType = {
        {talvenorchat::kPATQ, "5"},      {talvenorchat::kDOCQ, "8"},
        {talvenorchat::kRESPATLQ, "10"}, {talvenorchat::kRESDOCLQ, "12"},
        {talvenorchat::kRESQ, "14"},     {talvenorchat::kRESGQ, "17"},
        {talvenorchat::kPROCQ, "19"},    {talvenorchat::kPSWDQ, "30"}};
    // Guards reply[1] and reply.back(); in this void helper the ASSERT returns only from the
    // helper, not from the test.
    ASSERT_GE(reply.size(), 4u) << m.FMsgType;
    EXPECT_EQ(reply[1], replyType.at(m.FMsgType))
        << m.FMsgType << ": " << (reply.size() > 4 ? reply[4] : "");
    EXPECT_EQ(reply.back(), m.FMessageID) << m.FMsgType;
  }

  testing::TempFolder folder_;
  std::string database_;
  std::string exchange_;
  testing::ServerProcess server_;
};

TEST_F(TransportTest, AnswersEveryRequestTypeOverTcp) {
  ASSERT_GT(server_.port(), 0);
  TMMessage logon;
  logon.FMsgType = talvenorchat::kUSERIDQ;
  logon.FMessageID = NewMessageID();
  logon.FUserName = "clinician";
  logon.FPassword = "Clinician-2024";
  logon.FRemoteAddr = "10.0.0.1";
  const Cells logonReply = ExchangeOverTcp(server_.port(), logon);
  ASSERT_EQ(logonReply.at(4), "OK");
  EXPECT_EQ(logonReply.back(), logon.FMessageID);
  // Cell 11 of the logon reply, scrambled with the gateway key, is the access every later request
  // carries. Each request gets a fresh message ID so that the echo in its reply can be matched to
  // it.
  for (TMMessage& m : everyRequestType(EncodeText(logonReply.at(11), GatewayKey()))) {
    m.FMessageID = NewMessageID();
    ExpectAnswered(m, ExchangeOverTcp(server_.port(), m));
  }
}

TEST_F(TransportTest, AnswersEveryRequestTypeThroughTheExchangeFolders) {
  int number = 0;
  auto name = [&] { return "251231235959000" + std::to_string(++number); };
  TMMessage logon;
  logon.FMsgType = talvenorchat::kUSERIDQ;
  logon.FUserName = "clinician";
  logon.FPassword = "Clinician-2024";
  const Cells logonReply = ExchangeOverFolders(exchange_, name(), logon.BuildRequest());
  ASSERT_GE(logonReply.size(), 12u);
  ASSERT_EQ(logonReply.at(4), "OK");
  for (TMMessage& m : everyRequestType(EncodeText(logonReply.at(11), GatewayKey()))) {
    const std::string file = name();
    ExpectAnswered(m, ExchangeOverFolders(exchange_, file, m.BuildRequest()));
    // Once a request is answered, both the request file and its control file must be gone from
    // indata.
    EXPECT_FALSE(fs::exists(exchange_ + "/indata/" + file)) << "request consumed";
    EXPECT_FALSE(fs::exists(exchange_ + "/indata/control/" + file));
  }
}

TEST_F(TransportTest, BadExchangeFilesGetErrorReplies) {
  const Cells garbage = ExchangeOverFolders(exchange_, "garbage1", "not a frame at all");
  ASSERT_GE(garbage.size(), 5u);
  EXPECT_EQ(garbage[1], "15");
  // A control file whose request file is missing.
  { std::ofstream(exchange_ + "/indata/control/lonely1") << " "; }
  // Polls every 20 ms, for at most 10 s, for the reply's control file, and reads the reply only
  // once that file exists.
  for (int waited = 0; waited < 10000 && !fs::exists(exchange_ + "/outdata/control/lonely1");
       waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ifstream in(exchange_ + "/outdata/lonely1", std::ios::binary);
  const std::string reply((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(testing::ParseReply(reply).at(1), "15");
}

TEST_F(TransportTest, BadFramesGetErrorRepliesAndTheServerCarriesOn) {
  std::string allBytes(1, talvenorchat::kSTX);
  // Every byte value but ETX sits between STX and the final ETX, 257 bytes in all. The data
  // therefore holds STX and FS, yet the frame ends only at its last byte.
  for (int b = 0; b < 256; ++b) {
    if (b != talvenorchat::kETX)
      allBytes.push_back(static_cast<char>(b));
  }
  allBytes.push_back(talvenorchat::kETX);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::string fs(1, talvenorchat::kFS);
  // The last case passes 64 KiB (65,536 bytes) with no ETX at all, so the server must reply
  // without ever seeing the frame's end.
  const Case cases[] = {
      {"no STX", "id" + fs + "PATQ" + fs + "5" + fs + "a" + fs + fs + "5" + fs + "N" + fs + "\x03"},
      {"every byte value", allBytes},
      {"wrong field count", "\x02id" + fs + "PATQ" + fs + "5" + fs + "a\x03"},
      {"unknown type", "\x02id" + fs + "DROP TABLE patients" + fs + "1" + fs + "x\x03"},
      {"over 64 KiB without ETX", std::string(70000, 'a')},
  };
  for (const Case& c : cases) {
    const Cells reply = testing::ParseReply(SendRaw(server_.port(), c.bytes));
    ASSERT_GE(reply.size(), 5u) << c.what;
    EXPECT_EQ(reply[1], "15") << c.what;
  }
  // A connection closed before ETX gets nothing, and the server goes on answering.
  EXPECT_EQ(SendRaw(server_.port(), "\x02half a frame", true), "");
  EXPECT_EQ(SendRaw(server_.port(), "", true), "");
  TMMessage m;
  m.FMsgType = talvenorchat::kUSERIDQ;
  m.FUserName = "labadmin";
  m.FPassword = "LabAdmin-2024";
  EXPECT_EQ(ExchangeOverTcp(server_.port(), m).at(4), "OK");
  EXPECT_TRUE(server_.running());
}

TEST_F(TransportTest, LogonTooLongToReadIsRefusedWithBadPasswordOverBothTransports) {
  // A user name and a password of 60,000 characters each make a frame over 64 KiB.
  TMMessage logon;
  logon.FMsgType = talvenorchat::kUSERIDQ;
  logon.FMessageID = NewMessageID();
  logon.FUserName = std::string(60000, 'u');
  logon.FPassword = std::string(60000, 'p');
  // The type and message ID in the reply can only come from the frame's head, since the frame as a
  // whole passes the size limit.
  const Cells overTcp = ExchangeOverTcp(server_.port(), logon);
  ASSERT_GE(overTcp.size(), 8u);
  EXPECT_EQ(overTcp[1], "15");
  EXPECT_EQ(overTcp[4], "bad password");
  EXPECT_EQ(overTcp[5], "USERIDQ");
  EXPECT_EQ(overTcp.back(), logon.FMessageID);
  const Cells overFolders = ExchangeOverFolders(exchange_, "longlogon1", logon.BuildRequest());
  ASSERT_GE(overFolders.size(), 8u);
  EXPECT_EQ(overFolders[4], "bad password");
  EXPECT_EQ(overFolders[5], "USERIDQ");
}

TEST_F(TransportTest, ServesManyConnectionsAtOnce) {
  TMMessage logon;
  logon.FMsgType = talvenorchat::kUSERIDQ;
  logon.FUserName = "clinician";
  logon.FPassword = "Clinician-2024";
  const std::string access =
      EncodeText(ExchangeOverTcp(server_.port(), logon).at(11), GatewayKey());
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  // 64 client threads, eight times the server's threads, send four patient searches each, 256 in
  // all, using one access value taken from a single logon.
  for (int t = 0; t < 64; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        TMMessage m;
        m.FMsgType = talvenorchat::kPATQ;
        m.FMessageID = "c" + std::to_string(t) + "-" + std::to_string(i);
        // Search keys cycle through 300 codes: t = 2, i = 3 gives (8 + 3) % 300 = 11, so the key
        // is "1000012".
        m.FSearchKey = std::to_string(1000001 + (t * 4 + i) % 300);
        m.FIndexMode = "N";
        m.FAccess = access;
        const Cells reply = ExchangeOverTcp(server_.port(), m);
        // A reply counts only if it has type 4, its own search key in cell 3 and its own message
        // ID last, so a reply meant for another request fails the check. good is atomic because
        // every thread adds to it.
        if (reply.size() > 3 && reply[1] == "4" && reply[3] == m.FSearchKey &&
            reply.back() == m.FMessageID)
          ++good;
      }
    });
  }
  for (std::thread& c : clients)
    c.join();
  EXPECT_EQ(good.load(), 256);
}

// The same server in this process, so that thread checkers see its pool, listener and folder
// transport at work together.
TEST(InProcessServerTest, ServesTcpAndFolderClientsAtOnceAndStops) {
  testing::TempFolder folder;
  ServerOptions options;
  options.database = testing::CopyDemoDatabase(folder);
  // Two listeners on port 0 each get a free port, which boundPorts reports, and the folder
  // exchange runs beside them with a 10 ms poll.
  options.ports = {0, 0};
  options.exchangeFolder = folder.path();
  options.pollMilliseconds = 10;
  options.threads = 4;
  options.passwordCost = MinimalPasswordCost();
  Server server(options);
  const std::vector<int> ports = server.boundPorts();
  ASSERT_EQ(ports.size(), 2u);
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  // 16 threads send three logons each, 48 in all. Threads 0, 4, 8 and 12 go through the exchange
  // folder and the rest over TCP, odd threads on the second port and even ones on the first.
  for (int t = 0; t < 16; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        TMMessage m;
        m.FMsgType = talvenorchat::kUSERIDQ;
        // IDs t*10 + i stay distinct because i < 3, so the folder file names "n" + ID never
        // collide; thread 5 uses 50, 51 and 52.
        m.FMessageID = std::to_string(t * 10 + i);
        m.FUserName = "labadmin";
        m.FPassword = "LabAdmin-2024";
        const Cells reply =
            t % 4 == 0 ? ExchangeOverFolders(folder.path(), "n" + m.FMessageID, m.BuildRequest())
                       : ExchangeOverTcp(ports[t % 2], m);
        // Cell 11 is required too, so only a full reply to an accepted logon counts.
        if (reply.size() > 11 && reply[4] == "OK" && reply.back() == m.FMessageID)
          ++good;
      }
    });
  }
  for (std::thread& c : clients)
    c.join();
  EXPECT_EQ(good.load(), 48);
  server.stop();
}

}  // namespace
}  // namespace results_server
