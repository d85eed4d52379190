// Accepting waits while connections beyond the limit are still closing, and goes on as soon as
// they have closed: told once, by the closing that brings them back within the limit.
#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include <vector>

#include "host/connection_limits.h"

namespace hosttest {
namespace {

namespace ip = boost::asio::ip;

TEST(ConnectionRoomTest, AcceptingGoesOnOnceTheConnectionsBeyondTheLimitHaveClosed) {
  host::ConnectionLimits limits(100, 2);
  int resumed = 0;
  limits.whenRoom(1, [&] { ++resumed; });
  std::vector<host::ConnectionLimits::Slot> held;
  const auto open = [&] { held.push_back(limits.admit(ip::make_address("192.0.2.1"))); };

  for (int i = 0; i < 3; ++i) {
    open();
  }
  EXPECT_FALSE(limits.awaitRoom()) << "within the limit and its slack";
  held.pop_back();
  EXPECT_EQ(resumed, 0) << "nobody waits";

  for (int i = 0; i < 3; ++i) {
    open();
  }
  ASSERT_TRUE(limits.awaitRoom()) << "5 open, 3 allowed";
  held.pop_back();
  EXPECT_EQ(resumed, 0) << "still one beyond";
  held.pop_back();
  EXPECT_EQ(resumed, 1);
  held.pop_back();
  EXPECT_EQ(resumed, 1) << "told once a wait";
}

}  // namespace
}  // namespace hosttest
