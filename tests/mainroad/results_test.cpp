// Result lists, result reports and result stepping through isapi-host and the real results
// server: "/respatlq" with its address validation, "/ResDoclq", "/resq" and "/ResButton", and
// the session stamp check of every action.
#include <gtest/gtest.h>

#include "tests/mainroad/harness.h"
#include "tests/mainroad/test_templates.h"

namespace mainroad {
namespace {

// The frame's data cells, i.e. everything after the first three. frame[0] is the identifier the
// scripted replies echo and frame[1] the request type. A frame of three cells or fewer gives an
// empty list.
std::vector<std::string> Data(const std::vector<std::string>& frame) {
  return frame.size() > 3 ? std::vector<std::string>(frame.begin() + 3, frame.end())
                          : std::vector<std::string>{};
}

// Each test runs a gateway that reads templates from a temporary folder. It talks through a Tap in
// front of the real results server, so every frame the gateway sends can be inspected.
class ResultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The templates are written before start(), because the gateway is built with that folder.
    WriteTestTemplates(templates());
    start(server_.port());
  }
  void start(int serverPort) {
    // The old gateway is destroyed before its tap is replaced, so no gateway is left pointing at a
    // closed port.
    gateway_.reset();
    tap_ = std::make_unique<Tap>(serverPort);
    gateway_ = std::make_unique<Gateway>(tap_->port(), "", templates());
    // The access token comes from the gateway's logon. clear() then drops the logon's frames, so
    // tests see only their own requests.
    access_ = gateway_->access();
    tap_->clear();
  }
  fs::path templates() const { return folder_.path() / "templates"; }

  Answer post(const std::string& action, Form form) {
    // Each action checks the session stamp (see the stamp test below), so a fresh stamp and the
    // logon's token are put first.
    form.insert(form.begin(), {{"SESSIONID", FreshStamp()}, {"ACCESS", access_}});
    return gateway_->post(action, form);
  }
  // The result list of PHILLIPS (eight results) from a search.
  Answer phillips() {
    return post("PQuery", {{"B1", "Patients"}, {"SearchID", "PHILLIPS"}, {"returncount", "50"}});
  }

  TempFolder folder_;
  ResultsServer server_;
  std::unique_ptr<Tap> tap_;
  std::unique_ptr<Gateway> gateway_;
  std::string access_;
};

TEST_F(ResultsTest, PatientResultListFollowsDirFieldAndShowsThePostedPatient) {
  struct Case {
    std::string dir;
    std::vector<std::string> sent;  // direction, page date, page record
  };
  // DIR "Previous" pages back from the top date and record. Any other non-empty text, even
  // lowercase "previous", pages forward from the bottom. Empty DIR sends empty paging cells.
  const std::vector<Case> cases = {{"", {"", "", ""}},
                                   {"Previous", {"P", "td", "tr"}},
                                   {"previous", {"N", "bd", "br"}},
                                   {"Next", {"N", "bd", "br"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    tap_->clear();
    const Answer answer = post("respatlq", {{"URCODE", "1000001"},
                                            {"DIR", c.dir},
                                            {"PTNAME", "Posted Name"},
                                            {"PTDOB", "01/02/1960"},
                                            {"TOPDATE", "td"},
                                            {"TOPRECORD", "tr"},
                                            {"BOTDATE", "bd"},
                                            {"BOTRECORD", "br"},
                                            {"returncount", "12"}});
    ASSERT_EQ(tap_->types(), std::vector<std::string>{"RESPATLQ"});
    const auto data = Data(tap_->frames()[0]);
    EXPECT_EQ(data[0], "1000001");
    EXPECT_EQ(std::vector<std::string>(data.begin() + 1, data.begin() + 4), c.sent);
    EXPECT_EQ(data[4], "10");  // the most a result list's rows-per-page choice offers
    // Only the unpaged case checks the page that is shown.
    if (c.dir.empty()) {
      EXPECT_EQ(PageName(answer.body), "resultstable.htm");
      EXPECT_EQ(ShownValue(answer.body, "PTNAME"), "Posted Name");
      EXPECT_EQ(ShownValue(answer.body, "PTDOB"), "01/02/1960");
      EXPECT_FALSE(FieldValues(answer.body, "RESULTID").empty());
      EXPECT_TRUE(FieldValues(answer.body, "IPVERIFICATION").empty());
    }
  }
}

TEST_F(ResultsTest, AddressValidationAcceptsAndAnswersTheIpPageWithAFreshToken) {
  // A malformed stamp with a user name opens the address validation: a logon, then the list.
  const Answer answer = gateway_->post("respatlq", {{"SESSIONID", MalformedStamp()},
                                                    {"UName", kUser},
                                                    {"ACCESS", "stale"},
                                                    {"URCODE", "1000001"}});
  EXPECT_EQ(tap_->types(), (std::vector<std::string>{"USERIDQ", "RESPATLQ"}));
  // The address stands as the password and as the address.
  EXPECT_EQ(Data(tap_->frames()[0])[1], "127.0.0.1");
  EXPECT_EQ(Data(tap_->frames()[0])[2], "127.0.0.1");
  ASSERT_EQ(PageName(answer.body), "ipresultstable.htm") << answer.body.substr(0, 300);
  // The token is shown HTML-escaped and must be unescaped before it is posted back.
  const std::string token = ShownValue(answer.body, "ACCESS");
  EXPECT_FALSE(token.empty());
  EXPECT_NE(token, "stale");
  EXPECT_FALSE(FieldValues(answer.body, "IPVERIFICATION").empty());
  // The fresh token opens the reports of the list.
  access_ = HtmlUnescape(token);
  const Answer report =
      post("resq", {{"RESULTID", FieldValue(answer.body, "RESULTID")}, {"IPVERIFICATION", "1"}});
  EXPECT_EQ(PageName(report.body), "ipresultspage.htm");
}

// The address validation marks only its own request's rows: the next request that gets the
// same work slot, 300 slot allocations later, shows an ordinary result list.
TEST_F(ResultsTest, AddressValidationMarksOnlyItsOwnRequest) {
  // Reads the slot the next request will get from the busy page, or gives -1 if the label is
  // missing.
  const auto nextUser = [this] {
    const std::string page = Request(gateway_->port(), "GET", "/scripts/Corvane7.so/showBusy").body;
    const std::string label = "<p><b>Next User:</b> ";
    const std::size_t at = page.find(label);
    return at == std::string::npos ? -1 : std::stoi(page.substr(at + label.size()));
  };
  const Answer validated = gateway_->post(
      "respatlq", {{"SESSIONID", MalformedStamp()}, {"UName", kUser}, {"URCODE", "1000001"}});
  ASSERT_EQ(PageName(validated.body), "ipresultstable.htm");
  ASSERT_FALSE(FieldValues(validated.body, "IPVERIFICATION").empty());
  const int listSlot = nextUser();
  ASSERT_GT(listSlot, 0);
  // 299 requests that take a slot and ask nothing, so that the next one gets the list's slot.
  for (int i = 0; i < 299; ++i)
    gateway_->post("getZVProcedures", {});
  // The check works with 300 slots. If the validated list took slot k, the counter now shows k+1.
  // 299 requests move it to k+300, which is k mod 300, so phillips() reuses slot k and the counter
  // is back at listSlot.
  ASSERT_EQ(nextUser() % 300, (listSlot + 299) % 300);
  const Answer ordinary = phillips();
  ASSERT_EQ(PageName(ordinary.body), "resultstable.htm") << ordinary.body.substr(0, 300);
  ASSERT_FALSE(FieldValues(ordinary.body, "RESULTID").empty());
  EXPECT_TRUE(FieldValues(ordinary.body, "IPVERIFICATION").empty());
  EXPECT_EQ(nextUser(), listSlot);
}

TEST_F(ResultsTest, AddressValidationRejectedRedirectsButStillAsksTheList) {
  // kAdmin fails the address validation. The answer is a redirect with no page body, but the list
  // is asked for regardless.
  const Answer answer = gateway_->post("respatlq", {{"SESSIONID", MalformedStamp()},
                                                    {"UName", kAdmin},
                                                    {"ACCESS", "posted"},
                                                    {"URCODE", "1000001"}});
  EXPECT_EQ(answer.status, 302);
  EXPECT_EQ(answer.header("Location"), gateway_->site("/iplogon-REJECT.htm"));
  EXPECT_TRUE(answer.body.find("PAGE:") == std::string::npos);
  ASSERT_EQ(tap_->types(), (std::vector<std::string>{"USERIDQ", "RESPATLQ"}));
  // The list request carries the posted token (sent decoded: "posted" is not a token).
  EXPECT_EQ(Data(tap_->frames()[1])[0], "1000001");
}

TEST_F(ResultsTest, AddressValidationAfterATransportFailureStillAnswersTheList) {
  std::atomic<bool> failNext{false};
  // Only the exchange right after failNext is set closes without a reply. It is set after logon
  // and clear(), so the address logon is the one that fails.
  Tap failing(server_.port(), [&failNext](const auto&) -> std::optional<std::string> {
    if (failNext.exchange(false))
      return std::string();  // closed without a reply
    return std::nullopt;
  });
  Gateway gw(failing.port(), "", templates());
  const std::string access = gw.access();
  failing.clear();
  failNext = true;
  const Answer answer = gw.post("respatlq", {{"SESSIONID", MalformedStamp()},
                                             {"UName", kUser},
                                             {"ACCESS", access},
                                             {"URCODE", "1000001"}});
  EXPECT_EQ(failing.types(), (std::vector<std::string>{"USERIDQ", "RESPATLQ"}));
  // With the validation lost to the transport failure, the ordinary result page is shown, without
  // the IP marks.
  EXPECT_EQ(PageName(answer.body), "resultstable.htm");
  EXPECT_FALSE(FieldValues(answer.body, "RESULTID").empty());
}

TEST_F(ResultsTest, DoctorResultListFollowsTheWordsInB1) {
  struct Case {
    std::string b1;
    std::vector<std::string> sent;
  };
  // Upper-case PREVIOUS pages back, unlike DIR above. Words that also contain next page forward,
  // and an empty B1 sends empty paging cells.
  const std::vector<Case> cases = {{"", {"", "", ""}},
                                   {"Show next page", {"N", "bd", "br"}},
                                   {"PREVIOUS", {"P", "td", "tr"}},
                                   {"previous or next", {"N", "bd", "br"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b1);
    tap_->clear();
    const Answer answer = post("resdoclq", {{"DOCCODE", "D003"},
                                            {"B1", c.b1},
                                            {"DOCNAME", "Dr Posted"},
                                            {"TOPDATE", "td"},
                                            {"TOPRECORD", "tr"},
                                            {"BOTDATE", "bd"},
                                            {"BOTRECORD", "br"}});
    ASSERT_EQ(tap_->types(), std::vector<std::string>{"RESDOCLQ"});
    const auto data = Data(tap_->frames()[0]);
    EXPECT_EQ(data[0], "D003");
    EXPECT_EQ(std::vector<std::string>(data.begin() + 1, data.begin() + 4), c.sent);
    if (c.b1.empty()) {
      EXPECT_EQ(PageName(answer.body), "Doctable.htm");
      EXPECT_EQ(ShownValue(answer.body, "DOCNAME"), "Dr Posted");
      EXPECT_FALSE(FieldValues(answer.body, "RESULTID").empty());
    }
  }
}

TEST_F(ResultsTest, ReportIsCutIntoTheResultPageFields) {
  const Answer list = phillips();
  const std::vector<std::string> ids = FieldValues(list.body, "RESULTID");
  ASSERT_FALSE(ids.empty());
  const Answer report =
      post("resq", {{"RESULTID", ids[0]}, {"PTDOB", "posted"}, {"METHOD", "respatlq"}});
  ASSERT_EQ(PageName(report.body), "resultspage.htm");
  EXPECT_NE(ShownValue(report.body, "PTRESULT").find("Test"), std::string::npos);
  EXPECT_FALSE(ShownValue(report.body, "COLLECTIONDATE").empty());
  EXPECT_FALSE(ShownValue(report.body, "REPORTEDDATE").empty());
  EXPECT_FALSE(ShownValue(report.body, "PRIMARYRESULT").empty());
  EXPECT_FALSE(ShownValue(report.body, "VIEWINGDETAILS").empty());
  EXPECT_EQ(ShownValue(report.body, "PTGENDER"), "Male");
  // The date of birth cut from the report replaces the posted one.
  EXPECT_NE(ShownValue(report.body, "PTDOB"), "posted");
  EXPECT_EQ(ShownValue(report.body, "METHOD"), "respatlq");
  // RECORD on the report page holds the result id that was asked for.
  EXPECT_EQ(FieldValue(report.body, "RECORD"), ids[0]);
  EXPECT_EQ(tap_->types().back(), "RESQ");
}

TEST_F(ResultsTest, GraphButtonAsksTheGraphDataInsteadOfTheReport) {
  const Answer list = phillips();
  tap_->clear();
  // With RESULTGRAPH set, only the graph data is asked for, keyed by the procedure id rather than
  // the result id.
  const Answer graph = post("resq", {{"RESULTID", FieldValue(list.body, "RESULTID")},
                                     {"PROCEDUREID", FieldValue(list.body, "PROCEDUREID")},
                                     {"RESULTGRAPH", "Graph"}});
  EXPECT_EQ(tap_->types(), std::vector<std::string>{"RESGQ"});
  EXPECT_EQ(Data(tap_->frames()[0])[0], FieldValue(list.body, "PROCEDUREID"));
  EXPECT_EQ(PageName(graph.body), "graphpagenew.htm");
}

TEST_F(ResultsTest, ResButtonStepsThroughTheListAndStopsAtBothEnds) {
  const Answer list = phillips();
  const std::vector<std::string> ids = FieldValues(list.body, "RESULTID");
  const std::vector<std::string> dates = FieldValues(list.body, "SDATE");
  ASSERT_EQ(ids.size(), 8u);
  const std::string urcode = ShownValue(list.body, "URCODE");
  // Each step posts one list position: its SDATE and RECORD, taken from the list at index from.
  const auto step = [&](const std::string& b1, std::size_t from) {
    tap_->clear();
    return post("ResButton", {{"B1", b1},
                              {"METHOD", "respatlq"},
                              {"URCODE", urcode},
                              {"SDATE", dates[from]},
                              {"RECORD", ids[from]},
                              {"returncount", "20"}});
  };
  // The next result is the one below in the list (older).
  const Answer next = step("Next", 2);
  ASSERT_EQ(PageName(next.body), "resultspage.htm") << next.body.substr(0, 300);
  EXPECT_EQ(FieldValue(next.body, "RECORD"), ids[3]);
  // A step first asks the patient's list for a single record (data cell 4 is "1") from the posted
  // position, then asks for the report of the result found.
  EXPECT_EQ(tap_->types(), (std::vector<std::string>{"RESPATLQ", "RESQ"}));
  EXPECT_EQ(Data(tap_->frames()[0])[4], "1");
  const Answer previous = step("Previous", 2);
  EXPECT_EQ(FieldValue(previous.body, "RECORD"), ids[1]);

  // Past the oldest result going on, and past the newest going back.
  // Next steps down the list as shown, so past the oldest result is its end and past the
  // newest its top; the page keeps a position just beyond that end: the oldest result's date
  // with no record (the beginning of its minute), or no position beyond the newest.
  const Answer end = step("Next", 7);
  EXPECT_NE(ShownValue(end.body, "PTRESULT").find("<B> -----  END OF LIST -----</B>"),
            std::string::npos);
  EXPECT_EQ(FieldValue(end.body, "RECORD"), "");
  EXPECT_EQ(FieldValue(end.body, "SDATE"), dates[7]);
  EXPECT_EQ(tap_->types(), std::vector<std::string>{"RESPATLQ"});
  const Answer top = step("Previous", 0);
  EXPECT_NE(ShownValue(top.body, "PTRESULT").find("<B> ----- TOP OF LIST ----- </B>"),
            std::string::npos);
  EXPECT_EQ(FieldValue(top.body, "RECORD"), "");
  EXPECT_EQ(FieldValue(top.body, "SDATE"), "");
}

TEST_F(ResultsTest, ResButtonChoosesTheListAndDirection) {
  struct Case {
    Form buttons;
    std::string method;
    std::string type;
    std::string direction;
  };
  // METHOD picks the list regardless of case, and an empty METHOD means the patient's list.
  // "Previous" in B1 and the B3 image button page back; lowercase "previous", B4 and no button
  // page forward.
  const std::vector<Case> cases = {
      {{{"B1", "Previous"}}, "respatlq", "RESPATLQ", "P"},
      {{{"B1", "previous"}}, "respatlq", "RESPATLQ", "N"},
      {{{"B3.x", "3"}}, "", "RESPATLQ", "P"},
      {{{"B4", "Next"}}, "ResDoclq", "RESDOCLQ", "N"},
      {{}, "RESDOCLQ", "RESDOCLQ", "N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + c.direction + c.method);
    tap_->clear();
    Form form = c.buttons;
    form.push_back({"METHOD", c.method});
    form.push_back({"URCODE", "1000001"});
    form.push_back({"DOCCODE", "D003"});
    post("ResButton", form);
    ASSERT_FALSE(tap_->frames().empty());
    EXPECT_EQ(tap_->frames()[0][1], c.type);
    // The key sent matches the list: DOCCODE for the doctor's list, URCODE for the patient's.
    EXPECT_EQ(Data(tap_->frames()[0])[0], c.type == "RESDOCLQ" ? "D003" : "1000001");
    EXPECT_EQ(Data(tap_->frames()[0])[1], c.direction);
  }
}

TEST_F(ResultsTest, EveryActionRefusesExpiredAlteredAndMalformedStamps) {
  struct Stamp {
    std::string name;
    std::string stamp;
    std::string page;
  };
  // Each kind of bad stamp has its own redirect page. A missing stamp is treated as malformed.
  const std::vector<Stamp> stamps = {{"expired", ExpiredStamp(), "/corvanelogontimeout.htm"},
                                     {"altered", AlteredStamp(), "/userlockform.htm"},
                                     {"malformed", MalformedStamp(), "/invalidform.htm"},
                                     {"missing", "", "/invalidform.htm"}};
  // "UName" is posted too: only a malformed stamp opens the address validation.
  for (const std::string action : {"PQuery", "respatlq", "ResDoclq", "resq", "ResButton"}) {
    for (const Stamp& s : stamps) {
      SCOPED_TRACE(action + " " + s.name);
      tap_->clear();
      const Answer answer = gateway_->post(action, {{"SESSIONID", s.stamp},
                                                    {"ACCESS", access_},
                                                    {"B1", "Next"},
                                                    {"SearchID", "PHILLIPS"},
                                                    {"URCODE", "1000001"},
                                                    {"RESULTID", "100001"}});
      // Every refusal redirects before anything is sent to the results server.
      EXPECT_EQ(answer.status, 302);
      EXPECT_EQ(answer.header("Location"), gateway_->site(s.page));
      EXPECT_TRUE(tap_->frames().empty());
    }
  }
  // With a user name, an expired or altered stamp is refused without an address validation.
  for (const std::string& stamp : {ExpiredStamp(), AlteredStamp()}) {
    tap_->clear();
    // Expired and altered stamps are refused outright, so a user name does not start an address
    // validation for them.
    const Answer answer =
        gateway_->post("respatlq", {{"SESSIONID", stamp}, {"UName", kUser}, {"URCODE", "1000001"}});
    EXPECT_EQ(answer.status, 302);
    EXPECT_TRUE(tap_->frames().empty());
  }
}

TEST_F(ResultsTest, TransportFailureOnAnyExchangeAnswersTheTransportFailurePage) {
  // Every request to the refusing port fails to connect. The token comes from the fixture's
  // gateway, since this gateway never logs on.
  testing_support::RefusingPort refusing;
  const std::string access = access_;
  Gateway gw(refusing.port(), "", templates());
  for (const std::string action : {"PQuery", "respatlq", "ResDoclq", "resq", "ResButton"}) {
    SCOPED_TRACE(action);
    const Answer answer = gw.post(action, {{"SESSIONID", FreshStamp()},
                                           {"ACCESS", access},
                                           {"SearchID", "PHILLIPS"},
                                           {"URCODE", "1000001"}});
    EXPECT_EQ(PageName(answer.body), "comms_error.htm");
    // Each action reports a refused connection as error number -1.
    EXPECT_EQ(ShownValue(answer.body, "ERRORNUM"), "-1");
  }
}

}  // namespace
}  // namespace mainroad
