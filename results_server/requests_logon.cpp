// USERIDQ (logon, also by the browser's address), PSWDQ (password change), LOGOFFQ (log off) and
// ACCESSQ (is access data still honoured).
#include <algorithm>
#include <cmath>

#include "platform/rtl/clock.h"
#include "results_server/access_token.h"
#include "results_server/dates.h"
#include "results_server/passwords.h"
#include "results_server/requests_internal.h"

namespace results_server::detail {

namespace {

constexpr int kReplyLogon = 2;
constexpr int kReplyPasswordChange = 30;
constexpr int kReplyLogOff = 32;
constexpr int kReplyAccessCheck = 34;

int DaysLeft(const std::string& expires, rtl::TDateTime now) {
  rtl::TDateTime expiry = 0;
  if (!ReadStoreDate(expires, expiry))
    return 0;
  return static_cast<int>(std::floor(expiry) - std::floor(now));
}

std::string JoinLevels(const std::vector<int>& levels) {
  std::string text;
  for (int level : levels)
    text += (text.empty() ? "" : ",") + std::to_string(level);
  return text;
}

// New access data of the user, issued at `issuedAt` and valid from `now` for the access minutes.
std::string NewAccessData(const Context& context, const User& user, rtl::TDateTime issuedAt,
                          rtl::TDateTime now) {
  AccessGrant grant;
  grant.userName = user.name;
  grant.fullName = user.fullName;
  grant.accessLevels = user.accessLevels;
  grant.issuedAt = issuedAt;
  grant.validUntil = now + context.settings.accessMinutes / (24.0 * 60.0);
  grant.daysLeft = DaysLeft(user.passwordExpires, now);
  return IssueAccessData(grant, context.settings.key);
}

}  // namespace

Cells AnswerLogon(const Context& context) {
  const std::vector<std::string>& f = context.request.fields;
  const std::string& userName = f[0];
  const std::string& password = f[1];
  const std::string& remoteAddress = f[2];
  // A password change that begins while this logon checks the password may have replaced the
  // hash it read: the logon then reads the hash again, so that access data checked against the
  // old password never counts from after the change.
  constexpr int kMostReadings = 3;
  rtl::TDateTime now = 0, issuedAt = 0;
  std::optional<User> user;
  for (int reading = 1;; ++reading) {
    const AccessRegistry::LogonTicket ticket = context.settings.access->startLogon(userName);
    now = rtl::Now();
    user = context.store.findUser(userName);
    bool accepted = false;
    if (user) {
      // The gateway's second way in sends the browser's address as the password; only users
      // who may work from that address are let in that way.
      const bool byAddress = !password.empty() && password == remoteAddress &&
                             std::find(user->allowedAddresses.begin(), user->allowedAddresses.end(),
                                       remoteAddress) != user->allowedAddresses.end();
      accepted = byAddress || VerifyPassword(password, user->passwordHash);
    } else {
      // An unknown name costs the same hash as a known name's wrong password and gets the same
      // answer, so that neither the time nor the reply tells whether the name exists.
      VerifyPassword(password, DummyPasswordHash(context.settings.passwordCost));
    }
    if (!accepted)
      return ErrorReply(context.request, kErrorBadPassword, "bad password", userName);
    if (const std::optional<rtl::TDateTime> at =
            context.settings.access->logonIssueTime(ticket, now)) {
      issuedAt = *at;
      break;
    }
    if (reading == kMostReadings)
      return ErrorReply(context.request, kErrorBadPassword, "bad password", userName);
  }

  const rtl::TDateTime validUntil = now + context.settings.accessMinutes / (24.0 * 60.0);

  Cells cells = StartReply("USERIDR", kReplyLogon);
  cells.push_back(user->name);                                            // 2
  cells.push_back("Welcome, " + user->fullName + ".");                    // 3
  cells.push_back("OK");                                                  // 4
  cells.push_back(user->fullName);                                        // 5
  cells.push_back(JoinLevels(user->accessLevels));                        // 6
  cells.push_back(std::to_string(DaysLeft(user->passwordExpires, now)));  // 7
  cells.push_back(ShownDate(user->passwordExpires));                      // 8
  cells.push_back(ShownDateTime(StoreDateTime(validUntil)));              // 9
  cells.push_back("");                                                    // 10
  cells.push_back(NewAccessData(context, *user, issuedAt, now));          // 11
  return Finish(context, std::move(cells));
}

Cells AnswerPasswordChange(const Context& context) {
  const std::vector<std::string>& f = context.request.fields;
  const AccessResult access = RequireAccess(context, f[0], AccessUse::OwnAccount);
  if (!access.user)
    return access.refusal;
  const std::string& userName = f[1];
  const std::string& oldPassword = f[2];
  const std::string& newPassword = f[3];
  if (Upper(userName) != Upper(*access.user))
    return ErrorReply(context.request, kErrorAccessRefused,
                      "Access refused: the access data belongs to another user.");
  const std::optional<User> user = context.store.findUser(*access.user);
  if (!user || !VerifyPassword(oldPassword, user->passwordHash))
    return ErrorReply(context.request, kErrorPasswordRefused, "The old password is not correct.");
  if (newPassword.empty())
    return ErrorReply(context.request, kErrorPasswordRefused,
                      "The new password must not be empty.");

  const std::string hash = HashPassword(newPassword, context.settings.passwordCost);
  // The change counts from when its transaction holds the write lock, which another program may
  // hold for seconds: a logon with the old password meanwhile is issued before it and so ends
  // with it. It is in force from then on, before the new password is committed.
  Transaction transaction(context.store.database());
  const rtl::TDateTime now = rtl::Now();
  const std::int64_t accessFrom = context.settings.access->beginPasswordChange(user->name, now);
  struct ChangeEnd {
    AccessRegistry& access;
    const std::string& user;
    bool written = false;
    ~ChangeEnd() { access.endPasswordChange(user, written); }
  } changeEnd{*context.settings.access, user->name};
  // The hash checked above may have been replaced by another change meanwhile.
  const std::optional<User> current = context.store.findUser(user->name);
  if (!current || current->passwordHash != user->passwordHash)
    return ErrorReply(context.request, kErrorPasswordRefused, "The old password is not correct.");
  User changed = *current;
  changed.passwordExpires = StoreDate(now + context.settings.passwordValidDays);
  if (!context.store.setPassword(user->name, hash, changed.passwordExpires))
    return ErrorReply(context.request, kErrorPasswordRefused, "The user no longer exists.");
  context.store.recordPasswordChange(user->name, StoreStamp(FromWholeSeconds(accessFrom)));
  transaction.commit();
  changeEnd.written = true;

  Cells cells = StartReply("PSWDR", kReplyPasswordChange);
  cells.push_back("1");  // 2
  cells.push_back("Your password has been changed. It expires on " +
                  ShownDate(changed.passwordExpires) + ".");                            // 3
  cells.push_back("");                                                                  // 4
  cells.push_back(NewAccessData(context, changed, FromWholeSeconds(accessFrom), now));  // 5
  return Finish(context, std::move(cells));
}

Cells AnswerLogOff(const Context& context) {
  const AccessResult access =
      RequireAccess(context, context.request.fields[0], AccessUse::OwnAccount);
  if (!access.user)
    return access.refusal;
  // In force at once; written to the database by the revocation writer, which waits for the
  // write lock should another program hold it.
  context.settings.access->logOff(*access.grant, rtl::Now());
  Cells cells = StartReply("LOGOFFR", kReplyLogOff);
  cells.push_back("1");  // 2
  return Finish(context, std::move(cells));
}

// ACCESSQ: the gateway asks, before it shows what only high access levels may see, whether
// access data whose signature it checked itself is still honoured (not logged off, not issued
// before a password change).
Cells AnswerAccessCheck(const Context& context) {
  const AccessResult access = RequireAccess(context, context.request.fields[0]);
  if (!access.user)
    return access.refusal;
  Cells cells = StartReply("ACCESSR", kReplyAccessCheck);
  cells.push_back("1");  // 2
  return Finish(context, std::move(cells));
}

}  // namespace results_server::detail
