// Replies that the demo results server never gives, answered by a scripted peer: reply types
// outside a path, a type that is not a number, error replies, list counts that are not numbers,
// and templates that cannot be read.
#include <gtest/gtest.h>

#include "tests/mainroad/harness.h"
#include "tests/mainroad/test_templates.h"

namespace mainroad {
namespace {

// A peer that answers every request type with the cells given for it (the identifier echoed
// last), and a logon reply for USERIDQ.
Tap::Answerer Script(std::map<std::string, std::vector<std::string>> replies) {
  return [replies](const std::vector<std::string>& frame) -> std::optional<std::string> {
    if (frame.size() < 2)
      return std::string();
    std::vector<std::string> cells;
    if (frame[1] == "USERIDQ")
      cells = {"", "2", "", "", "OK", "", "", "", "", "", "", "u|n|3|a|b|30|s"};
    else if (const auto found = replies.find(frame[1]); found != replies.end())
      cells = found->second;
    else
      return std::string();
    cells.push_back(frame[0]);
    return Tap::Reply(cells);
  };
}

class ScriptedRepliesTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTestTemplates(templates()); }
  fs::path templates() const { return folder_.path() / "templates"; }
  Answer post(const Gateway& gw, const std::string& action, Form form) {
    form.insert(form.begin(), {{"SESSIONID", FreshStamp()}, {"ACCESS", "token"}});
    return gw.post(action, form);
  }
  std::string fallback(const std::string& text) const {
    return "<P>" + templates().string() + "/" + text;
  }

  TempFolder folder_;
  ResultsServer server_;  // not asked: every reply is scripted
};

const std::vector<std::string> kOnePatient = {
    "", "4", "", "1000001", "SMITH", "Ann", "", "1 Road", "Town", "", "", "", "F", "01/01/1970"};

TEST_F(ScriptedRepliesTest, ReplyTypesOutsideThePathAnswerNothingOrTheErrorPage) {
  struct Case {
    std::string name;
    std::map<std::string, std::vector<std::string>> replies;
    Form form;
    std::string page;  // empty: an empty answer
  };
  const std::vector<Case> cases = {
      {"type 6 to PATQ", {{"PATQ", {"", "6", "2"}}}, {{"SearchID", "x"}}, ""},
      {"type not a number",
       {{"PATQ", {"", "four", "2"}}},
       {{"SearchID", "x"}},
       "enquiry_error.htm"},
      {"list count not a number after one patient",
       {{"PATQ", kOnePatient}, {"RESPATLQ", {"", "10", "many"}}},
       {{"SearchID", "x"}},
       "enquiry_error.htm"},
      {"type 4 to DOCQ", {{"DOCQ", {"", "4", "2"}}}, {{"B1", "Doctors"}}, ""},
      {"error reply to DOCQ",
       {{"DOCQ", {"", "15", "advice", "-5", "refused"}}},
       {{"B1", "Doctors"}},
       "enquiry_error.htm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tap tap(server_.port(), Script(c.replies));
    Gateway gw(tap.port(), "", templates());
    const Answer answer = post(gw, "PQuery", c.form);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(PageName(answer.body), c.page) << answer.body;
    if (c.page.empty()) {
      EXPECT_EQ(answer.body, "");
    }
  }
}

TEST_F(ScriptedRepliesTest, ErrorReplyToTheSinglePatientListGetsTheEndOfListRecordWhenPaging) {
  Tap tap(server_.port(),
          Script({{"PATQ", kOnePatient}, {"RESPATLQ", {"", "15", "3", "-7", "no results"}}}));
  Gateway gw(tap.port(), "", templates());
  // Paging: the record overwrote cells 2 and 4 to 11, so the error number cell 3 stays and the
  // description cell 4 holds the record's key, which names no result.
  const Answer paged = post(
      gw, "PQuery", {{"B4", "Next"}, {"QTYPE", "RESPATLR"}, {"URCODE", "x"}, {"BOTRECORD", "b"}});
  EXPECT_EQ(PageName(paged.body), "enquiry_error.htm");
  EXPECT_EQ(ShownValue(paged.body, "ERRORNUM"), "-7");
  EXPECT_EQ(ShownValue(paged.body, "ERRORDESC"), "");
  // A first search writes no end record: the error shows as the server sent it.
  const Answer first =
      post(gw, "PQuery", {{"SearchID", "x"}, {"TOPRECORD", "t"}, {"BOTRECORD", "b"}});
  EXPECT_EQ(PageName(first.body), "enquiry_error.htm");
  EXPECT_EQ(ShownValue(first.body, "ERRORNUM"), "-7");
  EXPECT_EQ(ShownValue(first.body, "ERRORDESC"), "no results");
}

TEST_F(ScriptedRepliesTest, ResButtonWithoutARecordCountAnswersTheErrorPage) {
  for (const std::string count : {"0", "-3", "x", ""}) {
    SCOPED_TRACE(count);
    Tap tap(server_.port(), Script({{"RESPATLQ", {"", "10", count}}}));
    Gateway gw(tap.port(), "", templates());
    const Answer answer = post(gw, "ResButton", {{"B1", "Next"}});
    EXPECT_EQ(PageName(answer.body), "enquiry_error.htm");
  }
}

TEST_F(ScriptedRepliesTest, MissingTemplatesAnswerTheirFallbackTexts) {
  struct Case {
    std::string name;
    std::map<std::string, std::vector<std::string>> replies;
    std::string action;
    Form form;
    std::string missing;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"doctor's results",
       {{"DOCQ", {"", "7", "", "D1"}}, {"RESDOCLQ", {"", "12", "3"}}},
       "PQuery",
       {{"B1", "Doctors"}},
       "Doctable.htm",
       "Doctable.htm does not exists </p>"},
      {"error after one patient",
       {{"PATQ", kOnePatient}, {"RESPATLQ", {"", "15", "3"}}},
       "PQuery",
       {{"SearchID", "x"}},
       "enquiry_error.htm",
       "Enquiry_error.htm does not exists </p>"},
      {"patient list",
       {{"PATQ", {"", "5", "2"}}},
       "PQuery",
       {{"SearchID", "x"}},
       "enquiryandtable.htm",
       "enquiryandtable.htm does not exists </p>"},
      {"patient's results",
       {{"PATQ", kOnePatient}, {"RESPATLQ", {"", "10", "3"}}},
       "PQuery",
       {{"SearchID", "x"}},
       "resultstable.htm",
       "resultstable.htm does not exists </p>"},
      {"graph error",
       {{"RESGQ", {"", "15"}}},
       "resq",
       {{"RESULTGRAPH", "g"}},
       "enquiry_error.htm",
       "enqiry_error.htm does not exists </p>"},
      {"report error",
       {{"RESQ", {"", "15"}}},
       "resq",
       {},
       "enquiry_error.htm",
       "enquiry_error.htm does not exists </p>"},
      {"graph page",
       {{"RESGQ", {"", "17"}}},
       "resq",
       {{"RESULTGRAPH", "g"}},
       "graphpagenew.htm",
       "graphpagenew.htm does not exists </p>"},
      {"ip report page",
       {{"RESQ", {"", "14"}}},
       "resq",
       {{"IPVERIFICATION", "1"}},
       "ipresultspage.htm",
       "ipresultspage.htm does not exists </p>"},
      {"ip result list",
       {{"RESPATLQ", {"", "10", "3"}}},
       "respatlq",
       {},
       "resultstable.htm",
       "resultstable.htm does not exists </p>"},
      {"doctor's results list",
       {{"RESDOCLQ", {"", "12", "3"}}},
       "ResDoclq",
       {},
       "Doctable.htm",
       "Doctable.htm does not exists </p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path saved = folder_.path() / "saved";
    fs::rename(templates() / c.missing, saved);
    Tap tap(server_.port(), Script(c.replies));
    Gateway gw(tap.port(), "", templates());
    EXPECT_EQ(post(gw, c.action, c.form).body, fallback(c.text));
    fs::rename(saved, templates() / c.missing);
  }
}

TEST_F(ScriptedRepliesTest, ResButtonHasNoFallbackForAMissingTemplate) {
  fs::remove(templates() / "resultspage.htm");
  Tap tap(server_.port(), Script({{"RESPATLQ", {"", "10", "3"}}}));
  Gateway gw(tap.port(), "", templates());
  const Answer answer = post(gw, "ResButton", {{"B1", "Next"}});
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body.find("does not exists"), std::string::npos);
  // The slot was freed all the same: the next request is answered.
  WriteTestTemplates(templates());
  EXPECT_EQ(PageName(post(gw, "ResButton", {{"B1", "Next"}}).body), "resultspage.htm");
}

// A peer that opens a reply and never ends it: 64 MiB without an end byte, far over the
// gateway's default limit, sent until the gateway stops reading. Later requests go on to the
// real server.
TEST_F(ScriptedRepliesTest, ReplyWithoutAnEndAnswersTheTransportFailurePage) {
  std::atomic<bool> endless{true};
  Tap tap(server_.port(),
          [&endless](const std::vector<std::string>&) -> std::optional<std::string> {
            if (!endless.exchange(false))
              return std::nullopt;
            return std::string(1, talvenorchat::kSTX) + std::string(64 << 20, 'x');
          });
  Gateway gw(tap.port(), "", templates());
  const Answer answer = post(gw, "PQuery", {{"SearchID", "x"}});
  ASSERT_EQ(PageName(answer.body), "comms_error.htm") << answer.body.substr(0, 300);
  EXPECT_EQ(ShownValue(answer.body, "ERRORNUM"), "-4");
  EXPECT_EQ(ShownValue(answer.body, "ERRORDESC"),
            "I started receiving data but the Result server sent more than any response can "
            "hold.");
  // The gateway goes on answering: the real server refuses the made-up access data.
  EXPECT_EQ(PageName(post(gw, "PQuery", {{"SearchID", "x"}}).body), "enquiry_error.htm");
}

}  // namespace
}  // namespace mainroad
