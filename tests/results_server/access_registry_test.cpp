// The remembered checks of access data: a remembered check never outlives the data's validity,
// a log off or a password change, never stands for a text that differs in any byte, and the
// number remembered stays bounded.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/rtl/clock.h"
#include "results_server/access_registry.h"
#include "results_server/access_token.h"
#include "results_server/verified_access_cache.h"
#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

const rtl::TDateTime kIssued = rtl::EncodeDate(2026, 5, 4) + rtl::EncodeTime(9, 30, 15, 0);

std::string Issue(const std::string& user, rtl::TDateTime issued, int daysLeft = 30) {
  AccessGrant grant;
  grant.userName = user;
  grant.fullName = "Test User";
  grant.accessLevels = {3};
  grant.issuedAt = issued;
  grant.validUntil = issued + 0.5;
  grant.daysLeft = daysLeft;
  return IssueAccessData(grant, testing::TestSettings().key);
}

class AccessRegistryTest : public ::testing::Test {
 protected:
  AccessJudgement judge(const std::string& text, rtl::TDateTime now) {
    return registry().judge(text, server_.settings().key, now);
  }
  AccessRegistry& registry() { return *server_.settings().access; }

  testing::InProcessServer server_;
};

TEST_F(AccessRegistryTest, LogOffAndPasswordChangeBeatARememberedCheck) {
  registry().ensureLoaded(server_.store());
  const std::string loggingOff = Issue("clinician", kIssued);
  const std::string changing = Issue("labadmin", kIssued);
  // Each text is judged twice here; the count of 2 below shows one remembered check per text, not
  // one per judgement.
  for (const std::string& text : {loggingOff, changing}) {
    ASSERT_EQ(judge(text, kIssued).status, access_data::Status::Valid);
    EXPECT_EQ(judge(text, kIssued).revocation, Revocation::None);
  }
  EXPECT_EQ(registry().rememberedChecks(), 2u);

  registry().logOff(*judge(loggingOff, kIssued).access, kIssued);
  // The name is spelled LabAdmin, yet the labadmin text is refused below, so the user name is
  // matched without regard to case.
  registry().passwordChanged("LabAdmin", AccessRegistry::AccessFromAfterChange(kIssued));
  EXPECT_EQ(judge(loggingOff, kIssued).revocation, Revocation::LoggedOff);
  EXPECT_EQ(judge(changing, kIssued).revocation, Revocation::PasswordChanged);
  // The same grants spelled with an upper-case signature are checked anew and refused alike.
  for (std::string text : {loggingOff, changing}) {
    // Upper-cases everything from the last '|', the signature; the status stays Valid, so the
    // signature is read regardless of case, while the changed bytes keep the text from matching a
    // remembered check.
    for (std::size_t i = text.rfind('|'); i < text.size(); ++i)
      text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    const AccessJudgement judgement = judge(text, kIssued);
    EXPECT_EQ(judgement.status, access_data::Status::Valid);
    EXPECT_NE(judgement.revocation, Revocation::None);
  }
  // New access data of the user who changed the password counts from after the change.
  const rtl::TDateTime reissued = registry().issueTime("labadmin", kIssued);
  EXPECT_GT(reissued, kIssued);
  EXPECT_EQ(judge(Issue("labadmin", reissued), kIssued).revocation, Revocation::None);
}

// A logon that read the password hash before a change began must read it again: the hash it
// checked may be the old one. A change that is rolled back no longer counts.
TEST_F(AccessRegistryTest, ALogonThatReadThePasswordBeforeAChangeReadsItAgain) {
  registry().ensureLoaded(server_.store());
  const AccessRegistry::LogonTicket before = registry().startLogon("labadmin");
  // The change counts from the next whole second: kIssued shows 09:30:15, so from is the count for
  // 09:30:16.
  const std::int64_t from = registry().beginPasswordChange("LabAdmin", kIssued);
  EXPECT_EQ(from, WholeSeconds(kIssued) + 1);
  // A ticket taken before the change began yields no issue time while the change is open, and
  // still none after it is committed.
  EXPECT_FALSE(registry().logonIssueTime(before, kIssued));
  registry().endPasswordChange("LabAdmin", true);
  EXPECT_FALSE(registry().logonIssueTime(before, kIssued));
  const std::optional<rtl::TDateTime> issued =
      registry().logonIssueTime(registry().startLogon("labadmin"), kIssued);
  ASSERT_TRUE(issued);
  // A logon started after the commit is stamped at from, the first second the change counts from.
  EXPECT_EQ(WholeSeconds(*issued), from);
  EXPECT_EQ(judge(Issue("labadmin", *issued), kIssued).revocation, Revocation::None);
  EXPECT_EQ(judge(Issue("labadmin", kIssued), kIssued).revocation, Revocation::PasswordChanged);

  // A later change that is rolled back leaves the committed one in force: data issued at from
  // stays unrevoked.
  registry().beginPasswordChange("labadmin", kIssued + 60.0 / 86400);
  registry().endPasswordChange("labadmin", false);
  EXPECT_EQ(judge(Issue("labadmin", *issued), kIssued).revocation, Revocation::None);
}

TEST_F(AccessRegistryTest, ARememberedCheckEndsWithTheValidityOfTheData) {
  const std::string text = Issue("clinician", kIssued);
  ASSERT_EQ(judge(text, kIssued).status, access_data::Status::Valid);
  const rtl::TDateTime validUntil = kIssued + 0.5;
  EXPECT_EQ(judge(text, validUntil).status, access_data::Status::Valid);
  // 1/86400000 of a day is one millisecond: validity holds up to validUntil itself and ends a
  // millisecond later.
  EXPECT_EQ(judge(text, validUntil + 1.0 / 86400000).status, access_data::Status::Expired);
  // The count is zero after the expired judgement, so no remembered check outlasts the data's
  // validity.
  EXPECT_EQ(registry().rememberedChecks(), 0u);
}

TEST_F(AccessRegistryTest, ATextDifferingInAnyByteIsNeverTakenForARememberedOne) {
  const std::string text = Issue("clinician", kIssued);
  ASSERT_EQ(judge(text, kIssued).status, access_data::Status::Valid);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '|')
      continue;
    std::string altered = text;
    // Every byte other than a separator is replaced by a different digit: '1' becomes '2', and
    // anything else becomes '1'.
    altered[i] = altered[i] == '1' ? '2' : '1';
    const AccessJudgement judgement = judge(altered, kIssued);
    EXPECT_NE(judgement.status, access_data::Status::Valid) << "byte " << i << ": " << altered;
  }
  // Text added at either end must also be refused, so a match needs the whole text, not a prefix
  // or suffix.
  for (const std::string& longer : {text + "0", "x" + text, text + " "})
    EXPECT_NE(judge(longer, kIssued).status, access_data::Status::Valid) << longer;
  // The original is still accepted after all the refused variants.
  EXPECT_EQ(judge(text, kIssued).status, access_data::Status::Valid);
}

TEST(VerifiedAccessCacheTest, HoldsNoMoreThanItsCapacityAndKeepsTheNewest) {
  VerifiedAccessCache cache(64);
  auto entry = std::make_shared<const VerifiedAccess>(
      VerifiedAccess{"clinician", "key", WholeSeconds(kIssued), kIssued + 0.5, 30});
  // 5000 distinct keys share one entry, far past the capacity of 64.
  for (int i = 0; i < 5000; ++i)
    cache.remember("access data " + std::to_string(i), entry);
  EXPECT_LE(cache.size(), 64u);
  // Dropping may take the size below capacity, but at least 16 entries must remain.
  EXPECT_GE(cache.size(), 16u);
  EXPECT_NE(cache.find("access data 4999", kIssued), nullptr);
  // The newest key is kept and the oldest is dropped.
  EXPECT_EQ(cache.find("access data 0", kIssued), nullptr);

  // With capacity 0 nothing is remembered at all.
  VerifiedAccessCache none(0);
  none.remember("access data", entry);
  EXPECT_EQ(none.find("access data", kIssued), nullptr);
  EXPECT_EQ(none.size(), 0u);
}

TEST(AccessTimeTest, WholeSecondsAreTheSecondsTheStampShows) {
  for (int millisecond : {0, 1, 499, 500, 999}) {
    const rtl::TDateTime at = kIssued + millisecond / 86400000.0;
    // WholeSeconds drops the milliseconds instead of rounding: 500 and 999 ms still give 09:30:15,
    // and FromWholeSeconds round-trips that value.
    EXPECT_EQ(WholeSeconds(at), WholeSeconds(kIssued)) << millisecond;
    EXPECT_EQ(WholeSeconds(FromWholeSeconds(WholeSeconds(at))), WholeSeconds(at));
  }
  // 0.9 s past kIssued still shows 09:30:15, so a change at that moment counts from 09:30:16.
  EXPECT_EQ(AccessRegistry::AccessFromAfterChange(kIssued + 0.9 / 86400),
            WholeSeconds(kIssued) + 1);
}

}  // namespace
}  // namespace results_server
