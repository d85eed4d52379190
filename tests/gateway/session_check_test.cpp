/*
 * Exercises the session stamp check. WhoCheck returns 1 for a valid stamp, -99 for an expired one,
 * -1 when the digits do not match their check number, and -999 for text it cannot parse; only -1
 * and -99 are logged. AnswerFailedSessionCheck turns each failure code into a 302 to a page under
 * CorvaneRoot. SessionCheckPassed reads the SESSIONID form field and sends that redirect itself
 * when the check fails. A manual clock fixes "now" at the test start, so expiry follows the
 * advances made here.
 */
#include <gtest/gtest.h>

#include <string>

#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "messages/talvenorchatunit.h"
#include "platform/rtl/clock.h"
#include "platform/web/recording_sink.h"
#include "tests/gateway/gateway_sandbox.h"

namespace {

using gateway_test::kTestStart;

// A stamp over `digits` with a matching check number.
std::string Stamp(const std::string& digits) {
  // The check number is the sum of the digit values ('0' is 48) taken modulo kStampCheckModulus.
  // Stamp("12") therefore gives "<3>12" whenever the modulus is above 3.
  int sum = 0;
  for (const char ch : digits)
    sum += ch - 48;
  return "<" + std::to_string(sum % talvenorchat::kStampCheckModulus) + ">" + digits;
}

class SessionCheckTest : public ::testing::Test {
 protected:
  SessionCheckTest() : clock_(kTestStart) { clock_.install(); }

  rtl::ManualClock clock_;
  gateway_test::GatewaySandbox sandbox_;
  TGatewayState& state_ = sandbox_.state();
  TCorvaneModule module_;
};

TEST_F(SessionCheckTest, FreshStampIsValidUntilItsSecondEnds) {
  const std::string stamp = NewMessageID();
  // NewMessageID stamps the current manual-clock time, so the result depends only on the advances
  // that follow.
  EXPECT_EQ(module_.WhoCheck(stamp), 1);
  // Made at 10:20:30.000, it expires at 10:35:30; its milliseconds are not compared.
  clock_.advanceMilliseconds(15 * 60 * 1000);
  EXPECT_EQ(module_.WhoCheck(stamp), 1);
  clock_.advanceMilliseconds(1);
  // A single millisecond past the fifteen minutes turns the result from valid to expired.
  EXPECT_EQ(module_.WhoCheck(stamp), -99);
}

TEST_F(SessionCheckTest, ChangedDigitIsAlteredAndNotLogged) {
  std::string stamp = NewMessageID();
  char& digit = stamp[stamp.size() - 5];
  // Changing 9 to 8, and any other digit to the next one up, keeps the character a digit. The
  // stamp still parses; only its check number no longer matches.
  digit = digit == '9' ? '8' : static_cast<char>(digit + 1);
  EXPECT_EQ(module_.WhoCheck(stamp), -1);
  // A check-number mismatch returns -1 here without writing to the server error log.
  EXPECT_EQ(state_.ServerErrors.get(), "<p>No server errors.</p>");
}

TEST_F(SessionCheckTest, ExpiredStampLogsWhenItExpired) {
  // Expired one minute ago: 14/12/26 10:19:30.
  EXPECT_EQ(module_.WhoCheck(Stamp("261412101930000")), -99);
  const std::string errors = state_.ServerErrors.get();
  EXPECT_NE(errors.find(" - Timestamp was : 46370.4302083333<br>Now was       : "
                        "46370.4309027778<br>14/12/26 10:19:30</p>"),
            std::string::npos)
      << errors;
}

TEST_F(SessionCheckTest, MalformedStampsAreRefusedWithoutLogging) {
  // Every Stamp(...) case carries a correct check number, so it is refused for its digits alone.
  // "<x>" has a check number that is not a number, and "26141210" is too short.
  for (const std::string& text :
       {std::string(), std::string("no marks"), std::string("<x>261412101930000"),
        Stamp("263104101930000"), Stamp("261413101930000"), Stamp("261412241930000"),
        Stamp("261412106030000"), Stamp("26141210")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(module_.WhoCheck(text), -999);
  }
  EXPECT_EQ(state_.ServerErrors.get(), "<p>No server errors.</p>");
}

TEST_F(SessionCheckTest, FailedCheckRedirectsToTheSitePage) {
  struct Case {
    std::int32_t result;
    const char* root;
    const char* location;
    bool logged;
  };
  for (const Case& c : {
           // Only -1 is logged, and only -99 gets its own page outside CorvaneRoot. The "root"
           // case shows the root is joined to the host exactly as written, with no slash added.
           Case{-999, "/corvane", "http://www.example.test/corvane/invalidform.htm", false},
           Case{-99, "", "http://www.example.test/corvanelogontimeout.htm", false},
           Case{-99, "root", "http://www.example.testroot/corvanelogontimeout.htm", false},
           Case{-1, "/corvane", "http://www.example.test/corvane/userlockform.htm", true},
       }) {
    SCOPED_TRACE(c.location);
    state_.CorvaneRoot = c.root;
    // Resetting the log on each pass keeps one case's entry from being counted for the next.
    state_.ServerErrors = "<p>No server errors.</p>";
    web::RecordingSink sink;
    web::TWebResponse response(sink);
    module_.AnswerFailedSessionCheck(c.result, response);
    EXPECT_EQ(sink.statusCode, 302);
    EXPECT_TRUE(response.Sent());
    // A timed-out session gets a hand-built answer with headers and a link in the body, so
    // sink.redirectUrl is not used for it.
    if (c.result == -99) {
      // A session that timed out has ended: the browser drops the site's pages it keeps, as
      // after Log off, and keeps nothing of this answer.
      EXPECT_EQ(sink.header("Location"), c.location);
      EXPECT_EQ(sink.header("Clear-Site-Data"), "\"cache\"");
      EXPECT_EQ(sink.header("Cache-Control"), "no-store");
      EXPECT_NE(sink.body.find(std::string("href=\"") + c.location + "\""), std::string::npos)
          << sink.body;
    } else {
      EXPECT_EQ(sink.redirectUrl, c.location);
    }
    const bool logged =
        state_.ServerErrors.get().find(" - Who check returned : -1</p>") != std::string::npos;
    EXPECT_EQ(logged, c.logged);
  }
}

TEST_F(SessionCheckTest, PostedFieldIsChecked) {
  web::RequestData data;
  data.method = "POST";
  data.content = "UName=bob&SESSIONID=" + NewMessageID();
  // The stamp's "<" and ">" arrive form-encoded from a browser; raw they read the same.
  web::TWebRequest good(data);
  web::RecordingSink sink;
  web::TWebResponse response(sink);
  EXPECT_TRUE(module_.SessionCheckPassed(good, response));
  // A passing check leaves the response unsent, so the action can still write its own page.
  EXPECT_FALSE(response.Sent());

  data.content = "UName=bob";
  web::TWebRequest missing(data);
  // The same response is reused; a missing SESSIONID field is answered like the -999 case, with a
  // redirect to invalidform.htm.
  EXPECT_FALSE(module_.SessionCheckPassed(missing, response));
  EXPECT_EQ(sink.redirectUrl, "http://www.example.test/corvane/invalidform.htm");
}

}  // namespace
