/*
 * Tests file helpers. FileTimeToLocalDateTime turns 100-nanosecond file-time ticks into a
 * day-count date time, shifted by the time zone bias in force. ListFiles searches a mask and
 * answers a count, then one record per match: the attributes argument picks which entries qualify,
 * and the flags pick the items each record holds. ListingDateTimePattern widens the short date
 * format to a four-digit year, and ModulePath answers the file of the module calling it.
 * TempFolder and TimeZone undo their changes when they go out of scope, and the fixture resets
 * format settings after every test.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/KtFileManip.h"
#include "platform/fs/module_path.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format_settings.h"

namespace {

namespace stdfs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (stdfs::temp_directory_path() / "ktfile-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX of pattern in place, giving a folder unique to this
    // run.
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    // Gives the owner full rights on the folder before removal, in case a test restricted it.
    stdfs::permissions(path_, stdfs::perms::owner_all, ignored);
    stdfs::remove_all(path_, ignored);
  }
  // Ends in a slash so callers can append a name or mask directly.
  std::string path() const { return path_ + "/"; }
  void write(const std::string& name, const std::string& content = "x") const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << content;
  }
  // Sets a file's last write and last access time (Unix seconds).
  void touch(const std::string& name, std::int64_t seconds) const {
    // Access and modification times are both set to the same second.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, (path_ + "/" + name).c_str(), times, 0);
  }

 private:
  std::string path_;
};

// Sets the process time zone for one test and puts the old one back.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    // Remembers whether TZ was set at all, so the destructor unsets it instead of leaving an empty
    // value.
    if (const char* old = getenv("TZ")) {
      old_ = old;
      hadOld_ = true;
    }
    setenv("TZ", zone, 1);
    // tzset makes the C library read the new TZ at once.
    tzset();
  }
  ~TimeZone() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

// Format settings changed by a test are put back afterwards.
class FileManipTest : public ::testing::Test {
 protected:
  void TearDown() override { rtl::resetFormatSettings(); }
};

// 60 seconds of 10,000,000 ticks each.
constexpr rtl::FileTime kTicksPerMinute = 600000000ULL;
// 2005-01-12 16:30:00 UTC as a file time.
const rtl::FileTime k20050112At1630 = rtl::UnixTimeToFileTime(1105547400, 0);

TEST_F(FileManipTest, FileTimeIsShiftedByTheBiasInForceNow) {
  const struct {
    const char* zone;
    int biasMinutes;  // UTC = local + bias
  } cases[] = {
      {"UTC0", 0},
      {"EST5", 300},  // a zone without daylight saving
      {"ACST-9:30", -570},
      {"XST5XDT,J1/0,J365/24", 240},  // daylight time in force all year
  };
  for (const auto& c : cases) {
    TimeZone zone(c.zone);
    // 16:30 is 16.5/24 = 0.6875 of a day; a bias of 300 minutes moves local time 300/1440 of a day
    // earlier.
    const double expected = 38364.6875 - c.biasMinutes / 1440.0;
    EXPECT_NEAR(FileTimeToLocalDateTime(k20050112At1630), expected, 1e-9) << c.zone;
  }
}

TEST_F(FileManipTest, FileTimeConversionTakesAnyValue) {
  TimeZone zone("UTC0");
  // Tick zero lands 109205 days before day zero of the date scale.
  EXPECT_NEAR(FileTimeToLocalDateTime(0), -109205.0, 1e-9);
  // The top half of the range reads as negative, as a signed 64-bit count.
  EXPECT_LT(FileTimeToLocalDateTime(~0ULL), -109204.0);
  // Even the largest positive count converts to a finite value.
  EXPECT_TRUE(std::isfinite(FileTimeToLocalDateTime(0x7FFFFFFFFFFFFFFFULL)));
  // Seven minutes of ticks add 7/1440 of a day.
  EXPECT_NEAR(FileTimeToLocalDateTime(k20050112At1630 + 7 * kTicksPerMinute),
              38364.6875 + 7 / 1440.0, 1e-9);
}

TEST_F(FileManipTest, ListingOfTwoNamesIsCountThenOneRecordPerFile) {
  TempFolder folder;
  folder.write("a.qnu");
  folder.write("b.qnu");
  folder.write("c.txt");
  // The count and each record end in CR, and every item in a record ends in LF; the upper-case
  // mask still matches both files.
  EXPECT_EQ(ListFiles(folder.path() + "*.qnu", 0, 2), "2\ra.qnu\n\rb.qnu\n\r");
  EXPECT_EQ(ListFiles(folder.path() + "*.QNU", 0, 0), "2\r\r\r");  // flags 0: bare CRs
}

TEST_F(FileManipTest, NothingListedAnswersZeroAndCr) {
  TempFolder folder;
  // A subfolder whose name fits the mask, so a match that is not a file is also tested.
  stdfs::create_directory(folder.path() + "only.qnu");
  const std::string masks[] = {
      folder.path() + "*.none",         // no match
      folder.path() + "missing/*.qnu",  // missing folder
      folder.path() + "*.qnu",          // only a subfolder matches
      folder.path(),                    // no mask at all
      folder.path() + std::string("a\0*", 3),
  };
  for (const auto& mask : masks) {
    EXPECT_EQ(ListFiles(mask, 0, 2), "0\r") << mask;
  }
}

TEST_F(FileManipTest, AttributeArgumentSelectsEntries) {
  TempFolder folder;
  folder.write("file.txt");
  folder.write(".hidden");
  folder.write("locked.txt");
  chmod((folder.path() + "locked.txt").c_str(), 0444);
  stdfs::create_directory(folder.path() + "sub");
  const struct {
    int attributes;
    std::string expected;
  } cases[] = {
      {0, "3\r.hidden\n\rfile.txt\n\rlocked.txt\n\r"},  // hidden files listed, folders not
      {63, "6\r.\n\r..\n\r.hidden\n\rfile.txt\n\rlocked.txt\n\rsub\n\r"},
      {16, "3\r.\n\r..\n\rsub\n\r"},
      {32, "2\rfile.txt\n\rlocked.txt\n\r"},  // hidden entries are passed over by the search
      {1, "1\rlocked.txt\n\r"},
      {34, "1\r.hidden\n\r"},
  };
  for (const auto& c : cases) {
    // Every case searches "*", so the listings differ only by the attributes argument.
    EXPECT_EQ(ListFiles(folder.path() + "*", c.attributes, 2), c.expected) << c.attributes;
  }
}

TEST_F(FileManipTest, ItemsComeInFixedOrderWithWidenedDatePattern) {
  TimeZone zone("UTC0");
  // This pattern widens to "d/MM/yyyy hh:nn", which gives the "5/03/2007 14:07" items below.
  rtl::formatSettings().shortDateFormat = "d/MM/yy";
  TempFolder folder;
  folder.write("report.htm", "12345");
  // 5 March 2007 14:07 UTC.
  folder.touch("report.htm", 1173103620);
  // The flag bits are read in a fixed order, so the record holds the name, both date items, the
  // size 5 and then 32.
  EXPECT_EQ(ListFiles(folder.path() + "report.htm", 0, 2 | 4 | 16 | 32 | 64 | 128),
            "1\rreport.htm\n5/03/2007 14:07\n5/03/2007 14:07\n5\n32\n\r");
  // The short-name item is empty: the file system reports none.
  EXPECT_EQ(ListFiles(folder.path() + "report.htm", 0, 1 | 2), "1\r\nreport.htm\n\r");
}

TEST_F(FileManipTest, DatePatternGetsAFourDigitYear) {
  const struct {
    std::string locale, expected;
  } cases[] = {
      {"dd.MM.yyyy", "dd.MM.yyyy hh:nn"},
      {"d/MM/yy", "d/MM/yyyy hh:nn"},
      {"yy-MM-dd", "yyyy-MM-dd hh:nn"},
      {"d/MM", "d/MMyyyy hh:nn"},  // no "yy": "yyyy" is appended
  };
  for (const auto& c : cases) {
    rtl::formatSettings().shortDateFormat = c.locale;
    EXPECT_EQ(ListingDateTimePattern(), c.expected);
  }
}

TEST_F(FileManipTest, LargeFileListsItsFullSize) {
  TempFolder folder;
  const std::string name = folder.path() + "big.bin";
  const int file = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(file, 0);
  // 5 GiB + 7 = 5368709127 bytes.
  const off_t size = 5LL * 1024 * 1024 * 1024 + 7;  // sparse, takes no disk space
  ASSERT_EQ(ftruncate(file, size), 0);
  close(file);
  EXPECT_EQ(ListFiles(folder.path() + "big.bin", 0, 32), "1\r5368709127\n\r");
  std::string record;
  fsys::FindData entry;
  entry.size = static_cast<std::uint64_t>(size);
  // Low32Signed keeps the low 32 bits as a signed value: 5368709127 - 4294967296 = 1073741831, and
  // 0xFFFFFFFF reads as -1.
  AppendListingRecord(record, entry, 32, "", ListingSize::Low32Signed);
  EXPECT_EQ(record, "1073741831\n\r");
  entry.size = 0xFFFFFFFFULL;
  record.clear();
  AppendListingRecord(record, entry, 32, "", ListingSize::Low32Signed);
  EXPECT_EQ(record, "-1\n\r");
}

TEST_F(FileManipTest, ModulePathOfTheProgramIsTheProgramFile) {
  const std::string path = ModulePath();
  EXPECT_EQ(path, fsys::ProgramFile());
  // The name the test program is built under.
  EXPECT_EQ(stdfs::path(path).filename(), "common_tests");
}

using ProbeFunction = const char* (*)();

// Loads the library and calls its module_probe_path export, answering empty if that symbol is
// missing. The answer is copied into a std::string before dlclose, because the characters may live
// in the unloaded library.
std::string probeModulePath(const std::string& library) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    ADD_FAILURE() << dlerror();
    return {};
  }
  auto probe = reinterpret_cast<ProbeFunction>(dlsym(handle, "module_probe_path"));
  std::string path = probe != nullptr ? probe() : "";
  dlclose(handle);
  return path;
}

TEST_F(FileManipTest, ModulePathInsideALibraryIsTheLibraryFile) {
  // The macro is the library path passed to dlopen, and ModulePath inside the library must answer
  // exactly that path.
  EXPECT_EQ(probeModulePath(COMMON_MODULE_PROBE), COMMON_MODULE_PROBE);
}

TEST_F(FileManipTest, LibraryLoadedByARelativePathAnswersItsFullPath) {
  TempFolder folder;
  // The copy under a new name can be loaded only by the relative path below.
  stdfs::copy_file(COMMON_MODULE_PROBE, folder.path() + "Corvane7.so");
  const stdfs::path before = stdfs::current_path();
  stdfs::current_path(folder.path());
  void* handle = dlopen("./Corvane7.so", RTLD_NOW | RTLD_LOCAL);
  // The working directory is put back straight after dlopen, before any assertion can end the
  // test.
  stdfs::current_path(before);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto probe = reinterpret_cast<ProbeFunction>(dlsym(handle, "module_probe_path"));
  ASSERT_NE(probe, nullptr);
  // The relative "./" load must still answer the canonical full path of the file.
  EXPECT_EQ(std::string(probe()), stdfs::canonical(folder.path() + "Corvane7.so").string());
  dlclose(handle);
}

}  // namespace
