// The one place where the server judges access data, shared by every worker and thread: the
// signature (remembered for identical text, see VerifiedAccessCache), the validity, and what the
// users have ended since the data was issued: a log off ends that grant, a password change ends
// every grant of the user issued before it. The revocations are kept in memory, loaded from the
// database once and written through to it before they take effect, so that a restart keeps them
// and judging a request costs no database query.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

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

  // Ends the grant for good: stored (raises StoreError) and then in force.
  void logOff(Store& store, const VerifiedAccess& access, rtl::TDateTime now);

  // The second from which the user's access data counts after a password change at `now`: the
  // next whole second, so that nothing issued in the second of the change, before it, passes.
  static std::int64_t AccessFromAfterChange(rtl::TDateTime now);
  // Puts a password change in force whose access-from second the caller has stored with the new
  // password (Store::recordPasswordChange in the same transaction).
  void passwordChanged(const std::string& userName, std::int64_t accessFrom);

  // How many checked texts are remembered now.
  std::size_t rememberedChecks() { return verified_.size(); }

 private:
  static std::string UserKey(const std::string& userName);
  std::int64_t accessFrom(const std::string& userName);
  Revocation revocationOf(const VerifiedAccess& access);

  VerifiedAccessCache verified_;
  std::mutex loadMutex_;
  std::atomic<bool> loaded_{false};
  std::shared_mutex revocationsMutex_;
  std::unordered_map<std::string, rtl::TDateTime> loggedOff_;  // grant key -> valid until
  std::unordered_map<std::string, std::int64_t> accessFrom_;   // upper-case user -> second
};

}  // namespace results_server
