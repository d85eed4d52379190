#include "gateway/log.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gateway/gateway_state.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"
#include "tests/gateway/gateway_sandbox.h"

namespace {

using gateway_test::GatewaySandbox;
using gateway_test::kTestStart;
using gateway_test::ReadText;

class LogTest : public ::testing::Test {
 protected:
  LogTest() : clock_(kTestStart) { clock_.install(); }

  // The text of one entry as the log writes it now.
  std::string entry(const std::string& text) const {
    return "<p>" + rtl::DateTimeToStr(rtl::Now()) + " - " + text + "</p>";
  }
  std::string saveLine() const {
    return rtl::DateTimeToStr(rtl::Now()) + " - <p>Log File saved.</p>";
  }
  // Saves under the lock, as "/setlog" does.
  std::string saveNow() {
    const std::int32_t ticket = AcquireLogLock();
    EXPECT_NE(ticket, -1);
    const std::string result = SaveLogFile();
    EXPECT_TRUE(ReleaseLogLock(ticket));
    return result;
  }

  rtl::ManualClock clock_;
  GatewaySandbox sandbox_;
  TGatewayState& state_ = sandbox_.state();
};

TEST_F(LogTest, FirstEntryReplacesTheStartText) {
  LogServerError("first");
  EXPECT_EQ(state_.ServerErrors.get(), entry("first"));
  LogServerError("second");
  EXPECT_EQ(state_.ServerErrors.get(), entry("first") + entry("second"));
}

TEST_F(LogTest, LevelZeroLogsNothingAndNegativeLevelsLog) {
  state_.DebugLevel = 0;
  LogServerError("silent");
  EXPECT_EQ(state_.ServerErrors.get(), "<p>No server errors.</p>");
  EXPECT_EQ(SaveLogFile(), "OK");

  state_.DebugLevel = -3;
  LogServerError("negative");
  EXPECT_EQ(state_.ServerErrors.get(), entry("negative"));
  EXPECT_FALSE(DebugLevelAbove(0));
  state_.DebugLevel = 2;
  EXPECT_TRUE(DebugLevelAbove(1));
  EXPECT_FALSE(DebugLevelAbove(5));
}

TEST_F(LogTest, ListOfExactly5000IsKeptAndTheNextEntrySaves) {
  const std::size_t overhead = entry("").size();
  LogServerError(std::string(5000 - overhead, 'a'));
  ASSERT_EQ(state_.ServerErrors.get().size(), 5000u);
  EXPECT_FALSE(std::filesystem::exists(sandbox_.logFile()));

  LogServerError("b");
  const std::string saved = ReadText(sandbox_.logFile());
  EXPECT_EQ(saved, entry(std::string(5000 - overhead, 'a')) + entry("b") + "\r\n");
  // The list restarts behind the first paragraph end in its last 2500 characters: the cut
  // first entry goes, the second stays.
  EXPECT_EQ(state_.ServerErrors.get(), entry("b") + saveLine());
}

TEST_F(LogTest, SaveWritesWhatFollowsTheFirstMarkerOnly) {
  const std::string marker = "<p>Log File saved.</p>";
  LogServerError("x");  // replaces the start text
  state_.ServerErrors = "<p>old</p>" + marker + "<p>b</p>" + marker + "<p>c</p>";
  EXPECT_EQ(saveNow(), "OK");
  EXPECT_EQ(ReadText(sandbox_.logFile()), "<p>b</p>" + marker + "<p>c</p>\r\n");

  state_.ServerErrors = "<p>one</p><p>two</p>";
  EXPECT_EQ(saveNow(), "OK");
  EXPECT_EQ(state_.ServerErrors.get(), "<p>two</p>" + saveLine());
  EXPECT_EQ(ReadText(sandbox_.logFile()),
            "<p>b</p>" + marker + "<p>c</p>\r\n<p>one</p><p>two</p>\r\n");
}

TEST_F(LogTest, SaveAfterALongEntryLeavesTheSaveLineAlone) {
  LogServerError(std::string(3000, 'z'));
  EXPECT_EQ(saveNow(), "OK");
  EXPECT_EQ(state_.ServerErrors.get(), saveLine());
}

TEST_F(LogTest, SaveWithNothingAfterTheLastSaveWritesAnEmptyLine) {
  state_.ServerErrors = saveLine();
  EXPECT_EQ(saveNow(), "OK");
  EXPECT_EQ(ReadText(sandbox_.logFile()), "\r\n");
}

TEST_F(LogTest, SaveWithoutTheLockWritesNothing) {
  LogServerError("x");
  EXPECT_EQ(SaveLogFile(), "OK");
  EXPECT_FALSE(std::filesystem::exists(sandbox_.logFile()));
  EXPECT_EQ(state_.ServerErrors.get(), entry("x"));
}

// A save that fails keeps every unsaved entry in the list, so that the next save that can
// write writes them: a missing folder, a full disk (/dev/full answers every write with
// ENOSPC), a file system that fills up in the middle of the line.
TEST_F(LogTest, FailedSaveAnswersErrAndKeepsTheEntriesForTheNextSave) {
  for (const std::string& failing :
       {(sandbox_.root() / "missing" / "log.htm").string(), std::string("/dev/full")}) {
    SCOPED_TRACE(failing);
    state_.LogFileName = failing;
    state_.ServerErrors = "<p>one</p><p>two</p>";
    const std::string result = saveNow();
    EXPECT_EQ(result.rfind("ERR-", 0), 0u) << result;
    EXPECT_GT(result.size(), 4u);
    EXPECT_EQ(state_.ServerErrors.get(), "<p>one</p><p>two</p>");

    state_.LogFileName = sandbox_.logFile().string();
    std::filesystem::remove(sandbox_.logFile());
    EXPECT_EQ(saveNow(), "OK");
    EXPECT_EQ(ReadText(sandbox_.logFile()), "<p>one</p><p>two</p>\r\n");
    EXPECT_EQ(state_.ServerErrors.get(), "<p>two</p>" + saveLine());
  }
}

TEST_F(LogTest, ListThatCannotBeSavedKeepsOnlyItsNewestEntriesBeyondTheBound) {
  state_.LogFileName = "/dev/full";
  // About 1.2 times the bound in entries of some 250 characters.
  const int entries = static_cast<int>(gateway::kLogKeepUnsaved / 200);
  for (int i = 0; i < entries; ++i)
    LogServerError("entry " + std::to_string(i) + std::string(200, '.'));
  const std::string list = state_.ServerErrors.get();
  EXPECT_GT(list.size(), gateway::kLogKeepUnsaved - 300) << "the newest entries are all kept";
  EXPECT_LE(list.size(), gateway::kLogKeepUnsaved + 300);
  EXPECT_NE(list.find("entry " + std::to_string(entries - 1) + "."), std::string::npos);
  EXPECT_EQ(list.rfind("<p>", 0), 0u) << "the list starts with a whole entry";
  EXPECT_EQ(list.find("entry 0."), std::string::npos);
}

// A file system with less room than the line: the save answers ERR, the file keeps only its
// whole lines, and once there is room the next save writes every entry. Needs a tmpfs mount.
TEST_F(LogTest, DiskFullInTheMiddleOfTheLineLeavesNoPartLineAndLosesNothing) {
  const std::filesystem::path disk = sandbox_.root() / "small-disk";
  std::filesystem::create_directories(disk);
  if (::mount("corvane-log-test", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  struct Unmount {
    std::filesystem::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  const std::filesystem::path log = disk / "corvane.log.htm";
  state_.LogFileName = log.string();
  state_.ServerErrors = "<p>first</p>";
  ASSERT_EQ(saveNow(), "OK");
  const std::string firstLine = ReadText(log);
  // Fill the file system, then free one page: about 8 KiB of room, less than the line.
  {
    std::ofstream filler(disk / "filler", std::ios::binary);
    filler << std::string(128 * 1024, 'f');
  }
  std::filesystem::resize_file(disk / "filler", std::filesystem::file_size(disk / "filler") - 4096);
  std::string entries;
  for (int i = 0; entries.size() < 12000; ++i)
    entries += "<p>entry " + std::to_string(i) + std::string(100, '.') + "</p>";
  const std::string list = state_.ServerErrors.get() + entries;
  state_.ServerErrors = list;
  const std::string result = saveNow();
  EXPECT_EQ(result.rfind("ERR-", 0), 0u) << result;
  EXPECT_EQ(ReadText(log), firstLine) << "no part of the line stays in the file";
  EXPECT_EQ(state_.ServerErrors.get(), list);

  std::filesystem::remove(disk / "filler");
  EXPECT_EQ(saveNow(), "OK");
  EXPECT_EQ(ReadText(log), firstLine + entries + "\r\n");
}

TEST_F(LogTest, LogFileIsCreatedReadableByItsOwnerOnly) {
  const ::mode_t previous = ::umask(0);
  LogServerError("x");
  const std::string result = saveNow();
  ::umask(previous);
  ASSERT_EQ(result, "OK");
  EXPECT_EQ(std::filesystem::status(sandbox_.logFile()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Renaming the file while the gateway runs is a safe rotation: the next save makes a new file.
TEST_F(LogTest, SaveAfterTheFileWasRenamedStartsANewFile) {
  LogServerError("before");
  ASSERT_EQ(saveNow(), "OK");
  const std::filesystem::path rotated = sandbox_.root() / "corvane.log.1.htm";
  std::filesystem::rename(sandbox_.logFile(), rotated);
  LogServerError("after");
  ASSERT_EQ(saveNow(), "OK");
  EXPECT_NE(ReadText(rotated).find("before"), std::string::npos);
  EXPECT_EQ(ReadText(rotated).find("after"), std::string::npos);
  EXPECT_NE(ReadText(sandbox_.logFile()).find("after"), std::string::npos);
  EXPECT_EQ(ReadText(sandbox_.logFile()).find("before"), std::string::npos);
}

TEST_F(LogTest, TakenLockDropsTheEntryAfterTenTries) {
  const std::int32_t ticket = AcquireLogLock();
  ASSERT_EQ(ticket, 1);
  const rtl::TDateTime before = rtl::Now();
  EXPECT_EQ(AcquireLogLock(), -1);
  EXPECT_NEAR((rtl::Now() - before) * rtl::kMillisecondsPerDay, 100, 0.5);
  LogServerError("dropped");
  EXPECT_EQ(state_.ServerErrors.get(), "<p>No server errors.</p>");
  EXPECT_FALSE(ReleaseLogLock(ticket + 1));
  EXPECT_EQ(state_.LogLock, ticket);
  EXPECT_TRUE(ReleaseLogLock(ticket));
  EXPECT_EQ(state_.LogLock, -1);
}

TEST_F(LogTest, TicketsRunTo10000AndStartAgain) {
  state_.LogTicket = 9999;
  const std::int32_t last = AcquireLogLock();
  EXPECT_EQ(last, 10000);
  EXPECT_TRUE(ReleaseLogLock(last));
  const std::int32_t first = AcquireLogLock();
  EXPECT_EQ(first, 1);
  EXPECT_TRUE(ReleaseLogLock(first));
}

}  // namespace
