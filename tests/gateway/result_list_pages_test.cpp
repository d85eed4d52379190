// Cutting a result-list page down to the page-length limit: the page answered, its rows and the
// paging keys are those of producing the page at every lowered count in turn (the reference
// below), for a table of replies; and the pages produced are few whatever the reply's size.
#include <gtest/gtest.h>

#include <algorithm>

#include "gateway/actions/action_support.h"
#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "gateway/pages/result_list_pages.h"
#include "gateway/pages/rows.h"
#include "gateway/slots.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/convert.h"
#include "platform/web/recording_sink.h"
#include "tests/gateway/gateway_sandbox.h"

namespace {

using gateway::kResultListPageLimit;

// Produces the page at every lowered count in turn until it fits: the cutting as it was first
// written, against which the quicker one is checked.
void ReferenceCut(TServiceinfo& slot, web::TWebResponse& response, const std::string& page,
                  bool dropFirstRows) {
  if (!gateway::AnswerTemplate(slot, response, page, "missing"))
    return;
  TStringarray& reply = slot.FMessage.FReply;
  for (;;) {
    const std::int32_t count = gateway::ReplyNumber(reply, 2, 0);
    if (response.Content().size() <= kResultListPageLimit || count < 9)
      return;
    const std::int32_t lowered = ((count - 2) / 4) * 4 - 2;
    if (dropFirstRows) {
      const std::size_t dropped =
          8 * static_cast<std::size_t>((count - 1) / 8 - std::max(0, (lowered - 1) / 8));
      const std::size_t end = std::min(reply.size(), 4 + dropped);
      if (end > 4)
        reply.erase(reply.begin() + 4, reply.begin() + static_cast<std::ptrdiff_t>(end));
    }
    reply[2] = rtl::IntToStr(lowered);
    gateway::AnswerTemplate(slot, response, page, "missing");
  }
}

struct Reply {
  std::string type;   // "10" patient results, "12" doctor results
  int records = 0;    // records held
  int announced = 0;  // records that cell 2 announces
  std::size_t cellLength = 1;
  // A record whose cells are this long (its keys are long too); -1 for none.
  int longRecord = -1;
  std::size_t longLength = 0;
};

TStringarray MakeReply(const Reply& r) {
  TStringarray reply = {"", r.type, rtl::IntToStr(8 * r.announced + 1), ""};
  reply.reserve(reply.size() + 8 * static_cast<std::size_t>(r.records) + 1);
  for (int i = 0; i < r.records; ++i) {
    const std::size_t length = i == r.longRecord ? r.longLength : r.cellLength;
    for (int cell = 0; cell < 8; ++cell)
      reply.push_back(std::string(length, static_cast<char>('a' + (i + cell) % 26)));
  }
  reply.push_back("identifier");
  return reply;
}

class ResultListPagesTest : public ::testing::Test {
 protected:
  ResultListPagesTest() {
    clock_.install();
    for (const auto& [name, tag] :
         {std::pair{"patient.htm", "PTRESULTLIST"}, std::pair{"doctor.htm", "DOCRESULTLIST"}})
      gateway_test::WriteText(sandbox_.templates() / name,
                              std::string("count <#whattodo> keys [<#buttondata>]\n<table><#") +
                                  tag + "></table>" + std::string(padding_, ' '));
    gateway_test::WriteText(sandbox_.templates() / "norows.htm",
                            "count <#whattodo> keys [<#buttondata>]" + std::string(33000, ' '));
  }

  struct Outcome {
    std::string page;
    TStringarray reply;
    std::int32_t renders = 0;
  };

  Outcome Cut(const Reply& r, const std::string& page, bool dropFirst, const std::string& direction,
              bool reference, bool keepReply = true) {
    const std::int32_t n = module_.GetNextUser();
    gateway::SlotRelease release(n);
    TServiceinfo& slot = GatewayState().User(n);
    slot.FMessage.FReply = MakeReply(r);
    slot.FMessage.FAccess = "access-token-of-the-user";
    slot.FMessage.FDirection = direction;
    web::RecordingSink sink;
    web::TWebResponse response(sink);
    if (reference)
      ReferenceCut(slot, response, page, dropFirst);
    else
      gateway::AnswerUnderPageLimit(slot, response, page, "missing", dropFirst);
    return {response.Content(), keepReply ? slot.FMessage.FReply : TStringarray(),
            slot.FResultListRenders};
  }

  static constexpr std::size_t padding_ = 24000;
  rtl::ManualClock clock_{gateway_test::kTestStart};
  gateway_test::GatewaySandbox sandbox_;
  TCorvaneModule module_;
};

TEST_F(ResultListPagesTest, TheCutPageIsThePageOfProducingEveryCountInTurn) {
  struct Case {
    const char* what;
    Reply reply;
  };
  const std::vector<Case> cases = {
      {"fits as it is", {"10", 5, 5, 3}},
      {"many short rows", {"10", 60, 60, 1}},
      {"rows of long cells", {"10", 30, 30, 200}},
      {"one row alone too long", {"10", 12, 12, 5000}},
      {"a long record among short ones", {"10", 50, 50, 2, 5, 3000}},
      {"a long record at the end", {"10", 50, 50, 2, 49, 6000}},
      {"more announced than held", {"10", 40, 300, 1}},
      {"fewer announced than held", {"10", 60, 30, 1}},
      {"doctor results", {"12", 50, 50, 4}},
      {"doctor results, a long record", {"12", 50, 50, 3, 7, 4000}},
  };
  for (const Case& c : cases) {
    for (const char* page : {"patient.htm", "doctor.htm", "norows.htm"}) {
      for (const bool dropFirst : {false, true}) {
        for (const std::string direction : {"", "N"}) {
          if (direction == "N" && std::string(page) != "doctor.htm")
            continue;
          SCOPED_TRACE(std::string(c.what) + " " + page + (dropFirst ? " first" : " last") +
                       " direction=" + direction);
          const Outcome expected = Cut(c.reply, page, dropFirst, direction, true);
          const Outcome actual = Cut(c.reply, page, dropFirst, direction, false);
          EXPECT_EQ(actual.page, expected.page);
          EXPECT_EQ(actual.reply, expected.reply);
        }
      }
    }
  }
}

// However many records a reply holds, the page is produced a bounded number of times: the
// counts whose rows alone are too long are passed over, and no page writes more rows than the
// limit takes.
TEST_F(ResultListPagesTest, AReplyOfManyTinyRowsIsCutWithFewPages) {
  const std::int32_t n = module_.GetNextUser();
  const std::size_t leastRow = gateway::LeastResultRowLength(GatewayState().User(n).FMessage) + 24;
  (void)n;
  const std::int32_t bound = static_cast<std::int32_t>(2 * kResultListPageLimit / leastRow) + 4;
  // About 4 MiB of cells: 8 cells of one byte and their separators a record.
  const Reply huge{"10", 4 * 1024 * 1024 / 16, 4 * 1024 * 1024 / 16, 1};
  for (const bool dropFirst : {false, true}) {
    SCOPED_TRACE(dropFirst ? "first rows dropped" : "last rows dropped");
    const Outcome outcome = Cut(huge, "patient.htm", dropFirst, "", false, false);
    EXPECT_LE(outcome.page.size(), kResultListPageLimit);
    EXPECT_NE(outcome.page.find("</form></tr>"), std::string::npos);
    EXPECT_LE(outcome.renders, bound);
  }
}

}  // namespace
