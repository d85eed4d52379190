/*
 * Drives TCorvaneModule::ShowCommsError for one user slot and checks both the slot's reply array
 * and the page built from the comms_error.htm template. The fixture writes a template that prints
 * each tag between bars, takes a slot from GetNextUser, and sends the page into a RecordingSink so
 * its content can be read back. The reply places the code at index 3, the description at 4, the
 * title at 5, the advice at 2 and any server data at 6.
 */
#include <gtest/gtest.h>

#include <string>

#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "gateway/slots.h"
#include "platform/web/recording_sink.h"
#include "tests/gateway/gateway_sandbox.h"

namespace {

class CommsErrorTest : public ::testing::Test {
 protected:
  CommsErrorTest() {
    // Bars between the tags make the whole page comparable as one string. <#ERRORDATA> prints
    // reply item 6, which is empty when no server data was kept.
    gateway_test::WriteText(sandbox_.templates() / "comms_error.htm",
                            "[<#ERRORNUM>|<#ERRORDESC>|<#MESGTYPE>|<#ERRORDATA>|<#whattodo>]");
    slot_ = module_.GetNextUser();
  }
  // Returns a reference so tests can seed the reply before the call and read what ShowCommsError
  // left in it.
  TStringarray& reply() { return GatewayState().User(slot_).FMessage.FReply; }

  gateway_test::GatewaySandbox sandbox_;
  TCorvaneModule module_;
  std::int32_t slot_ = 0;
  web::RecordingSink sink_;
  web::TWebResponse response_{sink_};
};

constexpr const char* kTransitory =
    "This problem is probably transitory: Use your back button and try Resubmitting the "
    "request.";

TEST_F(CommsErrorTest, EachFailureCodeShowsItsTexts) {
  struct Case {
    std::int32_t code;
    const char* title;
    const char* description;
  };
  for (const Case& c : {
           Case{-2, "Port Send Failure", "I connected to a port but I could not send on it."},
           Case{-4, "Response Too Large",
                "I started receiving data but the Result server sent more than any response "
                "can hold."},
           Case{-10, "User/Message Identity failure",
                "Of 5 responses received from the server,  none contained a correct Message "
                "ID."},
           Case{-999, "Connection reset by Server.",
                "I started receiving data but the Result server terminated the session "
                "unexpectedly."},
           Case{-9999, "Response Timed Out",
                "I failed to received a complete response in the expected time."},
       }) {
    SCOPED_TRACE(c.code);
    // Starting from two items shows that the reply is grown to exactly seven, whatever it held
    // before.
    reply() = {"0", "1"};
    module_.ShowCommsError(slot_, c.code, response_);
    ASSERT_EQ(reply().size(), 7u);
    EXPECT_EQ(reply()[3], std::to_string(c.code));
    EXPECT_EQ(reply()[5], c.title);
    EXPECT_EQ(reply()[4], c.description);
    EXPECT_EQ(reply()[2], kTransitory);
    // The empty field between the title and the advice is the missing server data.
    EXPECT_EQ(response_.Content(), "[" + std::to_string(c.code) + "|" + c.description + "|" +
                                       c.title + "||" + kTransitory + "]");
  }
}

TEST_F(CommsErrorTest, RefusedConnectionAdvisesLoggingOnAgain) {
  module_.ShowCommsError(slot_, -1, response_);
  EXPECT_EQ(reply()[5], "Port Connection Failure");
  EXPECT_EQ(reply()[4],
            "I could not connect to any of the available communcations ports.  It is likely "
            "that the  Result Server is down.");
  EXPECT_EQ(reply()[2],
            "Use the \"Back\" button to re-submit your request OR If this problem persists, it "
            "may be related to a temporary network difficulty: wait for a few minutes then try "
            "to <a href=\"http://www.example.test/corvane/corvanelogon.htm\"> LOG BACK ON </a>");
}

// For -9999 a longer reply is cut back to seven items but keeps item 6. For -10 (no correct
// message ID in five responses) item 6 is cleared.
TEST_F(CommsErrorTest, PartialReplyDataStaysExceptAfterFiveAttempts) {
  reply() = {"0", "1", "2", "3", "4", "5", "partial", "7", "8"};
  module_.ShowCommsError(slot_, -9999, response_);
  ASSERT_EQ(reply().size(), 7u);
  EXPECT_EQ(reply()[6], "partial");
  EXPECT_EQ(reply()[0], "0");

  reply() = {"0", "1", "2", "3", "4", "5", "partial"};
  module_.ShowCommsError(slot_, -10, response_);
  ASSERT_EQ(reply().size(), 7u);
  EXPECT_EQ(reply()[6], "");
}

TEST_F(CommsErrorTest, OtherCodesChangeNothing) {
  reply() = {"x"};
  response_.SetContent("kept");
  // Only the listed codes are handled, so these leave both the reply and the page unchanged.
  for (const std::int32_t code : {0, 1, 99, -3}) {
    module_.ShowCommsError(slot_, code, response_);
    EXPECT_EQ(reply(), (TStringarray{"x"}));
    EXPECT_EQ(response_.Content(), "kept");
  }
}

// Without the template the page keeps its earlier content, but the reply fields are still filled
// in.
TEST_F(CommsErrorTest, MissingTemplateLeavesTheResponseAsItWas) {
  std::filesystem::remove(sandbox_.templates() / "comms_error.htm");
  response_.SetContent("Timed Out waiting for response.");
  module_.ShowCommsError(slot_, -1, response_);
  EXPECT_EQ(response_.Content(), "Timed Out waiting for response.");
  EXPECT_EQ(reply()[3], "-1");
}

TEST_F(CommsErrorTest, ServerDataOnThePageIsEscaped) {
  reply() = {"0", "1", "2", "3", "4", "5", "<script>x</script>"};
  module_.ShowCommsError(slot_, -999, response_);
  // Server data copied into the page is HTML-escaped, so markup in it shows as text.
  EXPECT_NE(response_.Content().find("|&lt;script&gt;x&lt;/script&gt;|"), std::string::npos);
}

}  // namespace
