// The end of a session and the answers around it, through isapi-host with the site's templates:
// "Log off" (the LOGOFFQ request, the logged-off page and its headers), the cache header of the
// gateway's pages, and the page for a form's address opened without its form.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "common/corvaneencrypt.h"
#include "tests/mainroad/harness.h"

namespace mainroad {
namespace {

class SessionEndTest : public ::testing::Test {
 protected:
  ResultsServer server_;
};

// A peer in front of the real results server that answers LOGOFFQ with `logoff` (built from the
// request's identifier); every other request goes on to the server.
Tap::Answerer LogOffAnswer(std::function<std::string(const std::string& id)> logoff) {
  return [logoff](const std::vector<std::string>& frame) -> std::optional<std::string> {
    if (frame.size() > 1 && frame[1] == "LOGOFFQ")
      return logoff(frame[0]);
    return std::nullopt;
  };
}

// Both pages that answer "Log off" clear what the browser keeps of the session.
void ExpectSessionPagesForgotten(const Answer& answer) {
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("Cache-Control"), "no-store");
  EXPECT_EQ(answer.header("Clear-Site-Data"), "\"cache\"");
  EXPECT_NE(answer.body.find("<html lang=\"en\">"), std::string::npos) << answer.body;
  // The page script forgets the session's pages.
  EXPECT_NE(answer.body.find("/corvane.js\" data-session=\"end\""), std::string::npos);
  EXPECT_NE(answer.body.find("href=\"/corvanelogon.htm\""), std::string::npos);
}

void ExpectLoggedOffPage(const Answer& answer) {
  ExpectSessionPagesForgotten(answer);
  EXPECT_NE(answer.body.find("<title>You have logged off &middot; Corvane Results</title>"),
            std::string::npos)
      << answer.body;
  EXPECT_NE(answer.body.find("no longer show results"), std::string::npos);
}

// The results server did not confirm the log off: the page says so, never that the session
// ended, and offers the same log-off form again.
void ExpectLogOffNotRecordedPage(const Answer& answer, const std::string& stamp,
                                 const std::string& access) {
  ExpectSessionPagesForgotten(answer);
  EXPECT_NE(answer.body.find("<title>Log off not recorded &middot; Corvane Results</title>"),
            std::string::npos)
      << answer.body;
  EXPECT_EQ(answer.body.find("You have logged off"), std::string::npos);
  EXPECT_EQ(answer.body.find("no longer show results"), std::string::npos);
  EXPECT_NE(answer.body.find("Close the browser"), std::string::npos);
  EXPECT_NE(answer.body.find("<form action=\"logoff\" method=\"POST\">"), std::string::npos);
  EXPECT_EQ(FieldValue(answer.body, "ACCESS"), access);
  EXPECT_EQ(FieldValue(answer.body, "SESSIONID"), stamp);
  EXPECT_NE(answer.body.find("<button type=\"submit\">Try to log off again</button>"),
            std::string::npos);
}

TEST_F(SessionEndTest, TheLoggedOffPageAppearsOnlyWhenTheResultsServerConfirmedTheLogOff) {
  // The reply's cells before the message id that ends them; none for no reply at all.
  using Cells = std::vector<std::string>;
  struct Case {
    std::string name;
    std::optional<Cells> cells;
    bool loggedOff;
  };
  const std::vector<Case> cases = {
      {"log off acknowledged", Cells{"LOGOFFR", "32", "1"}, true},
      {"access data refused already",
       Cells{"", "15", "Log on again", "201", "access refused", "", ""}, true},
      {"access data expired", Cells{"", "15", "Log on again", "202", "expired", "", ""}, true},
      {"database error",
       Cells{"ERROR", "15", "Try again", "500", "The results database could not answer.", "LOGOFFQ",
             ""},
       false},
      {"busy", Cells{"ERROR", "15", "Try again", "503", "busy", "LOGOFFQ", ""}, false},
      {"a log off reply that does not say done", Cells{"LOGOFFR", "32", "0"}, false},
      {"no reply", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = [&c](const std::string& id) {
      if (!c.cells)
        return std::string();
      Cells cells = *c.cells;
      cells.push_back(id);
      return Tap::Reply(cells);
    };
    Tap tap(server_.port(), LogOffAnswer(reply));
    Gateway gw(tap.port());
    const std::string access = FieldValue(gw.logon().body, "ACCESS");
    ASSERT_FALSE(access.empty());
    tap.clear();
    const std::string stamp = FreshStamp();
    const Answer answer = gw.post("logoff", {{"SESSIONID", stamp}, {"ACCESS", access}});
    if (c.loggedOff)
      ExpectLoggedOffPage(answer);
    else
      ExpectLogOffNotRecordedPage(answer, stamp, access);
    ASSERT_EQ(tap.types(), std::vector<std::string>{"LOGOFFQ"});
    // The one data field is the access text as the results server issued it.
    const std::vector<std::string> frame = tap.frames().front();
    EXPECT_EQ(std::vector<std::string>(frame.begin() + 2, frame.end()),
              (std::vector<std::string>{"1", DecodeText(access, GatewayKey())}));
  }
}

// "Try to log off again" posts the same form; once the real results server takes it, the
// session is over.
TEST_F(SessionEndTest, ALogOffTriedAgainEndsTheSessionOnceTheResultsServerTakesIt) {
  std::atomic<bool> failing = true;
  Tap tap(server_.port(),
          [&failing](const std::vector<std::string>& frame) -> std::optional<std::string> {
            if (failing && frame.size() > 1 && frame[1] == "LOGOFFQ")
              return Tap::Reply({"ERROR", "15", "Try again", "500", "database is locked", "LOGOFFQ",
                                 "", frame[0]});
            return std::nullopt;
          });
  Gateway gw(tap.port());
  const std::string access = FieldValue(gw.logon().body, "ACCESS");
  const Form search = {{"SESSIONID", FreshStamp()}, {"ACCESS", access}, {"SearchID", "PHILLIPS"}};
  const std::string stamp = FreshStamp();
  const Answer failed = gw.post("logoff", {{"SESSIONID", stamp}, {"ACCESS", access}});
  ExpectLogOffNotRecordedPage(failed, stamp, access);
  EXPECT_NE(gw.post("PQuery", search).body.find("PHILLIPS"), std::string::npos);

  failing = false;
  ExpectLoggedOffPage(gw.post("logoff", {{"SESSIONID", FieldValue(failed.body, "SESSIONID")},
                                         {"ACCESS", FieldValue(failed.body, "ACCESS")}}));
  const Answer again = gw.post("PQuery", search);
  EXPECT_EQ(again.body.find("PHILLIPS"), std::string::npos) << again.body;
}

TEST_F(SessionEndTest, LogOffEndsThePageWhateverItsStampAndWithoutAccessDataAsksNothing) {
  Tap tap(server_.port(), LogOffAnswer([](const std::string& id) {
            return Tap::Reply({"LOGOFFR", "32", "1", id});
          }));
  Gateway gw(tap.port());
  const std::string access = FieldValue(gw.logon().body, "ACCESS");
  tap.clear();
  // A page left open until its stamp ran out still ends its session.
  ExpectLoggedOffPage(gw.post("logoff", {{"SESSIONID", ExpiredStamp()}, {"ACCESS", access}}));
  EXPECT_EQ(tap.types(), std::vector<std::string>{"LOGOFFQ"});
  tap.clear();
  ExpectLoggedOffPage(gw.post("logoff", {{"SESSIONID", FreshStamp()}}));
  EXPECT_TRUE(tap.types().empty());
}

// The results server refuses the access data after LOGOFFQ: a page of the session posted again
// (a reload of a page Back showed) opens nothing.
TEST_F(SessionEndTest, AfterLogOffTheResultsServerRefusesTheSessionsAccessData) {
  Gateway gw(server_.port());
  const std::string access = FieldValue(gw.logon().body, "ACCESS");
  const Form search = {{"SESSIONID", FreshStamp()}, {"ACCESS", access}, {"SearchID", "PHILLIPS"}};
  ASSERT_NE(gw.post("PQuery", search).body.find("PHILLIPS"), std::string::npos);
  ExpectLoggedOffPage(gw.post("logoff", {{"SESSIONID", FreshStamp()}, {"ACCESS", access}}));
  const Answer again = gw.post("PQuery", search);
  EXPECT_EQ(again.body.find("PHILLIPS"), std::string::npos) << again.body;
  EXPECT_NE(again.body.find("201"), std::string::npos) << again.body;
}

// Access data that the results server no longer honours, replayed at every action of a
// session: after "Log off", and after the user changed the password (the change itself goes on
// with the fresh access data of its reply). No action shows results, the user-information form
// or the registration table with it; the fresh access data opens them.
TEST_F(SessionEndTest, AccessDataEndedByLogOffOrPasswordChangeOpensNoAction) {
  Gateway gw(server_.port(), "accesskeyfile=" + server_.publicKeyFile().string() + "\r\n");
  enum class Ending { LogOff, PasswordChange };
  for (const Ending ending : {Ending::PasswordChange, Ending::LogOff}) {
    SCOPED_TRACE(ending == Ending::LogOff ? "log off" : "password change");
    const std::string old = FieldValue(gw.logon(kAdmin, kAdminPassword).body, "ACCESS");
    ASSERT_FALSE(old.empty());
    std::string fresh;
    if (ending == Ending::LogOff) {
      ExpectLoggedOffPage(gw.post("logoff", {{"SESSIONID", FreshStamp()}, {"ACCESS", old}}));
    } else {
      // Changed and changed back, so that the demo password holds for the next logon.
      for (const auto& [from, to] :
           {std::pair<std::string, std::string>{kAdminPassword, "Changed-Once-2026"},
            {"Changed-Once-2026", kAdminPassword}}) {
        const Answer changed = gw.post("changePasswd", {{"SESSIONID", FreshStamp()},
                                                        {"ACCESS", fresh.empty() ? old : fresh},
                                                        {"Uname", kAdmin},
                                                        {"PASSWORD", from},
                                                        {"NEWPASSWORD", to},
                                                        {"NEWPASSWORDCHECK", to}});
        ASSERT_NE(changed.body.find("Your password has been changed"), std::string::npos)
            << changed.body;
        fresh = FieldValue(changed.body, "ACCESS");
        ASSERT_FALSE(fresh.empty());
      }
    }
    struct Replay {
      const char* action;
      Form fields;
      const char* shownOnlyWithHonouredAccess;
    };
    const std::vector<Replay> replays = {
        {"PQuery",
         {{"B1", "Patients"}, {"SearchID", "PHILLIPS"}, {"returncount", "10"}},
         "RESULTID"},
        {"PQuery", {{"B1", "Doctors"}, {"SearchID", "D003"}, {"returncount", "10"}}, "RESULTID"},
        {"respatlq", {{"URCODE", "1000076"}}, "RESULTID"},
        {"ResDoclq", {{"DOCCODE", "D003"}}, "RESULTID"},
        {"resq", {{"RESULTID", "101263"}}, "Next result"},
        {"ResButton",
         {{"B1", "Next"}, {"METHOD", "respatlq"}, {"URCODE", "1000067"}, {"RECORD", "101262"}},
         "Previous result"},
        {"userinfo", {{"WHICHUSER", kAdmin}}, "<form"},
    };
    for (const Replay& replay : replays) {
      SCOPED_TRACE(replay.action);
      Form form = {{"SESSIONID", FreshStamp()}, {"ACCESS", old}};
      form.insert(form.end(), replay.fields.begin(), replay.fields.end());
      const Answer refused = gw.post(replay.action, form);
      EXPECT_EQ(refused.body.find(replay.shownOnlyWithHonouredAccess), std::string::npos)
          << refused.body;
      if (!fresh.empty()) {
        form[1].second = fresh;
        const Answer opened = gw.post(replay.action, form);
        EXPECT_NE(opened.body.find(replay.shownOnlyWithHonouredAccess), std::string::npos)
            << opened.body;
      }
    }
  }
}

// The browser keeps the gateway's pages for "Back" (it shows its copy without posting the form
// again), no shared cache keeps them, and a new visit asks the gateway again.
TEST_F(SessionEndTest, PagesOfTheSessionAreKeptByTheBrowserOnly) {
  Gateway gw(server_.port());
  const Answer enquiry = gw.logon();
  EXPECT_EQ(enquiry.header("Cache-Control"), "private, no-cache");
  const Answer list = gw.post("PQuery", {{"SESSIONID", FreshStamp()},
                                         {"ACCESS", FieldValue(enquiry.body, "ACCESS")},
                                         {"SearchID", "PHILLIPS"}});
  EXPECT_NE(list.body.find("PHILLIPS"), std::string::npos);
  EXPECT_EQ(list.header("Cache-Control"), "private, no-cache");
}

// Enter in the address bar on a page that answered a form asks its address with GET.
TEST_F(SessionEndTest, AFormsAddressAskedWithoutItsFormAnswersAPageThatLeadsToTheLogon) {
  Gateway gw(server_.port());
  for (const char* action : {"logon", "PQuery", "respatlq", "ResDoclq", "resq", "deleteAuthority",
                             "userinfo", "ShowPassword", "changePasswd", "logoff"}) {
    for (const char* method : {"GET", "HEAD"}) {
      SCOPED_TRACE(std::string(method) + " " + action);
      const Answer answer = Request(gw.port(), method,
                                    std::string("/scripts/Corvane7.so/") + action + "?SESSIONID=1");
      EXPECT_EQ(answer.status, 405);
      EXPECT_EQ(answer.header("Allow"), "POST");
      EXPECT_EQ(answer.header("Cache-Control"), "no-store");
      if (std::string(method) == "HEAD")
        continue;
      for (const char* part :
           {"<!DOCTYPE html>", "<html lang=\"en\">",
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
            "<title>This page opens from its form only &middot; Corvane Results</title>",
            "<a class=\"btn\" href=\"/corvanelogon.htm\">Go to the logon page</a>"})
        EXPECT_NE(answer.body.find(part), std::string::npos) << part << "\n" << answer.body;
    }
  }
}

// An address the gateway does not answer (a mistyped one, or the chart's list address, which
// has no page of its own) gets a short page that says so and leads to the logon page, instead of
// the web server's empty error.
TEST_F(SessionEndTest, AnUnknownAddressAnswersAPageThatLeadsToTheLogon) {
  Gateway gw(server_.port());
  for (const char* method : {"GET", "POST", "HEAD"}) {
    for (const char* path : {"nosuch", "resgq", "RESGQ", "logon/", ""}) {
      SCOPED_TRACE(std::string(method) + " " + path);
      const std::string body = std::string(method) == "POST" ? "SESSIONID=1" : "";
      const Answer answer =
          Request(gw.port(), method, std::string("/scripts/Corvane7.so/") + path, body);
      EXPECT_EQ(answer.status, 404);
      EXPECT_EQ(answer.header("Cache-Control"), "no-store");
      if (std::string(method) == "HEAD")
        continue;
      for (const char* part :
           {"<!DOCTYPE html>", "<html lang=\"en\">", "<main id=\"main\">",
            "<title>This page does not exist &middot; Corvane Results</title>",
            "<a class=\"btn\" href=\"/corvanelogon.htm\">Go to the logon page</a>"})
        EXPECT_NE(answer.body.find(part), std::string::npos) << part << "\n" << answer.body;
    }
  }
}

// A form of more fields than the gateway reads is refused whole; the refusal is kept nowhere
// either.
TEST_F(SessionEndTest, AFormOfTooManyFieldsIsRefusedAndNotKept) {
  Gateway gw(server_.port());
  std::string form = "UName=a";
  for (int i = 0; i < 5000; ++i)
    form += "&f" + std::to_string(i) + "=x";
  const Answer answer = Request(gw.port(), "POST", "/scripts/Corvane7.so/logon", form);
  EXPECT_EQ(answer.status, 413);
  EXPECT_EQ(answer.header("Cache-Control"), "no-store");
}

}  // namespace
}  // namespace mainroad
