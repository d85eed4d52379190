// The registration views over fixture files: the select of registered users and one user's
// table, byte for byte, with unreadable, empty and short files, unlabelled files, names with
// underscores, duplicates, and names that must never reach a path.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>

#include "gateway/gateway_state.h"
#include "gateway/logon/registration_views.h"
#include "tests/security/security_fixture.h"

namespace {

namespace fs = std::filesystem;
using gateway_test::GatewaySandbox;

// Every expected select starts with this exact text and ends with "</select>", and the views are
// compared byte for byte, so any change here must match the gateway's output exactly.
constexpr const char* kSelectHead = "<select name = \"WHICHUSER\" width = \"50\" size = \"1\">";
// Table opening up to the point where the user name is written, as typed, inside bold italics;
// kColumns follows the name.
constexpr const char* kTableHead =
    "<Table border=\"1\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\" "
    "bgcolor=\"#BECEFE\"><tr><td colspan = \"5\">User Registration information on <b><i>";
// The header row with CRLF line ends and its tag order kept exactly as the view emits them, since
// the tests compare whole strings.
constexpr const char* kColumns =
    "</b></i></td><tr><td><big><b>Date<br>Time</b></big></td>\r\n"
    "<td><big><b>Name</big></b></td>\r\n"
    "<td><big><b>Description</big></b></td>\r\n"
    "<td><big><b>Phone</b></big></td>\r\n"
    "<td><b>Windows Username</b></td>\r\n";

// Builds a file in the labelled layout: six CRLF lines with labels padded to the colon. The third
// line, User, is fixed to "x" and never appears in a table row.
std::string Labelled(const std::string& name, const std::string& time, const std::string& desc,
                     const std::string& phone, const std::string& netUser) {
  return "Name     : " + name + "\r\nTime     : " + time +
         "\r\nUser     : x\r\nDesc     : " + desc + "\r\nPhone    : " + phone +
         "\r\nUsername : " + netUser + "\r\n";
}

// Expected table row in column order time, name, desc, phone, netUser. Labelled takes name before
// time, so swapping arguments at a call site silently changes what is expected.
std::string Row(const std::string& time, const std::string& name, const std::string& desc,
                const std::string& phone, const std::string& netUser) {
  return "<tr><td><b>" + time + "</b></td>\r\n<td>" + name + "</td>\r\n<td>" + desc +
         "</td>\r\n<td>" + phone + "</td>\r\n<td>" + netUser + "</td><tr>\r\n";
}

// A file that no one can read, whoever runs the test: a socket bound in the folder.
class UnreadableFile {
 public:
  // The path must exist under a .qnu name yet fail to open as a file. The copy keeps at most
  // sizeof sun_path minus one bytes, so the zero left by address{} always terminates it.
  explicit UnreadableFile(const fs::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    // A failure is reported with the path and the test goes on, since gtest's fatal assertions
    // cannot be used in a constructor.
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  }
  // Closing the descriptor does not unlink the socket's path, so the entry stays in the folder.
  ~UnreadableFile() { ::close(fd_); }

 private:
  int fd_ = -1;
};

// A fresh GatewaySandbox per test. The views are called with no folder argument, and the tests
// expect them to read folder().
class RegistrationViewsTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& text) {
    gateway_test::WriteText(folder() / name, text);
  }
  fs::path folder() const { return sandbox_.root() / "register"; }

  GatewaySandbox sandbox_;
};

// Covers both an empty folder and a removed one: each must give the single None option.
TEST_F(RegistrationViewsTest, WithoutRegistrationsTheSelectSaysNoneAndTheTableSaysSo) {
  EXPECT_EQ(BuildUserSelect(), std::string(kSelectHead) + "<option>None</Option></select>");
  EXPECT_EQ(BuildUserRegistrationTable("bob"), "<p> No User information on : bob</p>");
  fs::remove_all(folder());
  EXPECT_EQ(BuildUserSelect(), std::string(kSelectHead) + "<option>None</Option></select>");
}

// Error options come first, then users upper-cased and merged across case. notes.txt is skipped
// for its extension, and carol's short file is still listed by its Name line.
TEST_F(RegistrationViewsTest, SelectListsErrorsFirstThenUsersSortedWithoutDuplicates) {
  write("bob_ABC1.qnu", Labelled("Robert Brown", "14/12/2026 10:20:30", "Ward 4", "555", "rb"));
  write("BOB_ABD2.qnu", Labelled("robert brown", "14/12/2026 11:00:00", "Ward 5", "556", "rb"));
  write("alice_smith_BCE3.qnu", "Alice, free text\r\n");  // the user is alice_smith
  write("carol_CCC4.qnu", "Name     : Carol King\r\nTime     : t\r\n");
  write("dave_DDD5.qnu", "");
  write("notes.txt", "not a registration");
  UnreadableFile erin(folder() / "erin_EEE6.qnu");
  const std::string select = BuildUserSelect();
  const std::string erinError = select.substr(select.find("<option>erin_EEE6.qnu:"));
  // Errors in the order dave, then erin, then ALICE_SMITH, BOB, CAROL. The user name is everything
  // before the last "_", and BOB shows the "Robert Brown" spelling from bob_ABC1.qnu.
  EXPECT_EQ(select, std::string(kSelectHead) +
                        "<option>dave_DDD5.qnu:List index out of bounds (0)</option>" +
                        erinError.substr(0, erinError.find("</option>") + 9) +
                        "<option value = \"ALICE_SMITH\">ALICE_SMITH:Alice, free text</option>"
                        "<option value = \"BOB\">BOB:Robert Brown</option>"
                        "<option value = \"CAROL\">CAROL:Carol King</option>"
                        "</select>");
  EXPECT_NE(erinError.find("Cannot open file"), std::string::npos) << erinError;
}

// Both bob files match regardless of case, and bobby_ABE3.qnu must not, because its name only
// starts the same.
TEST_F(RegistrationViewsTest, TableShowsEveryFileOfTheUserInListingOrder) {
  write("bob_ABC1.qnu", Labelled("Robert Brown", "14/12/2026 10:20:30", "Ward 4", "555", "rb"));
  write("BOB_ABD2.qnu", Labelled("Robert Brown", "14/12/2026 11:00:00", "Ward 5", "556", "rb2"));
  write("bobby_ABE3.qnu", Labelled("Bobby", "t", "d", "p", "n"));
  EXPECT_EQ(BuildUserRegistrationTable("bob"),
            std::string(kTableHead) + "bob" + kColumns +
                Row("14/12/2026 10:20:30", "Robert Brown", "Ward 4", "555", "rb") +
                Row("14/12/2026 11:00:00", "Robert Brown", "Ward 5", "556", "rb2") + "</table>");
}

TEST_F(RegistrationViewsTest, ShortUnlabelledEmptyAndUnreadableFilesInTheTable) {
  write("alice_smith_BCE3.qnu", "Alice: free text\r\nsecond line\r\n");
  write("carol_CCC4.qnu", "Name     : Carol King\r\nTime     : t1\r\nUser     : carol\r\n");
  write("dave_DDD5.qnu", "");
  UnreadableFile erin(folder() / "erin_EEE6.qnu");
  // Unlabelled: lines as they are, "??????" for the missing ones.
  EXPECT_EQ(BuildUserRegistrationTable("alice_smith"),
            std::string(kTableHead) + "alice_smith" + kColumns +
                Row("second line", "Alice: free text", "??????", "??????", "??????") + "</table>");
  // Labelled but short: the missing lines have no ": " and give empty cells.
  EXPECT_EQ(BuildUserRegistrationTable("carol"), std::string(kTableHead) + "carol" + kColumns +
                                                     Row("t1", "Carol King", "", "", "") +
                                                     "</table>");
  EXPECT_EQ(BuildUserRegistrationTable("dave"),
            std::string(kTableHead) + "dave" + kColumns +
                Row("??????", "??????", "??????", "??????", "??????") + "</table>");
  // An unreadable file gives no row, and the table then ends in "</tr></table>". The failure goes
  // instead to ServerErrors with the full path, as checked below.
  EXPECT_EQ(BuildUserRegistrationTable("erin"),
            std::string(kTableHead) + "erin" + kColumns + "</tr></table>");
  const std::string errors = GatewayState().ServerErrors.get();
  EXPECT_NE(errors.find("Filename " + (folder() / "erin_EEE6.qnu").string() + " showed Cannot"),
            std::string::npos)
      << errors;
}

// The select escapes the angle brackets; the table also escapes "&" and quotes. The name echoed in
// the no-information paragraph is escaped too.
TEST_F(RegistrationViewsTest, WhatUsersTypedIsEscapedInBothViews) {
  write("mallory_ABC1.qnu",
        Labelled("<script>alert(1)</script>", "t", "a & b", "\"5\"", "<i>m</i>"));
  EXPECT_EQ(BuildUserSelect(),
            std::string(kSelectHead) +
                "<option value = \"MALLORY\">MALLORY:&lt;script&gt;alert(1)&lt;/script&gt;"
                "</option></select>");
  const std::string table = BuildUserRegistrationTable("mallory");
  EXPECT_EQ(table.find("<script>"), std::string::npos);
  EXPECT_NE(table.find(Row("t", "&lt;script&gt;alert(1)&lt;/script&gt;", "a &amp; b",
                           "&quot;5&quot;", "&lt;i&gt;m&lt;/i&gt;")),
            std::string::npos)
      << table;
  EXPECT_EQ(BuildUserRegistrationTable("<b>"), "<p> No User information on : &lt;b&gt;</p>");
}

// outside_X.qnu sits one level above the register folder. Each name with a parent step, backslash,
// drive colon or slash must give the no-information paragraph, showing neither that file nor
// bob's. rfind at 0 is a prefix test.
TEST_F(RegistrationViewsTest, NamesWithPathCharactersMatchNothing) {
  write("bob_ABC1.qnu", Labelled("Robert Brown", "t", "d", "p", "n"));
  gateway_test::WriteText(sandbox_.root() / "outside_X.qnu",
                          Labelled("Outside", "t", "d", "p", "n"));
  for (const std::string name : {"../outside", "..\\outside", "c:bob", "/bob", "bob/"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(BuildUserRegistrationTable(name).rfind("<p> No User information on : ", 0), 0u);
  }
}

// A user's table holds the files whose name is exactly the user's (in any case) before the
// "_" and the code: never those of a longer name that starts the same, and a name is never read
// as a pattern.
TEST_F(RegistrationViewsTest, TheTableMatchesTheUserNameExactlyAndNeverAsAPattern) {
  write("clinician_ABC1.qnu", Labelled("Clin Own", "t1", "d", "p", "n"));
  write("clinician_x_ABD2.qnu", Labelled("Clin X", "t2", "d", "p", "n"));
  write("clinic_ABE3.qnu", Labelled("Clinic", "t3", "d", "p", "n"));
  // A file name holding a literal "*", matched only by the names "C*" and "c*".
  write("C*_ABE4.qnu", Labelled("Star", "t4", "d", "p", "n"));
  struct Case {
    std::string name;
    std::vector<std::string> shown;  // empty: no information
  };
  // Trailing "_", a full stem with its code, and wildcard characters must all match nothing.
  const Case cases[] = {
      {"clinician", {"Clin Own"}},
      {"CLINICIAN", {"Clin Own"}},
      {"clinician_x", {"Clin X"}},
      {"clinic", {"Clinic"}},
      {"C*", {"Star"}},
      {"c*", {"Star"}},
      {"*", {}},
      {"clin*", {}},
      {"clinicia?", {}},
      {"clinician_", {}},
      {"clinician_x_ABD2", {}},
  };
  // Every table is checked for each person, so an extra row fails just as a missing one does.
  const std::vector<std::string> everyone = {"Clin Own", "Clin X", "Clinic", "Star"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = BuildUserRegistrationTable(c.name);
    if (c.shown.empty()) {
      EXPECT_EQ(table, "<p> No User information on : " + c.name + "</p>");
    }
    for (const std::string& person : everyone) {
      const bool expected = std::find(c.shown.begin(), c.shown.end(), person) != c.shown.end();
      EXPECT_EQ(table.find("<td>" + person + "</td>") != std::string::npos, expected)
          << person << " " << table;
    }
  }
  // The select must list each stem upper-cased, keeping inner underscores and the literal star.
  const std::string select = BuildUserSelect();
  for (const char* user : {"CLINICIAN", "CLINICIAN_X", "CLINIC", "C*"})
    EXPECT_NE(select.find(std::string("<option value = \"") + user + "\">"), std::string::npos)
        << user << " " << select;
}

}  // namespace
