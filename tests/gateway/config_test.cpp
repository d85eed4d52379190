/*
 * Checks how the gateway reads its configuration text into TGatewayState and how set-up finds that
 * file. The first test passes one text per case to ReadConfiguration with a fresh state and lets a
 * per-case lambda check the fields. Together the cases pin down the name=value rules: names ignore
 * case, the first of two lines wins, values keep their blanks, and absent keys keep their
 * defaults. Other tests run set-up through a GatewaySandbox, derive module paths from a library
 * path, cover a configuration that cannot be read, and parse whole decimal numbers.
 */
#include "gateway/config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/corvaneencrypt.h"
#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "gateway/slots.h"
#include "platform/web/recording_sink.h"
#include "tests/gateway/gateway_sandbox.h"

namespace {

using gateway_test::GatewaySandbox;
using gateway_test::WriteText;

// The name goes to SCOPED_TRACE so that a failing check names the rule it belongs to.
struct ConfigCase {
  const char* name;
  std::string text;
  std::function<void(const TGatewayState&)> check;
};

using Ports = std::vector<std::int32_t>;

TEST(ConfigurationTest, EveryKeyFollowsItsRule) {
  // Most values are taken as written, but some keys have their own handling. Ports split on commas
  // and an unreadable entry reads 0. tokenkey and replylimit fall back when out of range.
  // commsmethod turns a word into 2, and the two class keys lose their quotes and get wrapped.
  const std::vector<ConfigCase> cases = {
      {"two ports with a blank", "corvaneports=800, 801",
       [](const TGatewayState& s) {
         EXPECT_EQ(s.CorvanePorts, (Ports{800, 801}));
         EXPECT_EQ(s.PortCount, 2);
       }},
      {"empty and unreadable port entries read 0", "corvaneports=800,,x",
       [](const TGatewayState& s) {
         // The empty item and "x" both read 0 but keep their places in the list.
         EXPECT_EQ(s.CorvanePorts, (Ports{800, 0, 0}));
       }},
      {"a final comma adds no entry", "corvaneports=800,",
       [](const TGatewayState& s) { EXPECT_EQ(s.CorvanePorts, (Ports{800})); }},
      {"the token key byte is a setting", "tokenkey=17",
       [](const TGatewayState& s) { EXPECT_EQ(s.TokenKey, 17); }},
      {"a token key outside a byte keeps the built-in one", "tokenkey=256",
       [](const TGatewayState& s) { EXPECT_EQ(s.TokenKey, 0x5A); }},
      {"the reply limit is a setting", "replylimit= 65536",
       [](const TGatewayState& s) { EXPECT_EQ(s.ReplyLimit, 65536); }},
      {"a reply limit that is no positive number keeps the default", "replylimit=0",
       [](const TGatewayState& s) { EXPECT_EQ(s.ReplyLimit, 4 * 1024 * 1024); }},
      {"no reply limit keeps the default", "",
       [](const TGatewayState& s) { EXPECT_EQ(s.ReplyLimit, 4 * 1024 * 1024); }},
      {"no token key keeps the built-in one", "",
       [](const TGatewayState& s) { EXPECT_EQ(s.TokenKey, 0x5A); }},
      {"no port line gives the single port 0", "",
       [](const TGatewayState& s) {
         // Even without a port line the list holds one entry, so PortCount is 1 and PortIndex 0
         // points into it.
         EXPECT_EQ(s.CorvanePorts, (Ports{0}));
         EXPECT_EQ(s.PortCount, 1);
         EXPECT_EQ(s.PortIndex, 0);
         EXPECT_EQ(s.MessageNumber, 1);
       }},
      {"commsmethod 1 with blanks selects the folders", "commsmethod= 1 ",
       [](const TGatewayState& s) { EXPECT_EQ(s.CommsMethod, 1); }},
      {"commsmethod as a word selects the socket", "commsmethod=folders",
       [](const TGatewayState& s) { EXPECT_EQ(s.CommsMethod, 2); }},
      {"commsmethod other numbers stay as read", "commsmethod=3",
       [](const TGatewayState& s) { EXPECT_EQ(s.CommsMethod, 3); }},
      {"commsmethod missing selects the socket", "",
       [](const TGatewayState& s) { EXPECT_EQ(s.CommsMethod, 2); }},
      {"names match without regard to case", "PROTOCOL=https",
       [](const TGatewayState& s) { EXPECT_EQ(s.Protocol, "https"); }},
      {"a blank before the = makes another name", "protocol =https",
       [](const TGatewayState& s) { EXPECT_EQ(s.Protocol, ""); }},
      {"the first of two lines counts", "webserver=first\r\nWEBSERVER=second",
       [](const TGatewayState& s) { EXPECT_EQ(s.WebServer.get(), "first"); }},
      {"values are kept with their blanks and further =", "graphdefaults= a=b \nscripts=/s",
       [](const TGatewayState& s) {
         // Only the first = separates name from value, so " a=b " keeps its inner = and both
         // blanks.
         EXPECT_EQ(s.GraphDefaults, " a=b ");
         EXPECT_EQ(s.Scripts.get(), "/s");
       }},
      {"lone CR ends a line", "templates=/t/\rcorvaneroot=/root\r",
       [](const TGatewayState& s) {
         // A lone CR ends a line just as LF does, so neither value keeps a trailing CR.
         EXPECT_EQ(s.Templates, "/t/");
         EXPECT_EQ(s.CorvaneRoot, "/root");
       }},
      {"lines without = are ignored", "just words\ncomdirectory=/x/",
       [](const TGatewayState& s) { EXPECT_EQ(s.ComDirectory, "/x/"); }},
      {"listrowclass loses its quotes and gets fixed ones", "listrowclass=\"odd\"",
       [](const TGatewayState& s) { EXPECT_EQ(s.ListRowClass, " class=\"odd\""); }},
      {"rowresultclass likewise; empty stays empty", "rowresultclass=r\"x",
       [](const TGatewayState& s) {
         // Every quote is removed, so r"x becomes rx, before the value is wrapped in class="...".
         // An unset key stays empty rather than getting an empty class.
         EXPECT_EQ(s.RowResultClass, " class=\"rx\"");
         EXPECT_EQ(s.ListRowClass, "");
       }},
      {"showimages with a leading blank stays off, confirmmesgids is trimmed",
       "showimages= yes\nconfirmmesgids= yes",
       [](const TGatewayState& s) {
         // showimages compares the value untrimmed, so " yes" leaves it off, while confirmmesgids
         // trims first and accepts it.
         EXPECT_FALSE(s.ShowImages);
         EXPECT_TRUE(s.ConfirmMesgIds);
       }},
      {"showimages Yes is on", "showimages=Yes",
       [](const TGatewayState& s) { EXPECT_TRUE(s.ShowImages); }},
      {"securityoverridden True overrides", "securityoverridden=True",
       [](const TGatewayState& s) { EXPECT_TRUE(s.SecurityOverridden); }},
      {"securityoverriden yes overrides", "securityoverriden=yes",
       [](const TGatewayState& s) { EXPECT_TRUE(s.SecurityOverridden); }},
      {"a blank before true does not override", "securityoverridden= true",
       [](const TGatewayState& s) { EXPECT_FALSE(s.SecurityOverridden); }},
      {"passwordmin reads a number", "passwordmin=12",
       [](const TGatewayState& s) { EXPECT_EQ(s.PasswordMin, 12); }},
      {"passwordmin that is no number gives 8", "passwordmin=twelve",
       [](const TGatewayState& s) { EXPECT_EQ(s.PasswordMin, 8); }},
      {"defaults of the list and page settings", "",
       [](const TGatewayState& s) {
         EXPECT_EQ(s.GoButtonInput, "<input type=\"submit\" value=\">\" class=\"gobutton\">");
         EXPECT_EQ(s.PatEnquiry, "RESULT,PROCDESC,SDATE,VDATE,CODE,NAME,GRAPH+IMAGE,DEPT");
         EXPECT_EQ(s.DocEnquiry, "RESULT,PROCDESC,SDATE,VDATE,CODE,NAME,GRAPH+IMAGE,DEPT");
         EXPECT_EQ(s.PatList, "URCODE,NAME,DOB,ADDRESS");
         EXPECT_EQ(s.DocList, "DOCCODE,NAME,PROVCODE,ADDRESS");
         EXPECT_EQ(s.AltTableColour, "#FFFFFF");
         EXPECT_EQ(s.UnvalidatedImage, "");
         EXPECT_FALSE(s.ConfirmMesgIds);
         EXPECT_EQ(s.LogFileName, "/tmp/corvane.log.htm");
         EXPECT_TRUE(s.SecurityExemptUsers.empty());
       }},
      {"configured list and page settings",
       "patlist=A\ndoclist=B\nalttablecolour=#000\n"
       "GoButtonInput=<b>\npatenquiry=P\ndocenquiry=D",
       [](const TGatewayState& s) {
         EXPECT_EQ(s.PatList, "A");
         EXPECT_EQ(s.DocList, "B");
         EXPECT_EQ(s.AltTableColour, "#000");
         EXPECT_EQ(s.GoButtonInput, "<b>");
         EXPECT_EQ(s.PatEnquiry, "P");
         EXPECT_EQ(s.DocEnquiry, "D");
       }},
      {"exempt users are trimmed and empty items dropped", "securityexemptusers= bob , ,Alice,",
       [](const TGatewayState& s) {
         EXPECT_EQ(s.SecurityExemptUsers, (std::vector<std::string>{"bob", "Alice"}));
       }},
      {"the log file moves with its key", "LogFile=/var/log/corvane.htm",
       [](const TGatewayState& s) { EXPECT_EQ(s.LogFileName, "/var/log/corvane.htm"); }},
      {"server, seed and image settings are taken as they stand",
       "corvaneserver=127.0.0.1\nsecurityseed=s1\nimagebuttondata=i\nUnvalidatedImage=u.gif",
       [](const TGatewayState& s) {
         EXPECT_EQ(s.CorvaneServer, "127.0.0.1");
         EXPECT_EQ(s.SecuritySeed, "s1");
         EXPECT_EQ(s.ImageButtonData, "i");
         EXPECT_EQ(s.UnvalidatedImage, "u.gif");
       }},
      {"binary bytes and a line without end still set up",
       std::string("\0\xff=\x01\n", 5) + "scripts=\x80\x81",
       [](const TGatewayState& s) { EXPECT_EQ(s.Scripts.get(), "\x80\x81"); }},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    TGatewayState state;
    // A value that is no number leaves PasswordMin as it was, so the case starts from the value
    // set-up would have given.
    state.PasswordMin = 8;  // the set-up's value before the file is read
    gateway::ReadConfiguration(c.text, state);
    c.check(state);
  }
}

TEST(ConfigurationTest, SetUpReadsTheFileBesideTheLibrary) {
  // The sandbox writes this text as the configuration beside the library and runs set-up, so every
  // check below reflects set-up plus this file.
  GatewaySandbox sandbox("corvaneports=7001,7002\ncommsmethod=1\ntokenkey=33\n");
  const TGatewayState& state = sandbox.state();
  // The configured key byte scrambles and reads every token from now on.
  EXPECT_EQ(GatewayKey(), 33);
  // The key byte is process-wide, so it goes back to the built-in one before any later token is
  // scrambled with 33.
  SetGatewayKey(kBuiltInGatewayKey);
  const std::string root = sandbox.root().string();
  EXPECT_EQ(state.ModuleDir, root + "/scripts/lab/");
  EXPECT_EQ(state.ModuleParentDir, root + "/scripts/");
  EXPECT_EQ(state.ModuleFileName, "Corvane7.so");
  EXPECT_EQ(state.ConfigFileName, "Corvane7.dat");
  EXPECT_EQ(state.CorvanePorts, (Ports{7001, 7002}));
  EXPECT_EQ(state.CommsMethod, 1);
  EXPECT_EQ(state.Protocol, "http");
  EXPECT_EQ(state.DebugLevel, 1);
  EXPECT_EQ(state.ServerErrors.get(), "<p>No server errors.</p>");
  EXPECT_EQ(state.UserLock, -1);
  EXPECT_EQ(state.LogLock, -1);
  EXPECT_EQ(state.NextUser, 0);
  EXPECT_EQ(state.LogTicket, 0);
  EXPECT_EQ(state.PasswordMin, 8);
  EXPECT_EQ(state.MessageNumber, 1);
  // 301 slots make index 300 valid, and a fresh slot starts out not busy.
  ASSERT_EQ(state.Users.size(), 301u);
  EXPECT_FALSE(GatewayState().User(300).FBusy);
}

TEST(ConfigurationTest, ModulePathsOfOtherNames) {
  TGatewayState state;
  // Only the last extension is replaced, so "Corvane7.test.so" gives "Corvane7.test.dat". A name
  // with no extension gets ".dat" appended.
  gateway::SetModulePaths(state, "/srv/www/Corvane7.test.so");
  EXPECT_EQ(state.ModuleDir, "/srv/www/");
  EXPECT_EQ(state.ModuleFileName, "Corvane7.test.so");
  EXPECT_EQ(state.ConfigFileName, "Corvane7.test.dat");
  gateway::SetModulePaths(state, "/Corvane7");
  EXPECT_EQ(state.ModuleDir, "/");
  EXPECT_EQ(state.ConfigFileName, "Corvane7.dat");
}

TEST(ConfigurationTest, UnreadableFileLeavesAGatewayThatSendsNothing) {
  for (const bool asFolder : {false, true}) {
    SCOPED_TRACE(asFolder ? "configuration path is a folder" : "configuration file missing");
    gateway_test::TempFolder scratch;
    const auto lab = scratch.path() / "lab";
    std::filesystem::create_directories(asFolder ? lab / "Corvane7.dat" : lab);
    // Swapping in a fresh state lets set-up run again against the scratch folder. The previous
    // state is restored at the end so later tests see the sandbox's state again.
    auto previous = gateway::ReplaceGatewayStateForTests(std::make_unique<TGatewayState>());
    gateway::EnsureGatewaySetUp(GatewayState(), (lab / "Corvane7.so").string());
    TGatewayState& state = GatewayState();
    EXPECT_EQ(state.Scripts.get(), "failed to load");
    EXPECT_EQ(state.Protocol, "failed to load");
    EXPECT_EQ(state.WebServer.get(), "failed to load");
    EXPECT_EQ(state.Templates, "failed to load");
    EXPECT_EQ(state.CommsMethod, 0);
    EXPECT_EQ(state.PasswordMin, 8);
    // The parent folder is still derived from the library path even though the file could not be
    // read.
    EXPECT_EQ(state.ModuleParentDir, scratch.path().string() + "/");
    EXPECT_TRUE(state.CorvanePorts.empty());
    EXPECT_EQ(state.SecureUsers, "");
    EXPECT_EQ(state.ServerErrors.get(), "<p>No server errors.</p>");

    TCorvaneModule module;
    web::RecordingSink sink;
    web::TWebResponse response(sink);
    // With no ports configured, the exchange answers 0 and writes nothing to the page.
    EXPECT_EQ(module.ServerExchange(1, response), 0);
    EXPECT_EQ(response.Content(), "");
    gateway::ReplaceGatewayStateForTests(std::move(previous));
  }
}

TEST(ConfigurationTest, WholeDecimalNumbers) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  };
  // Accepted forms are optional leading blanks, an optional sign and decimal digits that fit in 32
  // bits. Trailing blanks, a $ or 0x prefix, empty text and a lone sign all fail, and 2147483648
  // fails because it overflows.
  for (const Case& c :
       {Case{"42", true, 42}, Case{"  -7", true, -7}, Case{"+3", true, 3},
        Case{"2147483647", true, 2147483647}, Case{"-2147483648", true, -2147483647 - 1},
        Case{"2147483648", false, 0}, Case{"$10", false, 0}, Case{"1 ", false, 0},
        Case{"", false, 0}, Case{"-", false, 0}, Case{"0x1", false, 0}}) {
    SCOPED_TRACE(c.text);
    std::int32_t value = 0;
    EXPECT_EQ(gateway::ReadWholeDecimal(c.text, value), c.ok);
    // The value is compared only on success, because a failed read gives no promise about it.
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
