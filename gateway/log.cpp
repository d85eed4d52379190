#include "gateway/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/KtStringManip.h"
#include "gateway/gateway_state.h"
#include "platform/fs/descriptor_io.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"

namespace {

constexpr int kLockTries = 10;
constexpr unsigned kLockRetryMs = 10;
constexpr std::int32_t kLastTicket = 10000;
// LogLock while a taker is writing its ticket; never a ticket itself.
constexpr std::int32_t kClaiming = 0;

// Appends `line` and CR LF to the file, which is opened by its name for every save (so that an
// operator may rename it at any time and the next save starts a new one) and created readable by
// its owner only, as it holds what users typed. A full disk shows itself in the write (the file
// system reserves room for what it accepts) or, on a network file system, in the close. The
// bytes are not forced to the disk: a save runs under the log lock that every logging request
// waits for, and a disk flush there would hold up every page for a diagnostic log. On any
// failure the file is cut back to its length before, so that it never ends in a partial line.
// Answers an empty text, or the failure's message.
std::string appendLine(const std::string& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return std::strerror(errno);
  struct stat before {};
  const bool regular = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
  const std::string bytes = line + "\r\n";
  std::string failure;
  if (const int error = fsys::WriteAll(fd, bytes); error != 0)
    failure = std::strerror(error);
  if (!failure.empty() && regular && ::ftruncate(fd, before.st_size) != 0) {
    // The file keeps the partial line; the entries stay in memory all the same.
  }
  if (::close(fd) != 0 && failure.empty())
    failure = std::strerror(errno);
  return failure;
}

}  // namespace

std::int32_t AcquireLogLock() {
  TGatewayState& state = GatewayState();
  std::int32_t ticket = -1;
  // Takes the lock when it is free; the test and the taking are one atomic step.
  const auto take = [&state, &ticket] {
    std::int32_t free = -1;
    if (!state.LogLock.compare_exchange_strong(free, kClaiming, std::memory_order_acquire))
      return false;
    ticket = state.LogTicket.load(std::memory_order_relaxed) + 1;
    if (ticket > kLastTicket)
      ticket = 1;
    state.LogTicket.store(ticket, std::memory_order_relaxed);
    state.LogLock.store(ticket, std::memory_order_relaxed);
    return true;
  };
  // Each try waits up to the retry interval for the lock, woken as soon as its holder frees
  // it, so the whole wait is still bounded by tries x interval.
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    if (state.LogLockFreed.WaitFor(kLockRetryMs, take))
      return ticket;
  }
  return -1;
}

bool ReleaseLogLock(std::int32_t ticket) {
  TGatewayState& state = GatewayState();
  if (ticket != state.LogTicket.load(std::memory_order_relaxed))
    return false;
  state.LogLock.store(-1, std::memory_order_release);
  state.LogLockFreed.Notify();
  return true;
}

bool DebugLevelAbove(std::int32_t threshold) {
  return GatewayState().DebugLevel.load(std::memory_order_relaxed) > threshold;
}

void LogServerError(const std::string& text) {
  TGatewayState& state = GatewayState();
  if (state.DebugLevel.load(std::memory_order_relaxed) == 0)
    return;
  // The entry is made before the lock is taken, so that the lock is held only for appending:
  // every page of a busy gateway logs, and each waits for the lock.
  std::string entry;
  try {
    entry = "<p>" + rtl::DateTimeToStr(rtl::Now()) + " - " + text + "</p>";
  } catch (...) {
    return;  // Out of memory or a clock failure: the entry is lost.
  }
  const std::int32_t ticket = AcquireLogLock();
  if (ticket == -1)
    return;  // Logging never stalls a request: an entry that cannot get the lock is dropped.
  try {
    std::string list = state.ServerErrors.get();
    if (list == gateway::kNoServerErrors)
      list.clear();
    list += entry;
    const bool full = list.size() > gateway::kLogSaveThreshold;
    state.ServerErrors = std::move(list);
    if (full)
      SaveLogFile();
  } catch (...) {
    // Out of memory: the entry is lost, the lock is not.
  }
  ReleaseLogLock(ticket);
}

std::string SaveLogFile() {
  TGatewayState& state = GatewayState();
  if (state.DebugLevel.load(std::memory_order_relaxed) == 0 ||
      state.LogLock.load(std::memory_order_relaxed) == -1)
    return "OK";
  try {
    std::string list = state.ServerErrors.get();
    // Only what follows the first marker is new; an older save wrote the rest.
    std::string unsaved = list;
    if (list.find(gateway::kLogSavedMarker) != std::string::npos)
      unsaved = StrAfter(list, gateway::kLogSavedMarker);
    const std::string failure = appendLine(state.LogFileName, unsaved);
    if (!failure.empty()) {
      // Nothing is marked saved, so the next save writes these entries again. Only a list that
      // has grown far beyond what a save writes loses its oldest entries, so that a log that
      // cannot be written does not take ever more memory.
      if (list.size() > gateway::kLogKeepUnsaved)
        state.ServerErrors = StrAfter(list.substr(list.size() - gateway::kLogKeepUnsaved), "</p>");
      return "ERR-" + failure;
    }
    list += rtl::DateTimeToStr(rtl::Now()) + " - " + gateway::kLogSavedMarker;
    const std::string window = list.size() > gateway::kLogKeepAfterSave
                                   ? list.substr(list.size() - gateway::kLogKeepAfterSave)
                                   : list;
    state.ServerErrors = StrAfter(window, "</p>");
    return "OK";
  } catch (const std::exception& error) {
    return std::string("ERR-") + error.what();
  }
}
