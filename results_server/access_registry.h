// The one place where the server judges access data, shared by every worker and thread: the
// signature (remembered for identical text, see VerifiedAccessCache), the validity, and what the
// users have ended since the data was issued: a log off ends that grant, a password change ends
// every grant of the user issued before it. The revocations are kept in memory, loaded from the
// database once, so that judging a request costs no database query. A log off is in force at
// once and queued for writing; the RevocationWriter writes it to the database (trying again
// while another program holds the write lock), so that a restart keeps it. A password change is
// put in force while its transaction holds the write lock, before the new password is committed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "messages/access_data.h"
#include "platform/rtl/datetime.h"
#include "results_server/store.h"
#include "results_server/verified_access_cache.h"

namespace results_server {

// Why signed, unexpired access data is refused all the same.
enum class Revocation { None, LoggedOff, PasswordChanged };

struct AccessJudgement {
  access_data::Status status = access_data::Status::Missing;
  Revocation revocation = Revocation::None;      // judged when status is Valid
  std::shared_ptr<const VerifiedAccess> access;  // set when status is Valid
};

// Times in whole seconds, as access data carries them: a time is in the second that its
// "yyyymmddhhnnss" stamp shows.
std::int64_t WholeSeconds(rtl::TDateTime value);
rtl::TDateTime FromWholeSeconds(std::int64_t seconds);

class AccessRegistry {
 public:
  static constexpr std::size_t kDefaultRememberedChecks = 4096;

  explicit AccessRegistry(std::size_t rememberedChecks = kDefaultRememberedChecks);

  // Loads the revocations from the database the first time it is called (making their tables in
  // a database from before them); afterwards it costs one atomic read. Raises StoreError.
  void ensureLoaded(Store& store);

  // Judges access data at `now`; never touches the database.
  AccessJudgement judge(const std::string& accessText, const access_data::SigningKey& key,
                        rtl::TDateTime now);

  // When new access data of the user counts as issued: `now`, or the first second after the
  // user's last password change when `now` is still in the second of the change.
  rtl::TDateTime issueTime(const std::string& userName, rtl::TDateTime now);

  // A logon's view of the user's password changes, taken before it reads the password hash.
  struct LogonTicket {
    std::string userKey;
    std::uint64_t changes = 0;
  };
  // Waits (a moment at most) while a password change of the user is being committed.
  LogonTicket startLogon(const std::string& userName);
  // The issue time of the logon's access data at `now` (as issueTime), or nothing when a password
  // change of the user began since the ticket was taken: the hash the logon checked may be the
  // old one, so it must read the hash again.
  std::optional<rtl::TDateTime> logonIssueTime(const LogonTicket& ticket, rtl::TDateTime now);

  // Ends the grant at once; the log off is queued for writing (writeLogOffs).
  void logOff(const VerifiedAccess& access, rtl::TDateTime now);
  // Writes the queued log offs to the database in one transaction. Raises StoreError, and keeps
  // them queued, when the database refuses (its write lock held past the busy timeout).
  void writeLogOffs(Store& store);
  std::size_t queuedLogOffs();
  // Waits until a log off is queued or closeQueue() is called, at most `longest`; true when log
  // offs are queued.
  bool waitForLogOffs(std::chrono::milliseconds longest);
  // Wakes the waiting writer for good.
  void closeQueue();
  bool queueClosed();

  // The second from which the user's access data counts after a password change at `now`: the
  // next whole second, so that nothing issued in the second of the change, before it, passes.
  static std::int64_t AccessFromAfterChange(rtl::TDateTime now);
  // Puts in force a password change whose access-from second is stored already (at start).
  void passwordChanged(const std::string& userName, std::int64_t accessFrom);
  // A password change being written: call beginPasswordChange while the change's transaction
  // holds the database's write lock, with the time taken then; the change is in force from
  // then on (its access-from second is returned, to be stored with the new password). Then
  // endPasswordChange once the transaction is committed (written) or rolled back; a rolled back
  // change no longer counts.
  std::int64_t beginPasswordChange(const std::string& userName, rtl::TDateTime now);
  void endPasswordChange(const std::string& userName, bool written);

  // How many checked texts are remembered now.
  std::size_t rememberedChecks() { return verified_.size(); }

 private:
  struct UserChanges {
    std::int64_t accessFrom = 0;  // second from which the user's access data counts
    std::int64_t before = 0;      // accessFrom before the change being written
    std::uint64_t changes = 0;    // password changes begun; odd while one is being written
  };
  struct QueuedLogOff {
    std::string grantKey;
    rtl::TDateTime validUntil;
    rtl::TDateTime at;
  };

  static std::string UserKey(const std::string& userName);
  std::int64_t accessFrom(const std::string& userName);
  Revocation revocationOf(const VerifiedAccess& access);

  VerifiedAccessCache verified_;
  std::mutex loadMutex_;
  std::atomic<bool> loaded_{false};
  std::shared_mutex revocationsMutex_;
  std::condition_variable_any changeWritten_;                  // a change of a user ended
  std::unordered_map<std::string, rtl::TDateTime> loggedOff_;  // grant key -> valid until
  std::unordered_map<std::string, UserChanges> users_;         // upper-case user name
  std::mutex queueMutex_;
  std::condition_variable logOffQueued_;
  std::vector<QueuedLogOff> queue_;
  bool queueClosed_ = false;
};

}  // namespace results_server
