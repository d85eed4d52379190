// The registration handshake in-process with a manual clock: "/security" issues a code, an
// acknowledgement computed by the tool is accepted in the issue hour and the next one only,
// the registration file and the cookie, the refusals, and "/deleteAuthority".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "gateway/gateway_state.h"
#include "gateway/logon/security_code.h"
#include "gateway/slots.h"
#include "messages/talvenorchatunit.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"
#include "platform/web/html_escape.h"
#include "tests/security/ack_tool.h"
#include "tests/security/security_fixture.h"

namespace {

using security_test::Answer;
using security_test::Form;
using security_test::GatewayFixture;
using security_test::SecurityKey;
using security_test::ToolAcknowledgement;
using security_test::ToolAuthorisationCode;
using security_test::ToolSecurityCode;
namespace fs = std::filesystem;

// The same seed goes into the gateway's configuration and into key_, so the tool's codes and
// acknowledgements match the gateway's.
constexpr const char* kSeed = "Ward-Seed";

// A TDateTime is a date plus a time of day, so the sum is that minute with zero seconds.
rtl::TDateTime At(int year, int month, int day, int hour, int minute) {
  return rtl::EncodeDate(year, month, day) + rtl::EncodeTime(hour, minute, 0, 0);
}

// Sorted names of a folder's entries, empty when the folder does not exist, so listings can be
// compared in a fixed order.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  if (fs::exists(folder)) {
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class RegistrationTest : public ::testing::Test {
 protected:
  // The clock starts at 10:05 on 14 December 2026, inside hour stamp 2026121410; any extra
  // configuration lines follow the seed line, and the clock is installed only after the gateway
  // fixture is built.
  explicit RegistrationTest(const std::string& config = "")
      : clock_(At(2026, 12, 14, 10, 5)),
        gateway_(std::string("securityseed=") + kSeed + "\r\n" + config) {
    clock_.install();
  }

  // The code the tool expects for `letters` issued at the hour stamp `hour`.
  std::string code(const std::string& letters, const std::string& hour) const {
    // The hour stamp is year, month, day and hour run together, as in "2026121410" for hour 10 of
    // 14 December 2026.
    return ToolAuthorisationCode(key_, letters, hour);
  }

  Answer checkAuthority(const std::string& authorisationCode, const std::string& acknowledgement,
                        const std::string& userName = "drsmith",
                        const std::string& description = "Ward 4 desk",
                        const std::string& actualName = "Dr Jo Smith") {
    // The SESSIONID is made at the clock's current time, so the stamp check passes wherever the
    // test has set the clock; Uname is the user name that the answers, cookies and files use.
    return gateway_.post("/checkauthority", Form({{"SESSIONID", NewMessageID()},
                                                  {"authorisationcode", authorisationCode},
                                                  {"acknowledgement", acknowledgement},
                                                  {"Description", description},
                                                  {"ActualName", actualName},
                                                  {"NetUser", "jsmith"},
                                                  {"PhoneNum", "555 0101"},
                                                  {"Uname", userName}}));
  }

  // Registers `letters` issued at 10:05 with the tool's acknowledgement, at the clock's time.
  Answer registerIssuedAt1005(const std::string& letters = "ABD") {
    // The code is issued for hour 10 whatever the clock reads now, so tests can move the clock to
    // see which times still accept it.
    const std::string issued = code(letters, "2026121410");
    return checkAuthority(issued, ToolAcknowledgement(key_, issued));
  }

  rtl::ManualClock clock_;
  GatewayFixture gateway_;
  SecurityKey key_{kSeed};
};

TEST_F(RegistrationTest, SecurityShowsACodeOfThreeLettersAThroughEAndTheHourThatTheToolAccepts) {
  // The body is exactly "CODE=" followed by three letters and a signed number, so substr(5) is the
  // code itself.
  const Answer page = gateway_.run("GET", "/security");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(page.body, match, std::regex("CODE=([A-E]{3})(-?[0-9]+)")))
      << page.body;
  // The number depends on the letters and the hour, so it must equal the tool's code for the same
  // letters issued in hour 10.
  EXPECT_EQ(page.body.substr(5), code(match[1], "2026121410"));
  const Answer answer =
      checkAuthority(page.body.substr(5), ToolAcknowledgement(key_, page.body.substr(5)));
  EXPECT_EQ(answer.body, "SET drsmith");
  // The slot is free again.
  EXPECT_FALSE(GatewayState().User(1).FBusy.load());
}

TEST_F(RegistrationTest, AcceptedDuringTheIssueHourAndTheNextOneOnly) {
  struct Case {
    int hour, minute;
    bool accepted;
  };
  // Issued at 10:05: 10:59 and 11:59 lie in the issue hour and the next, and 12:00 is the first
  // minute past both.
  for (const Case& c : {Case{10, 59, true}, Case{11, 59, true}, Case{12, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute));
    clock_.set(At(2026, 12, 14, c.hour, c.minute));
    EXPECT_EQ(registerIssuedAt1005().body, c.accepted ? "SET drsmith" : "FAIL");
  }
}

TEST_F(RegistrationTest, ACodeIssuedBeforeMidnightIsAcceptedInTheFirstHourOfTheNextDay) {
  // Hour 23 of 14 December; its next hour is hour 0 of the 15th, so the window crosses the date.
  const std::string issued = code("CAB", "2026121423");
  clock_.set(At(2026, 12, 15, 0, 30));
  EXPECT_EQ(checkAuthority(issued, ToolAcknowledgement(key_, issued)).body, "SET drsmith");
}

TEST_F(RegistrationTest, OnlyTheLettersOfThePostedCodeCountAndTheirCaseMatters) {
  const std::string issued = code("EEA", "2026121410");
  const std::string acknowledgement = ToolAcknowledgement(key_, issued);
  // The acknowledgement is that of the full issued code, yet "EEA999" passes because only its
  // letters count, while lower-case letters make it a different code that fails.
  EXPECT_EQ(checkAuthority("EEA999", acknowledgement).body, "SET drsmith");
  EXPECT_EQ(checkAuthority("eea" + issued.substr(3), acknowledgement).body, "FAIL");
}

TEST_F(RegistrationTest, AnAcceptedRegistrationWritesSixLinesAndSetsTheCookieFor365Days) {
  // A time with seconds, later than the issue, so the Time line is shown to come from the moment
  // of registration.
  clock_.set(At(2026, 12, 14, 10, 20) + rtl::EncodeTime(0, 0, 30, 0));
  const Answer answer = registerIssuedAt1005("ABD");
  ASSERT_EQ(answer.body, "SET drsmith");
  const std::string issued = code("ABD", "2026121410");
  // The file is named user name, underscore, the full issued code, then ".qnu".
  const fs::path file = gateway_.registrations() / ("drsmith_" + issued + ".qnu");
  // Six CRLF lines with labels padded to one width; User is the Uname field and Username the
  // NetUser field.
  EXPECT_EQ(security_test::ReadText(file),
            "Name     : Dr Jo Smith\r\n"
            "Time     : " +
                rtl::DateTimeToStr(rtl::Now()) +
                "\r\n"
                "User     : drsmith\r\n"
                "Desc     : Ward 4 desk\r\n"
                "Phone    : 555 0101\r\n"
                "Username : jsmith\r\n");
  const std::vector<std::string> cookies = answer.cookies();
  ASSERT_EQ(cookies.size(), 1u);
  // rfind(expected, 0) == 0 checks that the cookie starts with expected.
  const std::string expected = "Corvane_drsmith=" + ToolSecurityCode(key_, "drsmith") +
                               "; domain=www.example.test; path=/; expires=";
  EXPECT_EQ(cookies[0].rfind(expected, 0), 0u) << cookies[0];
  // Expires 365 days after 14 December 2026, which falls in December 2027.
  EXPECT_NE(cookies[0].find(" Dec 2027 "), std::string::npos) << cookies[0];
  // Out of reach of page scripts and of other sites' requests; not secure over plain http.
  EXPECT_NE(cookies[0].find("; HttpOnly; SameSite=Lax"), std::string::npos) << cookies[0];
  EXPECT_EQ(cookies[0].find("secure"), std::string::npos) << cookies[0];
}

TEST_F(RegistrationTest, RefusalsWriteNothingAndSetNoCookie) {
  const std::string issued = code("BBB", "2026121410");
  const std::string good = ToolAcknowledgement(key_, issued);
  struct Case {
    const char* why;
    std::string acknowledgement, userName, description, actualName;
  };
  // Each case changes one field of an accepted registration; the NUL case builds a nine-byte
  // string so the NUL and the x after it stay in the name, where a plain literal would end at the
  // NUL.
  const Case cases[] = {
      {"no description", good, "drsmith", "", "Dr Jo Smith"},
      {"no name", good, "drsmith", "Ward 4 desk", ""},
      {"wrong acknowledgement", good + "1", "drsmith", "Ward 4 desk", "Dr Jo Smith"},
      {"empty acknowledgement", "", "drsmith", "Ward 4 desk", "Dr Jo Smith"},
      {"slash in the name", good, "../drsmith", "Ward 4 desk", "Dr Jo Smith"},
      {"backslash in the name", good, "..\\drsmith", "Ward 4 desk", "Dr Jo Smith"},
      {"colon in the name", good, "c:drsmith", "Ward 4 desk", "Dr Jo Smith"},
      {"NUL in the name", good, std::string("drsmith\0x", 9), "Ward 4 desk", "Dr Jo Smith"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Answer answer =
        checkAuthority(issued, c.acknowledgement, c.userName, c.description, c.actualName);
    EXPECT_EQ(answer.body, "FAIL");
    EXPECT_TRUE(answer.cookies().empty());
  }
  // No case left a file, and the refusals added nothing to the log.
  EXPECT_TRUE(FilesIn(gateway_.registrations()).empty());
  EXPECT_EQ(GatewayState().ServerErrors.get(), gateway::kNoServerErrors);
}

// Any user name may register a computer, whatever bytes it holds beyond those that could never
// be part of a file name: the cookie name keeps every byte that a cookie name may hold and
// writes the others %XX, so that nothing of the name can reach the header raw.
TEST_F(RegistrationTest, EveryUserNameGetsACookieNameThatKeepsItsPlainBytes) {
  const std::string issued = code("BBB", "2026121410");
  const std::string good = ToolAcknowledgement(key_, issued);
  struct Case {
    std::string name;
    std::string cookieName;  // empty: refused at both actions
    bool registers;          // false: "/checkauthority" refuses, "/deleteAuthority" does not
  };
  // The literal "b\xE9" "b" is split because a hex escape takes every hex digit after it, so
  // "\xE9b" would be a single character; the 15 cases marked true are the files counted at the
  // end.
  const std::vector<Case> cases = {
      {"Dr.J_Smith-2", "Corvane_Dr.J_Smith-2", true},
      {"o'brien", "Corvane_o'brien", true},
      {"bob@ward", "Corvane_bob%40ward", true},
      {"b\xE9"
       "b",
       "Corvane_b%E9b", true},
      {"bob smith", "Corvane_bob%20smith", true},
      {"bob;", "Corvane_bob%3B", true},
      {"=", "Corvane_%3D", true},
      {"bob,ann\"", "Corvane_bob%2Cann%22", true},
      {"~!#$&'+^`|", "Corvane_~!#$&'+^`|", true},
      // "%" is written %25, so that no two names share a cookie.
      {"a@b", "Corvane_a%40b", true},
      {"a%40b", "Corvane_a%2540b", true},
      {"a;", "Corvane_a%3B", true},
      {"a%3B", "Corvane_a%253B", true},
      {"100%", "Corvane_100%25", true},
      // A name with a listing pattern's character is refused at registration only.
      {"C*", "Corvane_C*", false},
      {"bob=1; Max-Age=99999999; Domain=example.org; x",
       "Corvane_bob%3D1%3B%20Max-Age%3D99999999%3B%20Domain%3Dexample.org%3B%20x", true},
      // Control bytes never go into a registration file; the cookie can still be overwritten.
      {"bob\r\nSet-Cookie: x=1", "Corvane_bob%0D%0ASet-Cookie%3A%20x%3D1", false},
      {"bob\tx", "Corvane_bob%09x", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each name is registered and then deleted with a fresh stamp; deletion is checked for every
    // name, registration success only for those marked true.
    const Answer registration = checkAuthority(issued, good, c.name);
    const Answer deletion =
        gateway_.post("/deleteAuthority", Form({{"SESSIONID", NewMessageID()}, {"Uname", c.name}}));
    // An empty name is refused by both actions.
    if (c.cookieName.empty()) {
      EXPECT_EQ(deletion.body, "FAIL");
      EXPECT_TRUE(deletion.cookies().empty()) << deletion.headers;
    } else {
      ASSERT_EQ(deletion.cookies().size(), 1u) << deletion.headers;
      // The deletion cookie carries the same %XX cookie name that registration sets, so it
      // overwrites that cookie.
      EXPECT_EQ(deletion.cookies()[0].rfind(c.cookieName + "=Deleted;", 0), 0u)
          << deletion.cookies()[0];
    }
    if (!c.registers) {
      // A refused name gets some other page, so only the success answer and the cookie are ruled
      // out.
      EXPECT_NE(registration.body, "SET " + web::HtmlEscape(c.name));
      EXPECT_TRUE(registration.cookies().empty()) << registration.headers;
      continue;
    }
    // The body shows the name HTML-escaped, while the cookie name uses %XX.
    EXPECT_EQ(registration.body, "SET " + web::HtmlEscape(c.name));
    ASSERT_EQ(registration.cookies().size(), 1u) << registration.headers;
    EXPECT_EQ(registration.cookies()[0].rfind(
                  c.cookieName + "=" + ToolSecurityCode(key_, c.name) + "; domain=", 0),
              0u)
        << registration.cookies()[0];
    // The file name keeps the user name's raw bytes, not the cookie form.
    EXPECT_TRUE(
        std::filesystem::exists(gateway_.registrations() / (c.name + "_" + issued + ".qnu")));
  }
  // Only the names that registered have a file, all in the registration folder.
  EXPECT_EQ(FilesIn(gateway_.registrations()).size(), 15u);
}

// Every accepted registration leaves one line in the log (whatever the debug level above 0):
// the user name, escaped, and the time; never the code.
TEST_F(RegistrationTest, EveryAcceptedRegistrationIsLoggedWithoutItsCode) {
  // Any level above 0 logs accepted registrations, so 1 is enough.
  GatewayState().DebugLevel = 1;
  const std::string issued = code("BBB", "2026121410");
  const std::string good = ToolAcknowledgement(key_, issued);
  // The quote and angle brackets come back as &#39;, &lt; and &gt; both in the body and in the log
  // line.
  ASSERT_EQ(checkAuthority(issued, good, "o'brien<b>").body, "SET o&#39;brien&lt;b&gt;");
  // A refused registration under a name of its own, so its absence from the log can be checked by
  // that name.
  ASSERT_EQ(checkAuthority(issued, good + "1", "refused").body, "FAIL");
  const std::string log = GatewayState().ServerErrors.get();
  EXPECT_NE(log.find("Computer registered for user o&#39;brien&lt;b&gt; at " +
                     rtl::DateTimeToStr(rtl::Now())),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("refused"), std::string::npos) << log;
  EXPECT_EQ(log.find(issued), std::string::npos) << log;
  EXPECT_EQ(log.find(good), std::string::npos) << log;
}

// A name that a folder listing would read as a pattern ("*", "?") or as a set ("[") is refused
// with a page that says why; nothing is written and no cookie is set.
TEST_F(RegistrationTest, NamesWithPatternCharactersAreRefusedWithAPageThatSaysWhy) {
  const std::string issued = code("BBB", "2026121410");
  const std::string good = ToolAcknowledgement(key_, issued);
  // Each of *, ? and [ appears at the start, middle or end of a name, and "x*<b>" also checks that
  // the name is escaped in the page.
  for (const std::string name : {"C*", "*", "clin?cian", "[ab]", "a[", "x*<b>"}) {
    SCOPED_TRACE(name);
    const Answer answer = checkAuthority(issued, good, name);
    EXPECT_NE(answer.body.find("<title>This user name cannot be registered"), std::string::npos)
        << answer.body;
    EXPECT_NE(answer.body.find(web::HtmlEscape(name)), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find("*, ? or ["), std::string::npos) << answer.body;
    EXPECT_TRUE(answer.cookies().empty()) << answer.headers;
  }
  EXPECT_TRUE(FilesIn(gateway_.registrations()).empty());
}

// Registering the same user with the same code again replaces the file's details; the log keeps
// what the file held and what it holds now.
TEST_F(RegistrationTest, ARegistrationOverAnExistingFileLogsTheOldAndTheNewDetails) {
  // Level 1 so that the replacement is logged.
  GatewayState().DebugLevel = 1;
  const std::string issued = code("ABD", "2026121410");
  const std::string good = ToolAcknowledgement(key_, issued);
  ASSERT_EQ(checkAuthority(issued, good, "drsmith", "Ward 4 desk", "Dr Jo Smith").body,
            "SET drsmith");
  // The first registration's time, which the replacement entry must quote as the old Time.
  const std::string firstTime = rtl::DateTimeToStr(rtl::Now());
  EXPECT_EQ(GatewayState().ServerErrors.get().find("replaced"), std::string::npos);
  // Still hour 10, so the same issued code is accepted again and names the same file.
  clock_.set(At(2026, 12, 14, 10, 30));
  ASSERT_EQ(checkAuthority(issued, good, "drsmith", "Ward <9>", "Mallory").body, "SET drsmith");
  const std::string log = GatewayState().ServerErrors.get();
  const std::size_t line = log.find("Registration of user drsmith replaced");
  ASSERT_NE(line, std::string::npos) << log;
  // Log entries end with "</p>", so this cuts out just the replacement entry.
  const std::string entry = log.substr(line, log.find("</p>", line) - line);
  EXPECT_NE(entry.find("was Name: Dr Jo Smith; Time: " + firstTime +
                       "; User: drsmith; Desc: Ward 4 desk; Phone: 555 0101; Username: jsmith"),
            std::string::npos)
      << entry;
  // The new description is escaped in the log, as names are elsewhere.
  EXPECT_NE(entry.find("now Name: Mallory; Time: " + rtl::DateTimeToStr(rtl::Now()) +
                       "; User: drsmith; Desc: Ward &lt;9&gt;; Phone: 555 0101; Username: jsmith"),
            std::string::npos)
      << entry;
  EXPECT_EQ(log.find(issued), std::string::npos) << log;
  // The file now holds the second set of details, Name line first.
  EXPECT_EQ(security_test::ReadText(gateway_.registrations() / ("drsmith_" + issued + ".qnu"))
                .find("Name     : Mallory\r\n"),
            0u);
}

TEST_F(RegistrationTest, OneFilePerUserLettersAndHour) {
  // Registering the same letters twice in hour 10 rewrites one file; a code issued in hour 11
  // makes a second.
  registerIssuedAt1005("ABD");
  clock_.set(At(2026, 12, 14, 10, 40));
  registerIssuedAt1005("ABD");
  EXPECT_EQ(FilesIn(gateway_.registrations()).size(), 1u);
  clock_.set(At(2026, 12, 14, 11, 10));
  const std::string later = code("ABD", "2026121411");
  EXPECT_EQ(checkAuthority(later, ToolAcknowledgement(key_, later)).body, "SET drsmith");
  EXPECT_EQ(FilesIn(gateway_.registrations()),
            (std::vector<std::string>{"drsmith_" + code("ABD", "2026121410") + ".qnu",
                                      "drsmith_" + later + ".qnu"}));
}

// A registration names a person, a ward and a telephone: only its owner may read the file,
// whatever the process's umask.
TEST_F(RegistrationTest, ARegistrationFileIsReadableByItsOwnerOnly) {
  // With umask 0 nothing is masked off, so the owner-only mode must come from the gateway itself;
  // the previous mask is restored at once.
  const ::mode_t previous = ::umask(0);
  const Answer answer = registerIssuedAt1005("ABD");
  ::umask(previous);
  ASSERT_EQ(answer.body, "SET drsmith");
  const fs::path file =
      gateway_.registrations() / ("drsmith_" + code("ABD", "2026121410") + ".qnu");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(RegistrationTest, FailedSessionChecksRedirectAndTakeNoSlot) {
  const std::string issued = code("ABD", "2026121410");
  // Made at 10:05 and posted at 10:25, so the stamp is 20 minutes old and redirects as timed out.
  const std::string stamp = NewMessageID();
  clock_.set(At(2026, 12, 14, 10, 25));
  Answer answer = gateway_.post("/checkauthority", Form({{"SESSIONID", stamp}}));
  EXPECT_EQ(answer.redirect, "http://www.example.test/corvane/corvanelogontimeout.htm");
  // An unreadable stamp redirects to the invalid-form page instead.
  answer = gateway_.post("/deleteAuthority", Form({{"SESSIONID", "garbage"}}));
  EXPECT_EQ(answer.redirect, "http://www.example.test/corvane/invalidform.htm");
  // NextUser still 0 shows that neither request took a user slot.
  EXPECT_EQ(GatewayState().NextUser.load(), 0);
}

TEST_F(RegistrationTest, DeleteAuthorityOverwritesTheCookieWhereTheRegistrationPutIt) {
  // No registration exists for drsmith here; deletion still answers UNSET and overwrites the
  // cookie.
  const Answer answer = gateway_.post("/deleteAuthority",
                                      Form({{"SESSIONID", NewMessageID()}, {"Uname", "drsmith"}}));
  EXPECT_EQ(answer.body, "UNSET drsmith");
  const std::vector<std::string> cookies = answer.cookies();
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(
      cookies[0].rfind("Corvane_drsmith=Deleted; domain=www.example.test; path=/; expires=", 0), 0u)
      << cookies[0];
  // Fourteen days before 14 December 2026, and not marked secure over plain http.
  EXPECT_NE(cookies[0].find(" 30 Nov 2026 "), std::string::npos) << cookies[0];
  EXPECT_EQ(cookies[0].find("secure"), std::string::npos) << cookies[0];
}

class RegistrationOverHttpsTest : public RegistrationTest {
 protected:
  // The https setting and a web server of "." follow the seed line.
  RegistrationOverHttpsTest() : RegistrationTest("protocol=https\r\nwebserver=.\r\n") {}
};

TEST_F(RegistrationOverHttpsTest, AWebServerSettingOfDotSendsNoDomainAndBothCookiesAreSecure) {
  const Answer registration = registerIssuedAt1005();
  ASSERT_EQ(registration.cookies().size(), 1u);
  // With "." the cookie carries no domain attribute at all, so a browser keeps it for the
  // answering host only.
  EXPECT_EQ(registration.cookies()[0].find("domain"), std::string::npos);
  EXPECT_NE(registration.cookies()[0].find("; HttpOnly; SameSite=Lax; secure"), std::string::npos)
      << registration.cookies()[0];
  const Answer deletion = gateway_.post(
      "/deleteAuthority", Form({{"SESSIONID", NewMessageID()}, {"Uname", "drsmith"}}));
  ASSERT_EQ(deletion.cookies().size(), 1u);
  EXPECT_EQ(deletion.cookies()[0].find("domain"), std::string::npos);
  EXPECT_NE(deletion.cookies()[0].find("; secure"), std::string::npos) << deletion.cookies()[0];
}

class RegistrationWithPortTest : public RegistrationTest {
 protected:
  RegistrationWithPortTest() : RegistrationTest("webserver=127.0.0.1:8080\r\n") {}
};

TEST_F(RegistrationWithPortTest, TheCookieDomainLeavesOutThePort) {
  const Answer registration = registerIssuedAt1005();
  ASSERT_EQ(registration.cookies().size(), 1u);
  EXPECT_NE(registration.cookies()[0].find("; domain=127.0.0.1; path=/;"), std::string::npos)
      << registration.cookies()[0];
}

// The registration folder is taken from the configuration with or without its final "/", and
// one that cannot be made is logged while the registration still succeeds.
class RegistrationFolderTest : public ::testing::Test {
 protected:
  // No gateway member: each registerWith call builds its own gateway with the folder it is given,
  // so one test can try several settings.
  RegistrationFolderTest() : clock_(At(2026, 12, 14, 10, 5)) { clock_.install(); }

  Answer registerWith(const std::string& folderSetting) {
    // Seed "s" serves the gateway and the tool alike; secureusers names the registration folder.
    GatewayFixture gateway("securityseed=s\r\nsecureusers=" + folderSetting + "\r\n");
    const std::string issued = ToolAuthorisationCode({"s"}, "ABC", "2026121410");
    const Answer answer = gateway.post(
        "/checkauthority", Form({{"SESSIONID", NewMessageID()},
                                 {"authorisationcode", issued},
                                 {"acknowledgement", ToolAcknowledgement({"s"}, issued)},
                                 {"Description", "d"},
                                 {"ActualName", "n"},
                                 {"Uname", "bob"}}));
    // The log is kept in errors_ before this gateway goes out of scope, for the test to inspect.
    errors_ = GatewayState().ServerErrors.get();
    return answer;
  }

  rtl::ManualClock clock_;
  gateway_test::TempFolder folder_;
  std::string errors_;
};

TEST_F(RegistrationFolderTest, WithOrWithoutTheFinalSlashTheFileLandsInTheFolder) {
  const std::string issued = ToolAuthorisationCode({"s"}, "ABC", "2026121410");
  // Neither folder exists beforehand, and the nested one needs two levels made.
  const fs::path plain = folder_.path() / "plain" / "nested";
  const fs::path slashed = folder_.path() / "slashed";
  EXPECT_EQ(registerWith(plain.string()).body, "SET bob");
  EXPECT_EQ(registerWith(slashed.string() + "/").body, "SET bob");
  EXPECT_TRUE(fs::exists(plain / ("bob_" + issued + ".qnu")));
  EXPECT_TRUE(fs::exists(slashed / ("bob_" + issued + ".qnu")));
  EXPECT_EQ(FilesIn(slashed).size(), 1u);  // no temporary file left behind
}

TEST_F(RegistrationFolderTest, AFolderThatCannotBeMadeIsLoggedAndTheCookieIsStillSet) {
  // A regular file sits where a folder is needed, so the folder beneath it cannot be made.
  security_test::WriteText(folder_.path() / "a-file", "x");
  const fs::path folder = folder_.path() / "a-file" / "register";
  const Answer answer = registerWith(folder.string());
  EXPECT_EQ(answer.body, "SET bob");
  EXPECT_EQ(answer.cookies().size(), 1u);
  const std::string issued = ToolAuthorisationCode({"s"}, "ABC", "2026121410");
  // The log entry names the full path and an error, but never the acknowledgement.
  EXPECT_NE(errors_.find("Failed to write " + (folder / ("bob_" + issued + ".qnu")).string() +
                         " (error:"),
            std::string::npos)
      << errors_;
  EXPECT_EQ(errors_.find(ToolAcknowledgement({"s"}, issued)), std::string::npos);
}

}  // namespace
