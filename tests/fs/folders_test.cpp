/*
 * Checks ForceDirectories and DirectoryExists inside a fresh folder that SetUp creates with
 * mkdtemp and TearDown removes with everything in it. root_ ends in a slash so tests can append
 * relative paths.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fs/folders.h"

namespace {

namespace stdfs = std::filesystem;

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (stdfs::temp_directory_path() / "folders-XXXXXX").string();
    root_ = std::string(mkdtemp(pattern.data())) + "/";
  }
  void TearDown() override { stdfs::remove_all(root_); }
  std::string root_;
};

TEST_F(FoldersTest, ForceDirectoriesCreatesEveryMissingParent) {
  const std::string deep = root_ + "a/b/c";
  EXPECT_FALSE(fsys::DirectoryExists(deep));
  EXPECT_TRUE(fsys::ForceDirectories(deep));
  EXPECT_TRUE(fsys::DirectoryExists(deep));
  EXPECT_TRUE(fsys::DirectoryExists(deep + "/"));
  EXPECT_TRUE(fsys::ForceDirectories(deep + "/"));  // existing already, trailing slash
  // Doubled and trailing slashes are accepted and still create each level.
  EXPECT_TRUE(fsys::ForceDirectories(root_ + "x//y/"));
  EXPECT_TRUE(fsys::DirectoryExists(root_ + "x/y"));
}

TEST_F(FoldersTest, ForceDirectoriesFailsWhereAFileIsInTheWay) {
  std::ofstream(root_ + "file") << "x";
  EXPECT_FALSE(fsys::ForceDirectories(root_ + "file/sub"));
  EXPECT_FALSE(fsys::DirectoryExists(root_ + "file"));
  EXPECT_FALSE(fsys::ForceDirectories(""));
  // An embedded NUL must fail, and must not create "n" from the shortened C string.
  EXPECT_FALSE(fsys::ForceDirectories(root_ + std::string("n\0ul", 4)));
  EXPECT_FALSE(fsys::DirectoryExists(root_ + "n"));
}

TEST_F(FoldersTest, DirectoryExistsOnlyForFolders) {
  EXPECT_TRUE(fsys::DirectoryExists(root_));
  EXPECT_FALSE(fsys::DirectoryExists(root_ + "missing"));
  EXPECT_FALSE(fsys::DirectoryExists(""));
  stdfs::create_directory_symlink(root_, root_ + "link");
  EXPECT_TRUE(fsys::DirectoryExists(root_ + "link"));
}

}  // namespace
