/*
 * Judges access text by looking it up among the remembered checks, or else by checking its
 * signature and reading its issue, validity and day fields. The in-memory revocations are then
 * consulted on every call, whether the text was remembered or not. Revocations live in two maps
 * guarded by revocationsMutex_: the grant keys logged off, and per user the access-from second
 * with a change counter that is odd while a password change is being written. Log offs also go
 * into a queue under its own mutex, which writeLogOffs drains into the store. No method holds the
 * revocations lock and the queue lock at once.
 */
#include "results_server/access_registry.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "platform/rtl/clock.h"
#include "results_server/dates.h"

namespace results_server {

namespace {

// Positions of the signed fields in the verdict's field list; judge takes field 0 as the user
// name.
constexpr std::size_t kIssuedField = 3, kValidUntilField = 4, kDaysLeftField = 5;  // from 0

// A hash of the signed fields: the same for every spelling of the signature (upper- or
// lower-case hexadecimal), so that a log off holds for the grant, not for one text of it.
std::string GrantKey(const std::string& accessText) {
  // Everything up to the last '|' is hashed, so the signature after it plays no part; a text with
  // no '|' is hashed whole.
  const std::string signedPart = accessText.substr(0, accessText.rfind('|'));
  unsigned char hash[32];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(signedPart.data()),
                     signedPart.size(), nullptr, 0);
  char hex[sizeof hash * 2 + 1];
  // The 32-byte hash becomes 64 hexadecimal characters plus the terminator.
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

// "-3", "0", "12"; false for anything else.
bool ReadDays(const std::string& text, int& days) {
  // This is the length of the optional leading minus sign. A lone "-" or an empty text fails the
  // size test below, and six digits at most keep std::stoi far inside int.
  const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() == digits || text.size() - digits > 6)
    return false;
  for (std::size_t i = digits; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i])))
      return false;
  }
  days = std::stoi(text);
  return true;
}

// Gives 0 when the stamp does not read, so through the std::max in ensureLoaded such a record
// cannot raise a user's access-from second above 0.
std::int64_t SecondsOfStamp(const std::string& stamp) {
  rtl::TDateTime value = 0;
  return access_data::ReadAccessStamp(stamp, value) ? WholeSeconds(value) : 0;
}

}  // namespace

std::int64_t WholeSeconds(rtl::TDateTime value) {
  // As the stamp shows it: rounded to the millisecond, then cut to the second.
  const auto milliseconds = static_cast<std::int64_t>(std::nearbyint(value * 86400000.0));
  // Division rounds down, also for negative times. 1999.6 ms rounds to 2000 and gives 2 s, and
  // 1999.4 ms gives 1 s. -1500 ms gives -((1500 + 999) / 1000) = -2 s rather than -1.
  return milliseconds >= 0 ? milliseconds / 1000 : -((-milliseconds + 999) / 1000);
}

rtl::TDateTime FromWholeSeconds(std::int64_t seconds) {
  // 86400 seconds make one day, so 43200 gives 0.5.
  return static_cast<rtl::TDateTime>(seconds) / 86400.0;
}

AccessRegistry::AccessRegistry(std::size_t rememberedChecks) : verified_(rememberedChecks) {}

std::string AccessRegistry::UserKey(const std::string& userName) {
  std::string key = userName;
  for (char& c : key)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

void AccessRegistry::ensureLoaded(Store& store) {
  // The acquire pairs with the release store at the end, so a caller that sees true also sees the
  // maps filled.
  if (loaded_.load(std::memory_order_acquire))
    return;
  std::lock_guard lock(loadMutex_);
  // This is checked again under loadMutex_, since another thread may have loaded while this one
  // waited. A StoreError below leaves loaded_ false, so a later call tries again.
  if (loaded_.load(std::memory_order_relaxed))
    return;
  // The database is read before revocationsMutex_ is taken, so judging threads are not held up by
  // these queries.
  Store::CreateAccessTables(store.database());
  const std::vector<PasswordChangeRecord> changes = store.passwordChanges();
  const std::vector<LoggedOffGrant> grants = store.loggedOffGrants(StoreStamp(rtl::Now()));
  {
    std::unique_lock write(revocationsMutex_);
    for (const PasswordChangeRecord& change : changes) {
      std::int64_t& from = users_[UserKey(change.userName)].accessFrom;
      // When a user has several records, the latest second is kept, and an older record never
      // lowers it.
      from = std::max(from, SecondsOfStamp(change.accessFrom));
    }
    for (const LoggedOffGrant& grant : grants) {
      rtl::TDateTime validUntil = 0;
      // A grant whose valid-until stamp does not read is left out.
      if (access_data::ReadAccessStamp(grant.validUntil, validUntil))
        loggedOff_.emplace(grant.grantKey, validUntil);
    }
  }
  loaded_.store(true, std::memory_order_release);
}

AccessJudgement AccessRegistry::judge(const std::string& accessText,
                                      const access_data::SigningKey& key, rtl::TDateTime now) {
  AccessJudgement judgement;
  // A hit skips the signature check. The revocations are still judged below, so a log off or
  // password change made after the text was remembered still refuses it.
  std::shared_ptr<const VerifiedAccess> access = verified_.find(accessText, now);
  if (!access) {
    const access_data::Verdict verdict =
        access_data::CheckAccessData(accessText, key.publicKey, now);
    judgement.status = verdict.status;
    // Any other status is returned with no access and Revocation::None.
    if (verdict.status != access_data::Status::Valid)
      return judgement;
    rtl::TDateTime issued = 0, validUntil = 0;
    int daysLeft = 0;
    if (!access_data::ReadAccessStamp(verdict.fields[kIssuedField], issued) ||
        !access_data::ReadAccessStamp(verdict.fields[kValidUntilField], validUntil) ||
        !ReadDays(verdict.fields[kDaysLeftField], daysLeft)) {
      judgement.status = access_data::Status::Malformed;  // signed, yet unreadable
      return judgement;
    }
    access = std::make_shared<const VerifiedAccess>(VerifiedAccess{
        verdict.fields[0], GrantKey(accessText), WholeSeconds(issued), validUntil, daysLeft});
    verified_.remember(accessText, access);
  }
  judgement.status = access_data::Status::Valid;
  judgement.revocation = revocationOf(*access);
  judgement.access = std::move(access);
  return judgement;
}

Revocation AccessRegistry::revocationOf(const VerifiedAccess& access) {
  std::shared_lock read(revocationsMutex_);
  // A log off is checked first, so a grant that is both logged off and older than a password
  // change reports LoggedOff.
  if (loggedOff_.count(access.grantKey) != 0)
    return Revocation::LoggedOff;
  const auto user = users_.find(UserKey(access.userName));
  // With access-from second 1001 after a change at 1000.4 s, a grant issued in second 1000 is
  // refused and one issued at 1001 passes.
  if (user != users_.end() && access.issuedSecond < user->second.accessFrom)
    return Revocation::PasswordChanged;
  return Revocation::None;
}

std::int64_t AccessRegistry::accessFrom(const std::string& userName) {
  std::shared_lock read(revocationsMutex_);
  const auto user = users_.find(UserKey(userName));
  return user == users_.end() ? 0 : user->second.accessFrom;
}

rtl::TDateTime AccessRegistry::issueTime(const std::string& userName, rtl::TDateTime now) {
  const std::int64_t from = accessFrom(userName);
  // A change at 1000.4 s sets access-from to 1001. A logon at 1000.7 s falls in second 1000, so
  // its data is dated 1001.0 and passes revocationOf, where `now` would be refused.
  return WholeSeconds(now) < from ? FromWholeSeconds(from) : now;
}

AccessRegistry::LogonTicket AccessRegistry::startLogon(const std::string& userName) {
  // A change holds the write lock while it is being committed, which takes a moment; should it
  // take longer, the logon goes on and its issue time is refused (logonIssueTime).
  constexpr auto kLongestWait = std::chrono::seconds(10);
  LogonTicket ticket{UserKey(userName), 0};
  std::shared_lock read(revocationsMutex_);
  // The wait runs under the shared lock while the user's counter is odd, and endPasswordChange's
  // notify wakes it. After ten seconds it gives up with the count still odd; the odd count copied
  // into the ticket then makes logonIssueTime refuse it.
  changeWritten_.wait_for(read, kLongestWait, [&] {
    const auto user = users_.find(ticket.userKey);
    return user == users_.end() || user->second.changes % 2 == 0;
  });
  const auto user = users_.find(ticket.userKey);
  ticket.changes = user == users_.end() ? 0 : user->second.changes;
  return ticket;
}

std::optional<rtl::TDateTime> AccessRegistry::logonIssueTime(const LogonTicket& ticket,
                                                             rtl::TDateTime now) {
  std::shared_lock read(revocationsMutex_);
  const auto user = users_.find(ticket.userKey);
  // Entries are never removed, so no entry now means there was none at ticket time either and no
  // change has begun in between.
  if (user == users_.end())
    return now;
  // A different count means a change began, or began and ended, after the ticket was taken. An odd
  // ticket comes from a wait that timed out.
  if (user->second.changes != ticket.changes || ticket.changes % 2 != 0)
    return std::nullopt;
  return WholeSeconds(now) < user->second.accessFrom ? FromWholeSeconds(user->second.accessFrom)
                                                     : now;
}

void AccessRegistry::logOff(const VerifiedAccess& access, rtl::TDateTime now) {
  {
    std::unique_lock write(revocationsMutex_);
    // Grants past their validity are refused by it; they need not be remembered any longer.
    for (auto it = loggedOff_.begin(); it != loggedOff_.end();) {
      if (now > it->second)
        it = loggedOff_.erase(it);
      else
        ++it;
    }
    // emplace leaves an existing entry for the same key untouched.
    loggedOff_.emplace(access.grantKey, access.validUntil);
  }
  {
    // The grant is queued only after it is in force in memory, so judge refuses it even before the
    // writer stores it.
    std::lock_guard lock(queueMutex_);
    queue_.push_back({access.grantKey, access.validUntil, now});
  }
  logOffQueued_.notify_one();
}

void AccessRegistry::writeLogOffs(Store& store) {
  std::vector<QueuedLogOff> writing;
  {
    std::lock_guard lock(queueMutex_);
    // The batch is taken out under the lock and written without it, so logOff can keep queuing
    // while the transaction runs.
    writing.swap(queue_);
  }
  if (writing.empty())
    return;
  try {
    Transaction transaction(store.database());
    for (const QueuedLogOff& logOff : writing)
      store.recordLogOff(logOff.grantKey, StoreStamp(logOff.validUntil), StoreStamp(logOff.at));
    transaction.commit();
  } catch (...) {
    // Back in front of the queue, in their order, for the next try.
    std::lock_guard lock(queueMutex_);
    // Entries queued during the failed write are placed after the batch, and the whole vector is
    // swapped back in as the queue.
    writing.insert(writing.end(), queue_.begin(), queue_.end());
    queue_.swap(writing);
    // The rethrow comes after the queue is restored, so the caller sees StoreError and no log off
    // is dropped.
    throw;
  }
}

std::size_t AccessRegistry::queuedLogOffs() {
  std::lock_guard lock(queueMutex_);
  return queue_.size();
}

bool AccessRegistry::waitForLogOffs(std::chrono::milliseconds longest) {
  std::unique_lock lock(queueMutex_);
  // The wait also ends on a close, so the writer is not kept waiting for `longest` at shutdown.
  logOffQueued_.wait_for(lock, longest, [this] { return queueClosed_ || !queue_.empty(); });
  // After a close with an empty queue this is false; a closed queue still reports any entries left
  // to write.
  return !queue_.empty();
}

void AccessRegistry::closeQueue() {
  {
    std::lock_guard lock(queueMutex_);
    queueClosed_ = true;
  }
  logOffQueued_.notify_all();
}

bool AccessRegistry::queueClosed() {
  std::lock_guard lock(queueMutex_);
  return queueClosed_;
}

std::int64_t AccessRegistry::AccessFromAfterChange(rtl::TDateTime now) {
  // A change at 1000.4 s gives 1001, so data issued at any moment of second 1000 is refused.
  return WholeSeconds(now) + 1;
}

void AccessRegistry::passwordChanged(const std::string& userName, std::int64_t accessFrom) {
  std::unique_lock write(revocationsMutex_);
  std::int64_t& from = users_[UserKey(userName)].accessFrom;
  from = std::max(from, accessFrom);
}

std::int64_t AccessRegistry::beginPasswordChange(const std::string& userName, rtl::TDateTime now) {
  std::unique_lock write(revocationsMutex_);
  UserChanges& user = users_[UserKey(userName)];
  // The earlier value is saved so that endPasswordChange can restore it for a rolled back change.
  user.before = user.accessFrom;
  user.accessFrom = std::max(user.accessFrom, AccessFromAfterChange(now));
  // The counter goes odd (0 to 1, say) and stays odd until endPasswordChange, and startLogon waits
  // on that.
  ++user.changes;
  return user.accessFrom;
}

void AccessRegistry::endPasswordChange(const std::string& userName, bool written) {
  {
    std::unique_lock write(revocationsMutex_);
    UserChanges& user = users_[UserKey(userName)];
    if (!written)
      user.accessFrom = user.before;
    // The counter is incremented whether or not the change was written, so no ticket taken before
    // beginPasswordChange matches in logonIssueTime.
    ++user.changes;
  }
  // The notify comes after the lock is released, so the woken logons can take the shared lock at
  // once.
  changeWritten_.notify_all();
}

}  // namespace results_server
