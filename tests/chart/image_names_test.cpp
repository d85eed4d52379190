// Plain file names, the character stripping of "/killimage", and image files in a folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "chart/image_folder.h"
#include "chart/strip_chars.h"

namespace {

namespace fs = std::filesystem;

// Each name is paired with whether IsImageFileName accepts it. The accepted names are letters,
// digits, '_' or '-', with inner dots allowed, ending in .jpg or .jpeg in any letter case. Blanks,
// leading dots, separators, drive colons, double dots, other endings, non-ASCII bytes, '%' and '+'
// are all refused.
TEST(ImageNamesTest, ImageFileNames) {
  const std::pair<std::string, bool> cases[] = {
      {"chart1.jpg", true},
      {"A_b-2.JPEG", true},
      {"x.y.Jpg", true},
      {"a b.jpeg", false},
      {".hidden.jpg", false},
      {".jpg", false},
      {"x.", false},
      {"", false},
      {"..\\x.jpg", false},
      {"a/b.jpg", false},
      {"c:x.jpg", false},
      {"a..b.jpg", false},
      {"..", false},
      {"/etc", false},
      {std::string("a\0b.jpg", 7), false},
      {"index.htm", false},
      {"a.jpg.htm", false},
      {"a.jpgx", false},
      {"caf\xe9.jpg", false},
      {"a%2e.jpg", false},
      {"a+b.jpg", false},
  };
  for (const auto& [name, allowed] : cases) {
    EXPECT_EQ(plotserve::IsImageFileName(name), allowed) << "'" << name << "'";
  }
}

TEST(ImageNamesTest, StripCharsRemovesEveryGivenCharacter) {
  // Every occurrence of each listed character is removed, wherever it stands, and an empty set
  // changes nothing.
  EXPECT_EQ(plotserve::StripChars("a=b&c", "&="), "abc");
  EXPECT_EQ(plotserve::StripChars("=chart1.jpg&", "&="), "chart1.jpg");
  EXPECT_EQ(plotserve::StripChars("abc", ""), "abc");
  EXPECT_EQ(plotserve::StripChars("", "&="), "");
  EXPECT_EQ(plotserve::StripChar("aAbBa", 'a'), "AbB");
  // A length of 3 keeps the NUL, so StripChar has to work on the string's bytes.
  EXPECT_EQ(plotserve::StripChar(std::string("x\0y", 3), '\0'), "xy");
}

class ImageFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps folders apart when test processes run at the same time, and any
    // leftover folder is cleared first.
    folder_ = fs::temp_directory_path() / ("chart_images_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string folderText() const { return folder_.string() + "/"; }

  fs::path folder_;
};

TEST_F(ImageFolderTest, WriteReplacesAndKillDeletesOnlyPlainFiles) {
  ASSERT_TRUE(plotserve::WriteImageFile(folderText(), "chart1.jpg", "first"));
  // The second write must replace the first one's content. The directory count below checks that
  // no temporary file is left beside the image.
  ASSERT_TRUE(plotserve::WriteImageFile(folderText(), "chart1.jpg", "second"));
  std::ifstream in(folder_ / "chart1.jpg");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "second");
  // Only the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

  EXPECT_EQ(plotserve::KillImage(folderText(), "chart1.jpg"), "OK");
  EXPECT_FALSE(fs::exists(folder_ / "chart1.jpg"));
  // The message is compared word for word, and the HTTP test expects the same text.
  EXPECT_EQ(plotserve::KillImage(folderText(), "chart1.jpg"), "chart1.jpg does not exists.");

  fs::create_directories(folder_ / "sub");
  // A directory with a plain name is reported as missing and left in place.
  EXPECT_EQ(plotserve::KillImage(folderText(), "sub"), "sub does not exists.");
  EXPECT_TRUE(fs::exists(folder_ / "sub"));
  // The name shown in the message is HTML-escaped.
  EXPECT_EQ(plotserve::KillImage(folderText(), "<b>.jpg"), "&lt;b&gt;.jpg does not exists.");
}

TEST_F(ImageFolderTest, MissingFolderIsMadeAndAFolderInTheWayFails) {
  const std::string nested = folderText() + "a/b/";
  EXPECT_TRUE(plotserve::WriteImageFile(nested, "c.jpg", "x"));
  EXPECT_TRUE(fs::exists(folder_ / "a" / "b" / "c.jpg"));
  fs::create_directories(folder_ / "taken.jpg");
  // A directory where the file should go makes the write fail, and so does a regular file where a
  // folder should be; neither is replaced.
  EXPECT_FALSE(plotserve::WriteImageFile(folderText(), "taken.jpg", "x"));
  std::ofstream(folder_ / "file").put('x');
  EXPECT_FALSE(plotserve::WriteImageFile(folderText() + "file/", "c.jpg", "x"));
}

}  // namespace
