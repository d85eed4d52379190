// Which network thread a new connection goes to: the one serving fewest, in turn among equals,
// counted for as long as the connection's slot lives.
#include "host/connection_spread.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include <vector>

namespace hosttest {
namespace {

namespace ip = boost::asio::ip;

TEST(ConnectionSpreadTest, AQuietHostTakesItsThreadsInTurn) {
  host::ConnectionSpread spread(3);
  std::vector<int> chosen(3, 0);
  for (int i = 0; i < 9; ++i) {
    ++chosen[spread.fewest()];
  }
  EXPECT_EQ(chosen, (std::vector<int>{3, 3, 3}));
}

TEST(ConnectionSpreadTest, ANewConnectionGoesToTheThreadServingFewestUntilItsSlotIsGone) {
  host::ConnectionLimits limits(100, 100);
  host::ConnectionSpread spread(3);
  std::vector<host::ConnectionLimits::Slot> held;
  const auto serveOn = [&](std::size_t thread, int count) {
    for (int i = 0; i < count; ++i) {
      held.push_back(limits.admit(ip::make_address("192.0.2.1")));
      spread.serve(held.back(), thread);
    }
  };
  serveOn(0, 3);
  serveOn(1, 1);
  serveOn(2, 2);
  EXPECT_EQ(spread.fewest(), 1u);
  serveOn(1, 2);
  EXPECT_EQ(spread.fewest(), 2u);

  // Moving a slot (into a connection) keeps it counted once; the thread's count goes down when
  // the connection ends.
  host::ConnectionLimits::Slot moved = std::move(held.front());
  EXPECT_EQ(spread.served(0), 3u);
  held.erase(held.begin(), held.begin() + 2);
  EXPECT_EQ(spread.served(0), 2u);
  EXPECT_EQ(spread.fewest(), 0u);  // level with thread 2, and next in turn
  moved = {};
  held.clear();
  EXPECT_EQ(spread.served(0) + spread.served(1) + spread.served(2), 0u);
  EXPECT_EQ(limits.open(), 0u);
}

}  // namespace
}  // namespace hosttest
