// The graph page's test choices: which tests get a radio input, the exact chart request that
// each input hands to showgraph, the counts that are not integers, the date and value rules,
// and the first date whose conversion error ends the page.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "gateway/pages/graph_radios.h"
#include "gateway/slots.h"
#include "platform/rtl/exceptions.h"
#include "tests/gateway/gateway_sandbox.h"
#include "tests/graph/graph_reply.h"

namespace {

using graph_test::Choice;
using graph_test::GraphReply;
using graph_test::ReadChoices;
using graph_test::TestBlock;

// 38353, 38363.5 and 38373 as date-time values.
const std::string kJan1 = "1 Jan 2005";
const std::string kJan11Noon = "11 Jan 2005 12:00";
const std::string kJan21 = "21 Jan 2005";

// Only reference cells 0 and 2 are filled, so the chart gets one thin yellow line and one thick
// red line; the two points fall at midnight on 1 January and at noon ten days later.
const TestBlock kPotassium{
    "K", "Potassium", "mmol/L", {"3.5", "", "5.2", ""}, {{kJan1, "4.1"}, {kJan11Noon, "4.4"}}};
// The y range is the lowest to highest of the values and references, widened by a tenth of its
// span on each side: the range 3.5 to 5.2 has a span of 1.7, giving 3.5 - 0.17 = 3.33 and 5.2 +
// 0.17 = 5.37. The counts are the data series plus the two reference lines.
const std::string kPotassiumParameters =
    "&xmin=38353&xmax=38363.5&ymin=3.33&ymax=5.37&counts=3&s2.cval=3.5&s2.lthkn=1&s2.lcol=yellow"
    "&s3.cval=5.2&s3.lthkn=2&s3.lcol=red&ytitle=Potassium%20mmol/L&s1.data=38353,4.1;38363.5,4.4";

// Every field of the slot is left at its default except the reply, so the builder's output depends
// on the reply cells alone.
std::string Radios(const TStringarray& reply) {
  TServiceinfo slot;
  slot.FMessage.FReply = reply;
  return BuildGraphRadios(slot);
}

// In the markup each "&" of the request appears as "&amp;", and the label is followed by a blank
// and CRLF.
TEST(GraphRadiosTest, PotassiumExampleGivesTheExactInputAndLabel) {
  const std::string html = Radios(GraphReply({kPotassium}));
  EXPECT_EQ(html,
            "<input type = \"radio\" name = \"testcode\" value =\"K\" onclick = \"showgraph('"
            "&amp;xmin=38353&amp;xmax=38363.5&amp;ymin=3.33&amp;ymax=5.37&amp;counts=3"
            "&amp;s2.cval=3.5&amp;s2.lthkn=1&amp;s2.lcol=yellow&amp;s3.cval=5.2&amp;s3.lthkn=2"
            "&amp;s3.lcol=red&amp;ytitle=Potassium%20mmol/L&amp;s1.data=38353,4.1;38363.5,4.4"
            "')\">Potassium \r\n");
  // What the browser hands to showgraph is the chart request itself.
  EXPECT_EQ(ReadChoices(html), std::vector<Choice>({{"K", kPotassiumParameters, "Potassium"}}));
}

TEST(GraphRadiosTest, CountsThatAreNotIntegersGiveBadDataAndCountsBelowOneNothing) {
  struct Case {
    const char* name;
    const char* tests;
    const char* points;
    const char* expected;
  };
  // Counts are read from reply cells 3 and 4. Any text that is not a plain integer, including an
  // empty one or one with a trailing blank, answers "Bad Data". A count of zero or below answers
  // an empty string.
  const Case cases[] = {
      {"empty test count", "", "2", "Bad Data"},
      {"test count a word", "two", "2", "Bad Data"},
      {"point count a real", "1", "1.5", "Bad Data"},
      {"point count with a trailing blank", "1", "2 ", "Bad Data"},
      {"empty point count", "1", "", "Bad Data"},
      {"no tests", "0", "2", ""},
      {"negative test count", "-1", "2", ""},
      {"no points", "1", "0", ""},
      {"negative point count", "1", "-3", ""},
  };
  for (const Case& c : cases) {
    TStringarray reply = GraphReply({kPotassium});
    // The block itself is left as built, so only the count texts differ between cases.
    reply[3] = c.tests;
    reply[4] = c.points;
    EXPECT_EQ(Radios(reply), c.expected) << c.name;
  }
  // With only two cells, both count cells lie past the end of the reply.
  EXPECT_EQ(Radios({"", "17"}), "Bad Data") << "reply without the count cells";
}

// Replies and the choices a browser reads from the answer, test by test.
struct ChoicesCase {
  const char* name;
  TStringarray reply;
  // One Choice per offered test, in the order of the tests in the reply; an empty list means the
  // answer held no input.
  std::vector<Choice> expected;
};

TEST(GraphRadiosTest, EachTestWithTwoValuesGetsItsChartRequest) {
  // Reference cells 0 and 1 give thin yellow lines and cells 2 and 3 give thick red ones. Series
  // are numbered from 2 in cell order, skipping blank cells. Values that do not convert take the
  // last real converted, even across tests: for Beta, "n.d." becomes 7.5 beside 8. That gives a
  // span of 0.5, and so 7.45 and 8.05. Similarly "<5" becomes 0 beside 5, giving -0.5 and 5.5. A
  // time of 4:30 pm adds 16.5/24 = 0.6875 to the day.
  const std::vector<ChoicesCase> cases = {
      {"tests with one value or none are left out; a test without a third reference value "
       "still gets a complete input",
       GraphReply({{"ONE", "One", "u", {"1", "2", "3", "4"}, {{kJan1, "4"}, {kJan11Noon, ""}}},
                   {"NONE", "None", "u", {"1", "2", "3", "4"}, {{kJan1, ""}, {kJan11Noon, ""}}},
                   {"C", "Calcium", "mmol/L", {}, {{kJan1, "2"}, {kJan11Noon, "4"}}}}),
       {{"C",
         "&xmin=38353&xmax=38363.5&ymin=1.8&ymax=4.2&counts=1&ytitle=Calcium%20mmol/L"
         "&s1.data=38353,2;38363.5,4",
         "Calcium"}}},
      {"points are counted by their \";\": one value holding one counts as two points",
       GraphReply({{"S", "Semi", "u", {}, {{kJan1, "4;5"}, {kJan11Noon, ""}}}}),
       {{"S", "&xmin=38353&xmax=38363.5&ymin=0&ymax=0&counts=1&ytitle=Semi%20u&s1.data=38353,4;5",
         "Semi"}}},
      {"four reference values: series 2 and 3 thin yellow, 4 and 5 thick red",
       GraphReply({{"K",
                    "Potassium",
                    "mmol/L",
                    {"3.5", "5.2", "2.5", "6.5"},
                    {{kJan1, "4.1"}, {kJan11Noon, "4.4"}}}}),
       {{"K",
         "&xmin=38353&xmax=38363.5&ymin=2.1&ymax=6.9&counts=5"
         "&s2.cval=3.5&s2.lthkn=1&s2.lcol=yellow&s3.cval=5.2&s3.lthkn=1&s3.lcol=yellow"
         "&s4.cval=2.5&s4.lthkn=2&s4.lcol=red&s5.cval=6.5&s5.lthkn=2&s5.lcol=red"
         "&ytitle=Potassium%20mmol/L&s1.data=38353,4.1;38363.5,4.4",
         "Potassium"}}},
      {"reference values only in the last two cells become series 2 and 3, thick and red",
       GraphReply({{"K",
                    "Potassium",
                    "mmol/L",
                    {"", "", "2.5", "6.5"},
                    {{kJan1, "4.1"}, {kJan11Noon, "4.4"}}}}),
       {{"K",
         "&xmin=38353&xmax=38363.5&ymin=2.1&ymax=6.9&counts=3"
         "&s2.cval=2.5&s2.lthkn=2&s2.lcol=red&s3.cval=6.5&s3.lthkn=2&s3.lcol=red"
         "&ytitle=Potassium%20mmol/L&s1.data=38353,4.1;38363.5,4.4",
         "Potassium"}}},
      {"a reference of blanks is left out; one with a leading blank is written with it",
       GraphReply({{"K",
                    "Potassium",
                    "mmol/L",
                    {"   ", " 3.5", "\t", "5.2"},
                    {{kJan1, "4.1"}, {kJan11Noon, "4.4"}}}}),
       {{"K",
         "&xmin=38353&xmax=38363.5&ymin=3.33&ymax=5.37&counts=3"
         "&s2.cval= 3.5&s2.lthkn=1&s2.lcol=yellow&s3.cval=5.2&s3.lthkn=2&s3.lcol=red"
         "&ytitle=Potassium%20mmol/L&s1.data=38353,4.1;38363.5,4.4",
         "Potassium"}}},
      {"a reference that is not a number is written but leaves the range alone",
       GraphReply({{"G", "Glucose", "mmol/L", {"low", "", "", ""}, {{kJan1, "4"}, {kJan1, "6"}}}}),
       {{"G",
         "&xmin=38353&xmax=38353&ymin=3.8&ymax=6.2&counts=2&s2.cval=low&s2.lthkn=1"
         "&s2.lcol=yellow&ytitle=Glucose%20mmol/L&s1.data=38353,4;38353,6",
         "Glucose"}}},
      {"all values and references equal: ymin equals ymax",
       GraphReply({{"E", "Even", "u", {"5", "5", "5", "5"}, {{kJan1, "5"}, {kJan11Noon, "5"}}}}),
       {{"E",
         "&xmin=38353&xmax=38363.5&ymin=5&ymax=5&counts=5"
         "&s2.cval=5&s2.lthkn=1&s2.lcol=yellow&s3.cval=5&s3.lthkn=1&s3.lcol=yellow"
         "&s4.cval=5&s4.lthkn=2&s4.lcol=red&s5.cval=5&s5.lthkn=2&s5.lcol=red"
         "&ytitle=Even%20u&s1.data=38353,5;38363.5,5",
         "Even"}}},
      {"an unreadable date is the value 0 and starts the x range at 30 December 1899",
       GraphReply({{"U", "Urea", "mmol/L", {}, {{"n/a", "4"}, {kJan1, "6"}}}}),
       {{"U",
         "&xmin=0&xmax=38353&ymin=3.8&ymax=6.2&counts=1&ytitle=Urea%20mmol/L"
         "&s1.data=0,4;38353,6",
         "Urea"}}},
      {"a date that names no calendar day skips its point, value and x alike",
       GraphReply({{"U",
                    "Urea",
                    "mmol/L",
                    {},
                    {{kJan1, "4"}, {"31 Feb 2006", "100"}, {kJan11Noon, "6"}}}}),
       {{"U",
         "&xmin=38353&xmax=38363.5&ymin=3.8&ymax=6.2&counts=1&ytitle=Urea%20mmol/L"
         "&s1.data=38353,4;38363.5,6",
         "Urea"}}},
      {"a point without a value still widens the x range",
       GraphReply({{"U", "Urea", "mmol/L", {}, {{kJan11Noon, "4"}, {kJan21, ""}, {kJan1, "6"}}}}),
       {{"U",
         "&xmin=38353&xmax=38373&ymin=3.8&ymax=6.2&counts=1&ytitle=Urea%20mmol/L"
         "&s1.data=38363.5,4;38353,6",
         "Urea"}}},
      {"dates with a time of day are written with the time as the fraction",
       GraphReply(
           {{"T", "TSH", "mU/L", {}, {{"January 12 2005 04:30 pm", "1"}, {"12 Jan 2005", "2"}}}}),
       {{"T",
         "&xmin=38364&xmax=38364.6875&ymin=0.9&ymax=2.1&counts=1&ytitle=TSH%20mU/L"
         "&s1.data=38364.6875,1;38364,2",
         "TSH"}}},
      {"a value that is not a number is written as it stands and counts as the last real that "
       "converted, here the reference value of the test before",
       GraphReply({{"A", "Alpha", "u", {"", "", "", "7.5"}, {{kJan1, "4"}, {kJan11Noon, "6"}}},
                   {"B", "Beta", "u", {}, {{kJan1, "n.d."}, {kJan11Noon, "8"}}}}),
       {{"A",
         "&xmin=38353&xmax=38363.5&ymin=3.65&ymax=7.85&counts=2&s2.cval=7.5&s2.lthkn=2"
         "&s2.lcol=red&ytitle=Alpha%20u&s1.data=38353,4;38363.5,6",
         "Alpha"},
        {"B",
         "&xmin=38353&xmax=38363.5&ymin=7.45&ymax=8.05&counts=1&ytitle=Beta%20u"
         "&s1.data=38353,n.d.;38363.5,8",
         "Beta"}}},
      {"before any value converted, one that does not counts as 0",
       GraphReply({{"B", "Beta", "u", {}, {{kJan1, "<5"}, {kJan11Noon, "5"}}}}),
       {{"B",
         "&xmin=38353&xmax=38363.5&ymin=-0.5&ymax=5.5&counts=1&ytitle=Beta%20u"
         "&s1.data=38353,<5;38363.5,5",
         "Beta"}}},
      {"texts that could end the attribute, the script string or the label arrive unchanged; "
       "a value that does not convert before another counts as the one before",
       GraphReply(
           {{"K\"1<", "Na & <b>K</b>'s", "it's \\ \"x\"", {}, {{kJan1, "4"}, {kJan1, "5'"}}}}),
       {{"K\"1<",
         "&xmin=38353&xmax=38353&ymin=4&ymax=4&counts=1"
         "&ytitle=Na & <b>K</b>'s%20it's \\ \"x\"&s1.data=38353,4;38353,5'",
         "Na & <b>K</b>'s"}}},
  };
  // ReadChoices throws if the answer holds anything besides well-formed inputs. The answer is
  // printed with the case name to show what was produced.
  for (const ChoicesCase& c : cases) {
    const std::string html = Radios(c.reply);
    EXPECT_EQ(ReadChoices(html), c.expected) << c.name << "\n" << html;
  }
}

TEST(GraphRadiosTest, RepliesShorterThanTheirCountsReadMissingCellsAsEmpty) {
  // Three points announced, two held: the third has an empty date (0) and no value.
  TStringarray shortBlock = GraphReply({kPotassium}, "1", "3", false);
  // The empty third date gives xmin=0. It has no value, so it adds nothing to s1.data or to the y
  // range. The other parameters match kPotassiumParameters.
  const std::vector<Choice> fromZero = {
      {"K",
       "&xmin=0&xmax=38363.5&ymin=3.33&ymax=5.37&counts=3&s2.cval=3.5&s2.lthkn=1&s2.lcol=yellow"
       "&s3.cval=5.2&s3.lthkn=2&s3.lcol=red&ytitle=Potassium%20mmol/"
       "L&s1.data=38353,4.1;38363.5,4.4",
       "Potassium"}};
  EXPECT_EQ(ReadChoices(Radios(shortBlock)), fromZero);

  // Counts far beyond what the reply holds are answered at once from the cells it does hold.
  const auto started = std::chrono::steady_clock::now();
  // A test count of 2147483647, the largest 32-bit int, with one block held, still yields only
  // Potassium.
  EXPECT_EQ(ReadChoices(Radios(GraphReply({kPotassium}, "2147483647"))),
            std::vector<Choice>({{"K", kPotassiumParameters, "Potassium"}}));
  // A point count of 2147483647 reads the missing points as empty, exactly as the count of 3 did.
  EXPECT_EQ(ReadChoices(Radios(GraphReply({kPotassium}, "1", "2147483647", false))), fromZero);
  // Both oversized calls together must finish within five seconds, so the builder cannot be
  // stepping through every announced point.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(GraphRadiosTest, FirstDateThatNamesNoDayEndsTheBuilderAndThePage) {
  // The bad date is the first point of its test, and both of its values are empty. The test would
  // be left out for having fewer than two values, yet its date is still converted.
  const TestBlock seededBadly{"U", "Urea", "mmol/L", {}, {{"31 Feb 2005", ""}, {kJan1, ""}}};
  // The second reply puts a well-formed test ahead of the bad one, so an input built earlier does
  // not stop the error from reaching the caller.
  for (const TStringarray& reply :
       {GraphReply({seededBadly}), GraphReply({kPotassium, seededBadly})}) {
    try {
      Radios(reply);
      ADD_FAILURE() << "no conversion error";
    } catch (const rtl::EConvertError& error) {
      // The builder adds nothing of its own to the conversion error's message.
      EXPECT_STREQ(error.what(), "Invalid argument to date encode");
    }
  }

  // Through the tag handler: the error is not caught there, so the page is not produced.
  gateway_test::GatewaySandbox sandbox;
  // The sandbox provides the gateway state, and slot 1 is the user whose producer expands the tag.
  TServiceinfo& slot = GatewayState().User(1);
  slot.FMessage.FReply = GraphReply({kPotassium});
  // The tag is replaced by exactly what the builder returns, with the text around it kept.
  EXPECT_EQ(slot.FProducer.ContentFromString("<p><#GRAPHRADIO></p>"),
            "<p>" + Radios(GraphReply({kPotassium})) + "</p>");
  slot.FMessage.FReply = GraphReply({kPotassium, seededBadly});
  // The same reply that built a page above now carries the bad test, so the throw comes from that
  // test alone.
  EXPECT_THROW(slot.FProducer.ContentFromString("<p><#GRAPHRADIO></p>"), rtl::EConvertError);
}

}  // namespace
