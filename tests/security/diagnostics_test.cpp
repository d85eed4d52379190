// The diagnostic pages byte for byte: the error list, the status page (with busy slots, their
// patient names masked, and a held user lock), "/setlog" with its options and the help text.
#include <gtest/gtest.h>

#include "gateway/gateway_state.h"
#include "gateway/log.h"
#include "gateway/slots.h"
#include "platform/rtl/clock.h"
#include "tests/security/security_fixture.h"

namespace {

using security_test::Answer;
using security_test::GatewayFixture;

// Head that opens the error list, the status page and every /setlog answer; its meta tags ask the
// browser not to cache the page.
const std::string kHead =
    "<HTML><HEAD>\r\n"
    "<META HTTP-EQUIV=\"Expires\" CONTENT=\"Fri, Jun 12 1981 10:20:00 GMT\">\r\n"
    "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\r\n"
    "<META HTTP-EQUIV=\"Cache-Control\" CONTENT=\"no-cache\">\r\n"
    "</HEAD><BODY>";
// Pages are compared byte for byte, so the closing tags stay in the order the page writes them.
const std::string kSetLogTitle = kHead + "<p><BIG><BIG><u>Set Log Features</big></big></u></p>";

class DiagnosticsTest : public ::testing::Test {
 protected:
  // listrowclass shows on the status page as the RowList class, and confirmmesgids=yes shows as
  // "Yes".
  DiagnosticsTest()
      : clock_(gateway_test::kTestStart),
        gateway_("listrowclass=odd\r\ncommsmethod=1\r\nconfirmmesgids=yes\r\n") {
    // The clock is installed before any request, so timestamps in log entries are repeatable.
    clock_.install();
  }

  // The status page up to the busy users, as this gateway's settings make it.
  std::string statusHead(const std::string& lock) {
    // NextUser is read when statusHead is called, so it must be called with no request between the
    // page and the comparison.
    const TGatewayState& s = GatewayState();
    // Max Users 300, Debug Level 1 and Minimum Password Length 8 are the values this configuration
    // does not set. The lock argument carries its own "</p>" because the page writes either "Not
    // Set</p>" or "<u>Set to 42</p>".
    return kHead +
           "<p><B><Big><Big><U> Corvane V 7.5.1:0 - Show Busy Status </big></big></u></b></p>" +
           "<p><B><Big>System Info:</big></u></b></p><p><b>Max Users:</b> 300</p>" +
           "<p><b>Next User:</b> " + std::to_string(s.NextUser.load()) + "</p>" +
           "<p><b>User Lock:</b> " + lock + "<p><b>Debug Level:</b> 1</p>" +
           "<p><b>Minimum Password Length:</b> 8</p><p><b>Comms Method:</b> 1</p>" +
           "<p><b>Script Instance Name</b> Corvane7.so</p>" + "<p><b>Script Path:</b> " +
           (gateway_.sandbox().root() / "scripts" / "lab").string() + "/</p>" +
           "<p><b>RowList Class:</b>  class=\"odd\"</p><p><b>Rowresult Class:</b> </p>" +
           "<p><b>Config File:</b> " + (gateway_.sandbox().root() / "scripts").string() +
           "/Corvane7.dat<p><b>URL Path:</b> /scripts/Corvane7.so/ShowBusy</p>" +
           "<p><b>Confirm Message IDs:</b> Yes</p><p><b>HTTPS Security :</b> Active</p>" +
           "<p><B><Big>Busy Users:</big></u></b></p>";
  }

  // The query goes as the fourth argument, with an empty body.
  Answer setlog(const std::string& query) { return gateway_.run("GET", "/setlog", "", query); }

  // Members are built in declaration order, so the clock exists before the gateway.
  rtl::ManualClock clock_;
  GatewayFixture gateway_;
};

TEST_F(DiagnosticsTest, ShowErrorsRightAfterStartUp) {
  // With no entries, the page shows the fixed "No server errors." line.
  EXPECT_EQ(gateway_.run("GET", "/showerrors").body,
            kHead + "<p>No server errors.</p></BODY></HTML>");
  LogServerError("one entry");
  // A POST with different capitals reaches the same page; its body is the head, the error list as
  // stored, and the end tags.
  const Answer answer = gateway_.run("POST", "/Showerrors");
  EXPECT_EQ(answer.body, kHead + GatewayState().ServerErrors.get() + "</BODY></HTML>");
  EXPECT_NE(answer.body.find(" - one entry</p>"), std::string::npos);
}

TEST_F(DiagnosticsTest, ShowBusyWithEverySlotFree) {
  // The fifth argument is the path the page shows as "URL Path"; the query "x=1" changes nothing.
  EXPECT_EQ(gateway_.run("GET", "/ShowBusy", "", "x=1", "/scripts/Corvane7.so/ShowBusy").body,
            statusHead("Not Set</p>") + "<p><B>No busy users.</b></p></BODY></HTML>");
}

TEST_F(DiagnosticsTest, ShowBusyListsBusySlotsInOrderWithPatientNamesMasked) {
  TGatewayState& state = GatewayState();
  // Slots are made busy out of order, 17 then 3, so the page's listing proves they are shown by
  // slot number.
  state.User(17).FBusy = true;
  state.User(17).FUName = "<b>nurse</b>";
  state.User(3).FBusy = true;
  state.User(3).FUName = "drsmith";
  state.User(3).FPatientName = "SMITH, John";
  state.UserLock = 42;
  const std::string page =
      gateway_.run("GET", "/showBusy", "", "", "/scripts/Corvane7.so/ShowBusy").body;
  // The user name is shown escaped; a patient name shows as five asterisks and an empty one as
  // "()".
  EXPECT_EQ(page, statusHead("<u>Set to 42</p>") +
                      "<p><b>User 3  </b> drsmith (*****)</p>"
                      "<p><b>User 17  </b> &lt;b&gt;nurse&lt;/b&gt; ()</p>"
                      "</BODY></HTML>");
  // Beyond the byte comparison, no part of the patient's name may appear anywhere.
  EXPECT_EQ(page.find("SMITH"), std::string::npos);
  // GatewayState is shared by every test in the process, so the slots are freed and the lock set
  // back to -1.
  state.User(3).FBusy = false;
  state.User(17).FBusy = false;
  state.UserLock = -1;
}

TEST_F(DiagnosticsTest, SetLogOptions) {
  struct Case {
    const char* query;
    std::string body;
    int level;
  };
  const std::string end = "</body></HTML>";
  // Cases run in order on shared state: "$10" is read as hexadecimal 16, the key's capitals do not
  // matter, and "ten" or an empty query leaves the level at 16 from the case before.
  const Case cases[] = {
      {"debuglevel=7", kSetLogTitle + "<p> Set <U>Debugging Level</u> to :<b>7</b></p>" + end, 7},
      {"DEBUGLEVEL=-3", kSetLogTitle + "<p> Set <U>Debugging Level</u> to :<b>-3</b></p>" + end,
       -3},
      {"debuglevel=$10", kSetLogTitle + "<p> Set <U>Debugging Level</u> to :<b>16</b></p>" + end,
       16},
      {"debuglevel=ten", kSetLogTitle + "<b>Unknown option<p>" + end, 16},
      {"", kSetLogTitle + "<b>Unknown option<p>" + end, 16},
      {"debuglevel=0&savelog=1",
       kSetLogTitle + "<p> Set <U>Debugging Level</u> to :<b>0</b></p>" +
           "<p><b>Log Save Result</b>: OK</p>" + end,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(setlog(c.query).body, c.body);
    EXPECT_EQ(GatewayState().DebugLevel.load(), c.level);
  }
  // Level 0 saved nothing.
  EXPECT_FALSE(std::filesystem::exists(gateway_.sandbox().logFile()));
}

// The second save succeeds only if the first released the log lock.
TEST_F(DiagnosticsTest, ABareSavelogSavesAndASecondSaveFindsTheLockFreeAgain) {
  LogServerError("entry to save");
  const std::string saved = kSetLogTitle + "<p><b>Log Save Result</b>: OK</p></body></HTML>";
  EXPECT_EQ(setlog("Savelog").body, saved);
  EXPECT_EQ(setlog("SaveLog=yes").body, saved);
  EXPECT_NE(security_test::ReadText(gateway_.sandbox().logFile()).find("entry to save"),
            std::string::npos);
}

TEST_F(DiagnosticsTest, ASaveWhileTheLogLockStaysTakenFails) {
  // AcquireLogLock gives -1 when the lock cannot be taken; here it is held through the save and
  // released afterwards so later saves work.
  const std::int32_t ticket = AcquireLogLock();
  ASSERT_NE(ticket, -1);
  EXPECT_EQ(setlog("savelog").body,
            kSetLogTitle + "<p><b>Save Failed :</b> could not gain a Log Lock!</p></body></HTML>");
  ReleaseLogLock(ticket);
}

// A missing folder and a full disk (/dev/full fails every write with ENOSPC) alike: the save
// line shows the failure, and the entries stay in the list for the next save.
TEST_F(DiagnosticsTest, ALogFileThatCannotBeWrittenShowsTheErrorAndKeepsTheEntries) {
  for (const char* file : {"/nonexistent-folder/corvane.log.htm", "/dev/full"}) {
    SCOPED_TRACE(file);
    // A fresh gateway for each file, since the log file is fixed in the configuration.
    GatewayFixture broken(std::string("logfile=") + file + "\r\n");
    LogServerError("entry");
    const std::string page = broken.run("GET", "/setlog", "", "savelog").body;
    // The error text after "ERR-" varies, so only the start is checked (rfind at 0) together with
    // the 18-character "</p></body></HTML>" ending.
    EXPECT_EQ(page.rfind(kSetLogTitle + "<p><b>Log Save Result</b>: ERR-", 0), 0u) << page;
    EXPECT_EQ(page.substr(page.size() - 18), "</p></body></HTML>");
    // After the failed save, the entry is still listed by /showerrors.
    EXPECT_NE(broken.run("GET", "/showerrors").body.find(" - entry</p>"), std::string::npos);
  }
}

// The four pages answer only clients whose address is in "diagnosticaddresses" (loopback when
// it is not set), whatever way the address is written; any other client gets a plain 403 and
// changes nothing.
TEST(DiagnosticsAddressTest, OnlyListedAddressesReachThePages) {
  struct Case {
    std::string config;
    std::string remote;
    bool allowed;
  };
  const std::string listed = "diagnosticaddresses= 10.0.0.5 ,2001:db8::7\r\n";
  const std::vector<Case> cases = {
      {"", "127.0.0.1", true},
      {"", "::1", true},
      {"", "::ffff:127.0.0.1", true},
      {"", "0:0:0:0:0:0:0:1", true},
      {"", "[::1]", true},
      {"", "127.0.0.2", false},
      {"", "10.0.0.5", false},
      {"", "", false},
      {"", "localhost", false},
      {listed, "10.0.0.5", true},
      {listed, "::ffff:10.0.0.5", true},
      {listed, "2001:DB8:0::7", true},
      {listed, "127.0.0.1", false},
      {listed, "10.0.0.50", false},
      {"diagnosticaddresses=none\r\n", "127.0.0.1", false},
      // A value that names no address closes the pages, even when it is only separators.
      {"diagnosticaddresses=, ,\r\n", "127.0.0.1", false},
      {"diagnosticaddresses=,\r\n", "::1", false},
      {"diagnosticaddresses= \r\n", "127.0.0.1", true},
  };
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"/showerrors", ""},
      {"/showBusy", ""},
      {"/showinfo", ""},
      {"/setlog", "debuglevel=7&savelog"},
  };
  for (const Case& c : cases) {
    GatewayFixture gateway(c.config);
    gateway.remoteAddress = c.remote;
    // An entry is logged first so that an allowed /setlog save has something to write.
    LogServerError("an entry");
    for (const auto& [path, query] : pages) {
      SCOPED_TRACE(c.config + " from \"" + c.remote + "\" " + path);
      const security_test::Answer answer = gateway.run("GET", path, "", query);
      if (c.allowed) {
        EXPECT_EQ(answer.status, 200);
      } else {
        EXPECT_EQ(answer.status, 403);
        EXPECT_EQ(answer.body,
                  "<html><head><title>403 Forbidden</title></head><body><h1>403 "
                  "Forbidden</h1></body></html>");
      }
    }
    // Level 7 and a log file appear only when /setlog was answered; a refused client leaves the
    // level at 1 and writes no file.
    EXPECT_EQ(GatewayState().DebugLevel.load(), c.allowed ? 7 : 1);
    EXPECT_EQ(std::filesystem::exists(gateway.sandbox().logFile()), c.allowed);
  }
}

TEST_F(DiagnosticsTest, ShowInfoIsTheFixedHelpText) {
  // The help text has no kHead and is the same whatever the settings.
  EXPECT_EQ(gateway_.run("GET", "/ShowInfo").body,
            "<html><body><p><u><b>Debug Options</b></u></p><br>"
            "<p><b><i>/ShowBusy</i></b> Shows the status of the users Memory Blocks and User "
            "locks</p><br>"
            "<p><b><i>/Showerrors</i></b> Shows the in-memory log.</p><br>"
            "<p><b><i>/ShowInfo</i></b> Shows this message.</p><br>"
            "<p><b><i>/SetLog</i></b> Allows changing of log settings:<br>"
            "<i>/SetLog?<b>debuglevel=XX</b></i> sets the debug level (1-10) 10 logs the most "
            "information<br>"
            "<i>/SetLog?<b>Savelog</b></i> saves the log to disk immediately</p></body></html>");
}

}  // namespace
