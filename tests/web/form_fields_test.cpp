// Splitting and decoding of query, form and cookie fields, and lookups in the field lists.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/web/form_fields.h"

namespace web {
namespace {

// One table row: the raw text given to both parsers and the decoded entries expected from it, in
// order.
struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::string> entries;
};
// Makes gtest print the row's name in failure messages instead of a byte dump of the struct.
void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << c.name;
}

class FormFieldSplitting : public testing::TestWithParam<SplitCase> {};

TEST_P(FormFieldSplitting, GivesTheEntriesInOrder) {
  const SplitCase& c = GetParam();
  // Content and query parsing are checked against the same list, so every row must hold for both.
  EXPECT_EQ(ParseContentFields(c.text).entries(), c.entries);
  EXPECT_EQ(ParseQueryFields(c.text).entries(), c.entries);
  // The count that decides the 413 agrees with the list, and stops where it is told.
  EXPECT_EQ(CountFields(c.text, "&", ""), c.entries.size());
  // With a limit of 1 the count stops at one: the empty text counts 0, every other row counts 1.
  EXPECT_EQ(CountFields(c.text, "&", "", 1), std::min<std::size_t>(c.entries.size(), 1));
}

// The last argument names each generated test after its row's name field.
INSTANTIATE_TEST_SUITE_P(
    Table, FormFieldSplitting,
    testing::Values(
        SplitCase{"EmptyFieldsVanishPlusAndHexDecode", "a=1&&b=%41+c", {"a=1", "b=A c"}},
        SplitCase{"LeadingAndTrailingSeparators", "&a=1&", {"a=1"}},
        SplitCase{"LineBreaksSplitToo", "a=1\r\nb=2\nc=3", {"a=1", "b=2", "c=3"}},
        SplitCase{"BadPercentIsKeptLiterally", "x=%", {"x=%"}},
        SplitCase{"PercentWithOneHexDigitIsKept", "x=%4&y=%zz1", {"x=%4", "y=%zz1"}},
        SplitCase{"DoublePercentIsOnePercent", "p=100%%", {"p=100%"}},
        SplitCase{"LowerCaseHex", "n=caf%c3%a9", {"n=caf\xc3\xa9"}},
        SplitCase{"EncodedAmpersandStaysInTheValue", "a=x%26y&b=2", {"a=x&y", "b=2"}},
        SplitCase{"EncodedEqualsInTheNameShiftsTheSplit", "a%3Db=c", {"a=b=c"}},
        SplitCase{"DuplicatesAndBareNamesAreKept", "k=1&flag&k=2", {"k=1", "flag", "k=2"}},
        SplitCase{"QuotedFieldLosesItsQuotes", "\"a=1&b\"&c=3", {"a=1&b", "c=3"}},
        SplitCase{
            "QuoteInsideKeepsSeparatorsAndEndsTheField", "a=\"x&y\"zz&b=2", {"a=\"x&y\"", "b=2"}},
        SplitCase{"UnbalancedQuoteRunsToTheEnd", "a=\"x&y", {"a=\"x&y"}},
        SplitCase{"NulEndsTheText", std::string("a=1&b=2\0&c=3", 12), {"a=1", "b=2"}},
        SplitCase{"EmptyText", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CookieFields, SplitAtSemicolonsSkipBlanksAndStayUndecoded) {
  // Cookies split only at semicolons and keep "%41" and "+" as sent. An entry of nothing but
  // blanks is dropped, while a bare name such as "d" stays.
  EXPECT_EQ(ParseCookieFields("a=1; b=%41+x;c=3;  ; d").entries(),
            (std::vector<std::string>{"a=1", "b=%41+x", "c=3", "d"}));
}

struct LookupCase {
  const char* name;
  std::string fields;
  std::string lookedUp;
  std::string value;
};
void PrintTo(const LookupCase& c, std::ostream* out) {
  *out << c.name;
}

class FieldLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(FieldLookup, FindsTheFirstEntryOfThatNameIgnoringCase) {
  const LookupCase& c = GetParam();
  // Values takes the part before the first "=" as the name and the rest as the value; e.g.
  // "Name=1&NAME=2" looked up as "name" gives "1", with case folded and the first match winning.
  EXPECT_EQ(ParseContentFields(c.fields).Values(c.lookedUp), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FieldLookup,
    testing::Values(LookupCase{"FurtherEqualsBelongToTheValue", "n=a=b", "n", "a=b"},
                    LookupCase{"NameInAnotherCase", "UName=bob", "uname", "bob"},
                    LookupCase{"FirstOfDuplicatesWins", "Name=1&NAME=2", "name", "1"},
                    LookupCase{"MissingFieldReadsEmpty", "a=1", "b", ""},
                    LookupCase{"BareNameIsInvisible", "flag&x=1", "flag", ""},
                    LookupCase{"EmptyValue", "a=&b=2", "a", ""},
                    LookupCase{"LatinOneLettersFold", "%C9t%E9=1", "\xe9t\xc9", "1"},
                    LookupCase{"NameIsNotAPrefix", "ab=1", "a", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldList, NamesAndValuesByIndex) {
  // The bare entry "bare" has an empty name, so IndexOfName can never find it, yet it still takes
  // index 1. Text joins every entry with CRLF and ends with one too.
  const TStrings fields = ParseContentFields("a=1&bare&c=x=y");
  ASSERT_EQ(fields.Count(), 3u);
  EXPECT_EQ(fields.Names(0), "a");
  EXPECT_EQ(fields.Names(1), "");
  EXPECT_EQ(fields.ValueFromIndex(2), "x=y");
  EXPECT_EQ(fields.IndexOfName("C"), 2);
  EXPECT_EQ(fields.Text(), "a=1\r\nbare\r\nc=x=y\r\n");
}

}  // namespace
}  // namespace web
