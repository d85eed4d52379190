/*
 * Exercises slot hand-out and release for slots 1 to 300. GetNextUser takes the user lock,
 * searches from one past NextUser for a slot that is free or busy for more than an hour, and marks
 * it busy from now. It resets the slot's request fields and releases the lock, with UserLock back
 * at -1. It returns 0 when the lock cannot be had or every slot is busy. SlotRelease frees the
 * slot when it goes out of scope, exceptions included, and gives back large texts. A manual clock
 * makes busy times and waits exact.
 */
#include "gateway/slots.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text.h"
#include "tests/gateway/gateway_sandbox.h"
#include "tests/gateway/user_lock_holder.h"

namespace {

using gateway_test::kTestStart;

class SlotsTest : public ::testing::Test {
 protected:
  SlotsTest() : clock_(kTestStart) { clock_.install(); }

  TServiceinfo& slot(int n) { return state_.User(n); }

  rtl::ManualClock clock_;
  gateway_test::GatewaySandbox sandbox_;
  TGatewayState& state_ = sandbox_.state();
  TCorvaneModule module_;
};

TEST_F(SlotsTest, SlotsAreHandedOutInRotation) {
  for (int expected = 1; expected <= 300; ++expected) {
    const std::int32_t n = module_.GetNextUser();
    ASSERT_EQ(n, expected);
    EXPECT_TRUE(slot(n).FBusy);
    EXPECT_EQ(slot(n).FBusySince, rtl::Now());
    // Freeing each slot by hand lets the rotation reach all 300 before wrapping.
    slot(n).FBusy = false;
  }
  // After slot 300 the search wraps to slot 1.
  EXPECT_EQ(module_.GetNextUser(), 1);
  EXPECT_EQ(state_.UserLock, -1);
}

TEST_F(SlotsTest, SearchStartsOnePastTheLastAndSkipsBusySlots) {
  for (int n = 5; n <= 7; ++n) {
    slot(n).FBusy = true;
    slot(n).FBusySince = rtl::Now();
  }
  // With NextUser at 4 the search starts at 5, passes the busy 5, 6 and 7, and records 8 as the
  // last one handed out.
  state_.NextUser = 4;
  EXPECT_EQ(module_.GetNextUser(), 8);
  EXPECT_EQ(state_.NextUser, 8);
}

TEST_F(SlotsTest, SlotBusyForMoreThanAnHourIsReclaimed) {
  slot(1).FBusy = true;
  slot(1).FBusySince = rtl::Now();
  clock_.advanceMilliseconds(3600 * 1000);
  EXPECT_FALSE(BusyTooLong(slot(1).FBusySince));
  // NextUser starts at 0, so the search tries slot 1 first. At exactly one hour slot 1 is still
  // busy, so slot 2 is handed out.
  EXPECT_EQ(module_.GetNextUser(), 2);  // exactly one hour is not too long

  // Rewinding NextUser makes the next search try slot 1 again, now one millisecond past the hour.
  state_.NextUser = 0;
  clock_.advanceMilliseconds(1);
  EXPECT_TRUE(BusyTooLong(slot(1).FBusySince));
  EXPECT_EQ(module_.GetNextUser(), 1);
  // A reclaimed slot is busy again from the moment it is handed out, not from its old time.
  EXPECT_EQ(slot(1).FBusySince, rtl::Now());
}

TEST_F(SlotsTest, AllBusyAnswersZeroAndLogsOnce) {
  for (int n = 1; n <= 300; ++n) {
    slot(n).FBusy = true;
    slot(n).FBusySince = rtl::Now();
  }
  EXPECT_EQ(module_.GetNextUser(), 0);
  const std::string errors = state_.ServerErrors.get();
  EXPECT_NE(errors.find(" - <B>All 300 Users Show BUSY!!!</B></p>"), std::string::npos);
  // The lock is released even when no slot is found.
  EXPECT_EQ(state_.UserLock, -1);
}

TEST_F(SlotsTest, GrantedLockIsLoggedAboveLevelOne) {
  module_.GetNextUser();
  // At the default debug level taking the lock writes nothing to the log.
  EXPECT_EQ(state_.ServerErrors.get(), "<p>No server errors.</p>");
  state_.DebugLevel = 2;
  module_.GetNextUser();
  EXPECT_NE(state_.ServerErrors.get().find(" - Granted lock 2</p>"), std::string::npos);
}

TEST_F(SlotsTest, ResetEmptiesTheRequestFieldsAndTheAddressMarkAndKeepsTheReportFields) {
  TServiceinfo& s = slot(1);
  s.FUName = "bob";
  s.FPatientName = "SMITH, Ann";
  s.FAddress = s.FDocName = s.FDocProv = s.FDocAddress = s.FNewBackColour = "x";
  s.FPatient = {"Smith", "Ann", "F", "1/1/1970", "1 Road"};
  s.FIndex = 4;
  s.FMethod = "respatlq";
  s.FPtResult = "result";
  s.FResultDate = "1/1/2020";
  s.FAuthorisationCode = "A1";
  s.FIPVerification = true;
  s.FMessage.FNewPassword = "new-secret";
  s.FMessage.FPassword = "old";
  s.FMessage.FAccess = "token";
  s.FMessage.FMsgType = 13;
  s.FMessage.FReply = {"a", "b"};

  // The fields are filled before the slot is handed out, so the checks below show what the reset
  // clears and what it keeps.
  ASSERT_EQ(module_.GetNextUser(), 1);
  EXPECT_EQ(s.FUName.get(), "");
  EXPECT_EQ(s.FPatientName.get(), "");
  EXPECT_EQ(s.FAddress + s.FDocName + s.FDocProv + s.FDocAddress + s.FNewBackColour, "");
  EXPECT_EQ(s.FPatient.Surname + s.FPatient.GivenNames + s.FPatient.Gender +
                s.FPatient.DateOfBirth + s.FPatient.Address,
            "");
  EXPECT_EQ(s.FIndex, 0);
  EXPECT_EQ(s.FMethod, "respatlq");
  EXPECT_EQ(s.FPtResult, "result");
  EXPECT_EQ(s.FResultDate, "1/1/2020");
  EXPECT_EQ(s.FAuthorisationCode, "A1");
  // The address validation belongs to the request that made it, never to the slot's next user.
  EXPECT_FALSE(s.FIPVerification);
  EXPECT_EQ(s.FMessage.FNewPassword, "new-secret");
  EXPECT_EQ(s.FMessage.FPassword, "");
  EXPECT_EQ(s.FMessage.FAccess, "");
  EXPECT_EQ(s.FMessage.FMsgType, 0);
  EXPECT_TRUE(s.FMessage.FReply.empty());
  // After the reset the reply index is -1, not 0.
  EXPECT_EQ(s.FMessage.FReplyIndex, -1);
}

// The bound of the wait: 25 tries, each waiting the random 0 to 9 ms it drew.
TEST_F(SlotsTest, UserLockHeldElsewhereIsGivenUpAfterTwentyFiveRandomWaits) {
  // Reseeding with the same value before AcquireUserLock makes it draw the same 25 waits summed
  // here, so its elapsed time can be predicted.
  rtl::SetRandSeed(77);
  double bound = 0;
  for (int i = 0; i < 25; ++i)
    bound += rtl::Random(10);
  const gateway_test::UserLockHeldElsewhere holder;
  rtl::SetRandSeed(77);
  const rtl::TDateTime before = rtl::Now();
  EXPECT_EQ(AcquireUserLock(), -1);
  // The elapsed time, converted from days to milliseconds, must match the summed waits within half
  // a millisecond.
  EXPECT_NEAR((rtl::Now() - before) * rtl::kMillisecondsPerDay, bound, 0.5);
}

TEST_F(SlotsTest, UserLockHeldElsewhereAnswersZeroWithoutLogging) {
  {
    const gateway_test::UserLockHeldElsewhere holder;
    // A held lock gives 0 here, the same as all slots busy, but unlike that case it writes nothing
    // to the log.
    EXPECT_EQ(module_.GetNextUser(), 0);
  }
  EXPECT_EQ(state_.ServerErrors.get(), "<p>No server errors.</p>");
  EXPECT_EQ(module_.GetNextUser(), 2);
}

TEST_F(SlotsTest, SlotIsFreedWhenTheActionFails) {
  std::int32_t n = 0;
  try {
    n = module_.GetNextUser();
    // The destructor runs while the exception unwinds, so the slot is freed even though the action
    // never finished.
    const gateway::SlotRelease release(n);
    throw std::runtime_error("action failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_EQ(n, 1);
  EXPECT_FALSE(slot(n).FBusy);
}

// What the reply of a slot's message holds in memory: its strings and the array.
std::size_t ReplyStorage(const TMMessage& message) {
  // Counts the capacity of the array and of each string rather than their sizes, so memory still
  // reserved after a clear shows up.
  std::size_t bytes = message.FReply.capacity() * sizeof(std::string);
  for (const std::string& field : message.FReply)
    bytes += field.capacity();
  return bytes;
}

TEST_F(SlotsTest, FreedSlotKeepsNoLargeReply) {
  const std::int32_t big = module_.GetNextUser();
  {
    const gateway::SlotRelease release(big);
    // A reply field of 3 MiB (3 << 20 bytes) must not leave its storage in the slot after release;
    // the limit below is 64 KiB.
    slot(big).FMessage.FReply = {"", "14", "", "", std::string(3 << 20, 'r')};
  }
  EXPECT_FALSE(slot(big).FBusy);
  EXPECT_LE(ReplyStorage(slot(big).FMessage), 64u * 1024);

  // An ordinary reply stays where the request left it until the slot's next reset.
  const std::int32_t small = module_.GetNextUser();
  {
    const gateway::SlotRelease release(small);
    slot(small).FMessage.FReply = {"", "10", "3"};
  }
  EXPECT_EQ(slot(small).FMessage.FReply, (TStringarray{"", "10", "3"}));
}

}  // namespace

// Whatever a request posted or the gateway kept in its slot, a large text is given back when
// the slot is freed: slots are handed out in rotation, so it would otherwise stay until 300
// further requests had come. A small one stays where the request left it.
TEST_F(SlotsTest, FreedSlotKeepsNoLargeText) {
  const std::string large(1 << 20, 'n');
  struct Field {
    const char* name;
    std::string* text;
  };
  // Returns pointers into the given slot, so the same list serves both to fill the fields and to
  // check them after release.
  const auto fields = [this](TServiceinfo& s) {
    TMMessage& m = s.FMessage;
    return std::vector<Field>{
        {"user name", &m.FUserName},       {"password", &m.FPassword},
        {"new password", &m.FNewPassword}, {"old password", &m.FOldPassword},
        {"search key", &m.FSearchKey},     {"access", &m.FAccess},
        {"address", &s.FAddress},          {"search text", &s.FSearchText},
        {"doctor name", &s.FDocName},      {"result", &s.FPtResult},
        {"viewing", &s.FViewingDetails},   {"page record", &m.FPageRecord},
    };
  };
  const std::int32_t n = module_.GetNextUser();
  {
    const gateway::SlotRelease release(n);
    for (const Field& field : fields(slot(n)))
      *field.text = large;
    slot(n).FUName = large;
    slot(n).FPatientName = large;
  }
  for (const Field& field : fields(slot(n)))
    EXPECT_LE(field.text->capacity(), 4096u) << field.name;
  EXPECT_TRUE(slot(n).FUName.empty());
  EXPECT_TRUE(slot(n).FPatientName.empty());

  const std::int32_t small = module_.GetNextUser();
  {
    const gateway::SlotRelease release(small);
    slot(small).FUName = "clinician";
    slot(small).FMessage.FSearchKey = "1000001";
  }
  EXPECT_EQ(slot(small).FUName.get(), "clinician");
  EXPECT_EQ(slot(small).FMessage.FSearchKey, "1000001");
}
