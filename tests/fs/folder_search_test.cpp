/*
 * Checks the folder search: mask matching, the order and attributes of the entries it yields,
 * sizes and times, and patterns that must yield nothing. TempFolder makes a unique folder with
 * mkdtemp and removes it with its contents on destruction, so each test sees only the files it
 * wrote. namesOf runs FindAll over a pattern of folder plus mask and keeps the names in the order
 * they are yielded.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/folder_search.h"

namespace {

namespace stdfs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (stdfs::temp_directory_path() / "fsearch-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the buffer it is given, so the buffer must be writable,
    // and the returned text is the path of the created folder.
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    stdfs::remove_all(path_, ignored);
  }
  // The trailing slash lets callers append a file name or mask directly.
  std::string path() const { return path_ + "/"; }
  void write(const std::string& name, const std::string& content = "x") const {
    std::ofstream(path() + name, std::ios::binary) << content;
  }

 private:
  std::string path_;
};

std::vector<std::string> namesOf(const std::string& pattern) {
  std::vector<std::string> names;
  for (const auto& entry : fsys::FindAll(pattern)) {
    names.push_back(entry.name);
  }
  return names;
}

TEST(FolderSearchTest, MasksMatchWithoutRegardToCase) {
  const struct {
    const char* name;
    const char* mask;
    bool matches;
  } cases[] = {
      {"a.qnu", "*.qnu", true},
      {"A.QNU", "*.qnu", true},
      {"a.qnux", "*.qnu", false},
      {"x.html", "*.htm", false},
      {"readme", "*", true},
      {"readme", "*.*", true},
      {".", "*", true},
      {"..", "*.*", true},
      {"ab", "a?", true},
      {"a", "a?", false},
      {"abc", "a?", false},
      {"noext", "*.", true},
      {"has.ext", "*.", false},
      {"a", "a.*", true},
      {"a.b.c", "*.c", true},
      {"report.htm", "R*T.H?M", true},
      {"aXbXc", "a*b*c", true},
      {"aXbX", "a*b*c", false},
      {"", "*", true},
      {"name", "", false},
      {"\xe9t\xe9", "\xc9*", false},
  };
  // "*" and "*.*" match names with or without a dot, "*." matches only names without one, and "?"
  // stands for exactly one character. The last row expects the high bytes \xe9 and \xc9 not to
  // match each other.
  for (const auto& c : cases) {
    EXPECT_EQ(fsys::MatchesMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
  }
}

TEST(FolderSearchTest, YieldsDotEntriesFirstThenNamesWithoutRegardToCase) {
  TempFolder folder;
  for (const char* name : {"b.qnu", "C.qnu", "a.qnu", "A.txt", ".hid.qnu"}) {
    folder.write(name);
  }
  // ".hid.qnu" comes first, then the names in order ignoring case, with "C.qnu" after "b.qnu".
  // With "*", the entries . and .. come ahead of every name.
  EXPECT_EQ(namesOf(folder.path() + "*.qnu"),
            (std::vector<std::string>{".hid.qnu", "a.qnu", "b.qnu", "C.qnu"}));
  EXPECT_EQ(namesOf(folder.path() + "*"),
            (std::vector<std::string>{".", "..", ".hid.qnu", "a.qnu", "A.txt", "b.qnu", "C.qnu"}));
}

TEST(FolderSearchTest, AttributesAreMappedFromPosix) {
  TempFolder folder;
  folder.write("plain.txt");
  folder.write(".hidden");
  folder.write("locked.txt");
  // Removing write permission shows in the expected list as 33, against 32 for plain.txt.
  chmod((folder.path() + "locked.txt").c_str(), 0444);
  stdfs::create_directory(folder.path() + "sub");
  // The link to a folder is reported with the folder's 16, while the dangling link below is not
  // yielded at all.
  stdfs::create_symlink(folder.path() + "sub", folder.path() + "link-to-sub");
  stdfs::create_symlink(folder.path() + "nowhere", folder.path() + "dangling");
  std::vector<std::pair<std::string, std::uint32_t>> seen;
  for (const auto& entry : fsys::FindAll(folder.path() + "*")) {
    seen.emplace_back(entry.name, entry.attributes);
  }
  const std::vector<std::pair<std::string, std::uint32_t>> expected = {
      {".", 16},          {"..", 16},        {".hidden", 34}, {"link-to-sub", 16},
      {"locked.txt", 33}, {"plain.txt", 32}, {"sub", 16},  // the dangling link is left out
  };
  EXPECT_EQ(seen, expected);
}

TEST(FolderSearchTest, SizesAndTimesComeFromTheFile) {
  TempFolder folder;
  const std::string name = folder.path() + "big.bin";
  const int file = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(file, 0);
  // More than 4 GiB so the size must cross 32 bits. Extending by truncation makes the file sparse,
  // so it takes no real disk space.
  ASSERT_EQ(ftruncate(file, 6LL * 1024 * 1024 * 1024 + 1), 0);  // sparse
  // futimens takes the access time first and the modification time second, which is why
  // lastAccessTime is compared with the first pair and lastWriteTime with the second.
  const timespec times[2] = {{1000000000, 0}, {1105547400, 500000000}};
  ASSERT_EQ(futimens(file, times), 0);
  close(file);
  const auto entries = fsys::FindAll(folder.path() + "BIG.BIN");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size, 6ULL * 1024 * 1024 * 1024 + 1);
  EXPECT_EQ(entries[0].lastWriteTime, rtl::UnixTimeToFileTime(1105547400, 500000000));
  EXPECT_EQ(entries[0].lastAccessTime, rtl::UnixTimeToFileTime(1000000000, 0));
  // futimens sets only access and modification times, so the creation time is only required to be
  // later than the set write time.
  EXPECT_GT(entries[0].creationTime, rtl::UnixTimeToFileTime(1105547400, 0));
  EXPECT_EQ(entries[0].alternateName, "");
}

TEST(FolderSearchTest, MissingFoldersAndBadPatternsYieldNothing) {
  TempFolder folder;
  folder.write("a.txt");
  // Each pattern fails in its own way: a missing folder, no mask, a file used as a folder, and a
  // NUL byte that must not shorten the pattern to the existing "a.txt".
  const std::string patterns[] = {
      folder.path() + "missing/*",
      folder.path(),  // no mask
      folder.path() + "a.txt/*",
      folder.path() + std::string("a.txt\0*", 7),
  };
  for (const auto& pattern : patterns) {
    fsys::FolderSearch search(pattern);
    fsys::FindData entry;
    EXPECT_FALSE(search.next(entry)) << pattern;
  }
}

TEST(FolderSearchTest, PatternWithoutFolderSearchesTheWorkingFolder) {
  TempFolder folder;
  folder.write("here.qnu");
  const stdfs::path before = stdfs::current_path();
  stdfs::current_path(folder.path());
  const auto names = namesOf("*.qnu");
  // The working folder belongs to the whole process, so it is restored before the check.
  stdfs::current_path(before);
  EXPECT_EQ(names, std::vector<std::string>{"here.qnu"});
}

// An entry is passed over when it carries a guarded bit that the search attributes lack. The
// optional third argument replaces the guarded set, here adding the volume-label bit.
TEST(FolderSearchTest, SearchAttributesPassOverGuardedBitsTheyLack) {
  using fsys::PassedOverBySearch;
  EXPECT_TRUE(PassedOverBySearch(34, 32));
  EXPECT_FALSE(PassedOverBySearch(34, 34));
  EXPECT_TRUE(PassedOverBySearch(16, 32));
  EXPECT_FALSE(PassedOverBySearch(33, 32));  // read-only is not guarded
  EXPECT_FALSE(PassedOverBySearch(8, 0));    // nor, by default, the volume label
  EXPECT_TRUE(PassedOverBySearch(8, 32, fsys::kSearchGuardedBits | fsys::kAttrVolumeId));
}

}  // namespace
