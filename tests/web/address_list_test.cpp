// The diagnostic address lists both extensions read: what a setting's value lists, and which
// remote addresses are in a list whatever way they are written.
#include <gtest/gtest.h>

#include "platform/web/address_list.h"

namespace web {
namespace {

TEST(AddressListTest, ValuesGiveTheirAddressesTheDefaultOrNone) {
  const std::vector<std::string> loopback = {"127.0.0.1", "::1"};
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", loopback},
      {"   ", loopback},
      {" 10.0.0.5 ,2001:db8::7", {"10.0.0.5", "2001:db8::7"}},
      {"10.0.0.5,,", {"10.0.0.5"}},
      {"none", {"none"}},
      // A value that is there but names no address closes the pages.
      {",", {}},
      {" , , ", {}},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(ParseAddressList(value), expected) << "\"" << value << "\"";
}

TEST(AddressListTest, AddressesCompareByValue) {
  const std::vector<std::string> listed = {"10.0.0.5", "2001:db8::7", "127.0.0.1", "::1"};
  const std::pair<std::string, bool> cases[] = {
      {"10.0.0.5", true},        {" 10.0.0.5 ", true},
      {"::ffff:10.0.0.5", true}, {"2001:DB8:0::7", true},
      {"[::1]", true},           {"0:0:0:0:0:0:0:1", true},
      {"fe80::1%eth0", false},   {"10.0.0.50", false},
      {"127.0.0.2", false},      {"", false},
      {"localhost", false},
  };
  for (const auto& [remote, inList] : cases)
    EXPECT_EQ(AddressInList(remote, listed), inList) << remote;
  EXPECT_FALSE(AddressInList("127.0.0.1", ParseAddressList(" , ")));
  EXPECT_FALSE(AddressInList("127.0.0.1", ParseAddressList("none")));
  EXPECT_TRUE(AddressInList("::1", ParseAddressList("")));
}

}  // namespace
}  // namespace web
