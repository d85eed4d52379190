// Scanning of templates for transparent tags, the handler's view of a tag, and template files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/rtl/exceptions.h"
#include "platform/web/page_producer.h"

namespace web {
namespace {

// One tag as the handler saw it: its kind, its name as written and its decoded parameter entries.
// The defaulted == lets whole lists be compared.
struct SeenTag {
  TTag kind;
  std::string name;
  std::vector<std::string> params;
  bool operator==(const SeenTag&) const = default;
};

// Replaces every tag by "[name]" and keeps what it saw.
struct Recorder {
  std::vector<SeenTag> seen;
  THTMLTagEvent handler() {
    // The lambda captures this, so the Recorder must outlive every use of the producer's handler.
    // A tag named "unknown" keeps the empty replacement and so vanishes from the page.
    return [this](TPageProducer&, TTag kind, const std::string& name, TStrings& params,
                  std::string& replacement) {
      // Checks that each call starts with an empty replacement, not with the text left by the
      // previous tag.
      EXPECT_EQ(replacement, "") << "empty on entry";
      seen.push_back({kind, name, params.entries()});
      if (name != "unknown")
        replacement = "[" + name + "]";
    };
  }
};

struct ScanCase {
  const char* name;
  std::string templateText;
  std::string page;
  std::vector<SeenTag> tags;
};
void PrintTo(const ScanCase& c, std::ostream* out) {
  *out << c.name;
}

class TemplateScanning : public testing::TestWithParam<ScanCase> {};

TEST_P(TemplateScanning, ReplacesTagsAndCopiesEverythingElse) {
  const ScanCase& c = GetParam();
  Recorder recorder;
  TPageProducer producer;
  producer.OnHTMLTag = recorder.handler();
  // Both the page and the exact sequence of tags handed to the handler must match the row.
  EXPECT_EQ(producer.ContentFromString(c.templateText), c.page);
  EXPECT_EQ(recorder.seen, c.tags);
}

using enum TTag;
// Tags open at "<", optional blanks, then "#", and end at the first ">" outside quotes. Parameters
// are split at blanks, percent-decoded and unquoted, and a name that does not begin like an
// identifier is a single character; e.g. "<#1x>" gives name "1" and parameter "x".
INSTANTIATE_TEST_SUITE_P(
    Table, TemplateScanning,
    testing::Values(
        ScanCase{"PlainTextUnchanged", "<p>a &lt;# b</p>\r\n", "<p>a &lt;# b</p>\r\n", {}},
        ScanCase{"SimpleTagCaseKept", "x<#UName>y", "x[UName]y", {{tgCustom, "UName", {}}}},
        ScanCase{"QuotedGreaterThanStaysInTheParameter",
                 "<#UName p=\"a>b\">!",
                 "[UName]!",
                 {{tgCustom, "UName", {"p=a>b"}}}},
        ScanCase{"BlanksBeforeTheHashStillOpenATag", "< #x>", "[x]", {{tgCustom, "x", {}}}},
        ScanCase{"LessThanWithBlanksIsText", "a < b <\tc <", "a < b <\tc <", {}},
        ScanCase{"UnknownTagVanishes", "a<#unknown x=1>b", "ab", {{tgCustom, "unknown", {"x=1"}}}},
        ScanCase{"HashAtTheEndIsAnEmptyTag", "end<#", "end[]", {{tgCustom, "", {}}}},
        ScanCase{"UnclosedTagRunsToTheEnd", "a<#t p=1", "a[t]", {{tgCustom, "t", {"p=1"}}}},
        ScanCase{
            "NestedTagEndsAtTheFirstGreaterThan", "<#a <#b>>", "[a]>", {{tgCustom, "a", {"<#b"}}}},
        ScanCase{"ParametersDecodedAndUnquoted",
                 "<#t  a=%41+b  'c d'=\"e f\" n=100% m=%%>",
                 "[t]",
                 {{tgCustom, "t", {"a=A b", "c d=e f", "n=100%", "m=%"}}}},
        ScanCase{"KindsByNameIgnoringCase",
                 "<#Image><#LINK><#table><#ImageMap><#object><#embed><#Images>",
                 "[Image][LINK][table][ImageMap][object][embed][Images]",
                 {{tgImage, "Image", {}},
                  {tgLink, "LINK", {}},
                  {tgTable, "table", {}},
                  {tgImageMap, "ImageMap", {}},
                  {tgObject, "object", {}},
                  {tgEmbed, "embed", {}},
                  {tgCustom, "Images", {}}}},
        ScanCase{"NonIdentifierNameIsOneCharacter",
                 "<#1x><#>",
                 "[1][]",
                 {{tgCustom, "1", {"x"}}, {tgCustom, "", {}}}},
        ScanCase{"NameEndsAtPunctuation", "<#a.b c>", "[a]", {{tgCustom, "a", {".b", "c"}}}},
        ScanCase{"NulBytesAreCopied",
                 std::string("a\0<#t>b", 7),
                 std::string("a\0[t]b", 6),
                 {{tgCustom, "t", {}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageProducer, ReplacementIsNeverScannedAgain) {
  TPageProducer producer;
  producer.OnHTMLTag = [](TPageProducer&, TTag, const std::string&, TStrings&,
                          std::string& replacement) { replacement = "<#inner>"; };
  // The replacement goes into the page as it is, so "<#outer>" comes out literally as "<#inner>"
  // and is not expanded again.
  EXPECT_EQ(producer.ContentFromString("<#outer>"), "<#inner>");
}

TEST(PageProducer, WithoutHandlerTagsVanish) {
  TPageProducer producer;
  // With no OnHTMLTag set, every tag is replaced by nothing.
  EXPECT_EQ(producer.ContentFromString("a<#x>b<#y q=1>c"), "abc");
}

TEST(PageProducer, HandlerExceptionsPass) {
  TPageProducer producer;
  producer.OnHTMLTag = [](TPageProducer&, TTag, const std::string&, TStrings&, std::string&) {
    throw rtl::EConvertError("bad");
  };
  // An exception thrown in the handler leaves ContentFromString with its type intact.
  EXPECT_THROW(producer.ContentFromString("<#x>"), rtl::EConvertError);
}

class TemplateFolder : public testing::Test {
 protected:
  void SetUp() override {
    // The pid and test name keep concurrent runs and separate tests apart; TearDown removes the
    // folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("web_producer_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string write(const std::string& name, const std::string& text) {
    // Binary mode writes the bytes exactly, with no line-end translation.
    std::ofstream(folder_ / name, std::ios::binary) << text;
    return (folder_ / name).string();
  }
  std::filesystem::path folder_;
};

TEST_F(TemplateFolder, FileIsReadAgainForEveryPage) {
  const std::string path = write("page.htm", "one <#t>");
  TPageProducer producer;
  producer.OnHTMLTag = [](TPageProducer&, TTag, const std::string&, TStrings&,
                          std::string& replacement) { replacement = "X"; };
  producer.SetHTMLFile(path);
  // Content reads the file on each call, so the rewrite between calls shows up in the second page.
  EXPECT_EQ(producer.Content(), "one X");
  write("page.htm", "two <#t>");
  EXPECT_EQ(producer.Content(), "two X");
}

TEST_F(TemplateFolder, MissingFileRaisesCannotOpenFile) {
  TPageProducer producer;
  const std::string path = (folder_ / "absent.htm").string();
  producer.SetHTMLFile(path);
  try {
    producer.Content();
    FAIL() << "no exception";
  } catch (const rtl::EFOpenError& error) {
    // The message is "Cannot open file " plus the path exactly as it was given to SetHTMLFile.
    EXPECT_STREQ(error.what(), ("Cannot open file " + path).c_str());
    EXPECT_STREQ(error.className(), "EFOpenError");
  }
}

TEST_F(TemplateFolder, NameInAnotherCaseFindsTheFile) {
  write("Doctable.htm", "doctors");
  TPageProducer producer;
  // The file is written as "Doctable.htm" and asked for as "DOCTABLE.HTM"; the lookup must ignore
  // case in the name.
  producer.SetHTMLFile((folder_ / "DOCTABLE.HTM").string());
  EXPECT_EQ(producer.Content(), "doctors");
}

TEST(PageProducer, FileAndDocReplaceEachOther) {
  TPageProducer producer;
  producer.SetHTMLDoc("doc");
  EXPECT_EQ(producer.Content(), "doc");
  // Setting a file that does not exist throws nothing, since the file is only read by Content. It
  // still clears the document, just as setting a document clears the file.
  producer.SetHTMLFile("/no/such/file.htm");
  EXPECT_EQ(producer.HTMLDoc(), "");
  producer.SetHTMLDoc("again");
  EXPECT_EQ(producer.HTMLFile(), "");
  EXPECT_EQ(producer.Content(), "again");
}

}  // namespace
}  // namespace web
