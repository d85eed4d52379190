// The registration views read the registration folder afresh on every call. Every text that
// comes from a registration file or a posted name is escaped on the way into the page: the
// files hold what a user typed at registration, and the views are shown to administrators.
#include "gateway/logon/registration_views.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "common/KtFileManip.h"
#include "common/KtStringManip.h"
#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/log.h"
#include "platform/fs/descriptor_io.h"
#include "platform/rtl/text.h"

namespace gateway {

std::string RegistrationFolder() {
  return GatewayState().SecureUsers;
}

std::string RegistrationFilePath(std::string_view fileName) {
  std::string path = RegistrationFolder();
  if (!path.empty() && path.back() != '/')
    path += '/';
  return path + std::string(fileName);
}

bool SafeRegistrationUserName(std::string_view userName) {
  if (userName.empty())
    return false;
  for (const char c : userName) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F)
      return false;
  }
  return true;
}

bool HoldsListingPattern(std::string_view userName) {
  return userName.find_first_of("*?[") != std::string_view::npos;
}

std::string RegistrationFileUser(std::string_view fileName) {
  const std::size_t last = fileName.rfind('_');
  return last == std::string_view::npos ? std::string() : std::string(fileName.substr(0, last));
}

std::string SecurityCookieName(std::string_view userName) {
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={}%";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name = "Corvane_";
  for (const char c : userName) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F && kSeparators.find(c) == std::string_view::npos) {
      name += c;
    } else {
      name += '%';
      name += kHex[byte >> 4];
      name += kHex[byte & 0x0F];
    }
  }
  return name;
}

}  // namespace gateway

namespace {

constexpr std::string_view kNameLabel = "Name     :";
constexpr const char* kCrLf = "\r\n";

// The lines of a file as a string list loads them, or false and the failure's message.
bool ReadLines(const std::string& path, std::vector<std::string>& lines, std::string& message) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    message = "Cannot open file \"" + path + "\". " + std::strerror(errno);
    return false;
  }
  std::string text;
  if (const int error = fsys::ReadAll(fd, text); error != 0) {
    message = "Cannot read file \"" + path + "\". " + std::strerror(error);
    ::close(fd);
    return false;
  }
  ::close(fd);
  lines = rtl::SplitLines(text);
  return true;
}

// The file names of a folder listing (file-name item only): each record's name stands before
// its LF, and the next record starts after its CR. Empty when the count is "0".
std::vector<std::string> ListedNames(const std::string& mask) {
  const std::string listing = ListFiles(mask, 0, kItemName);
  std::vector<std::string> names;
  if (StrBefore(listing, "\r") == "0")
    return names;
  std::size_t at = listing.find('\r');
  while (at != std::string::npos && at + 1 < listing.size()) {
    const std::size_t start = at + 1;
    const std::size_t lf = listing.find('\n', start);
    if (lf == std::string::npos)
      break;
    names.push_back(listing.substr(start, lf - start));
    at = listing.find('\r', lf);
  }
  return names;
}

bool Labelled(const std::string& line) {
  return std::string_view(line).substr(0, kNameLabel.size()) == kNameLabel;
}

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return rtl::CompareText(a, b) < 0;
  }
};

}  // namespace

std::string BuildUserSelect() {
  using gateway::HtmlEscape;
  std::string out = "<select name = \"WHICHUSER\" width = \"50\" size = \"1\">";
  const std::vector<std::string> names = ListedNames(gateway::RegistrationFilePath("*.qnu"));
  if (names.empty())
    return out + "<option>None</Option></select>";
  // Sorted without regard to case; an entry equal to one present (so compared) is dropped.
  std::set<std::string, CaseInsensitiveLess> entries;
  for (const std::string& name : names) {
    std::vector<std::string> lines;
    std::string message;
    if (!ReadLines(gateway::RegistrationFilePath(name), lines, message) || lines.empty()) {
      if (message.empty())
        message = "List index out of bounds (0)";
      out += "<option>" + HtmlEscape(name) + ":" + HtmlEscape(message) + "</option>";
      continue;
    }
    std::string first = lines[0];
    if (Labelled(first))
      first = StrAfter(first, ": ");
    entries.insert(rtl::UpperCase(gateway::RegistrationFileUser(name)) + ":" + first);
  }
  for (const std::string& entry : entries) {
    out += "<option value = \"" + HtmlEscape(StrBefore(entry, ":")) + "\">" + HtmlEscape(entry) +
           "</option>";
  }
  return out + "</select>";
}

std::string BuildUserRegistrationTable(const std::string& userName) {
  using gateway::HtmlEscape;
  const std::string shownUser = HtmlEscape(userName);
  // Every registration is listed and the user's files picked by name, so that neither a
  // character of the name nor a longer name that starts the same can widen the choice.
  std::vector<std::string> names;
  if (gateway::SafeRegistrationUserName(userName)) {
    for (std::string& name : ListedNames(gateway::RegistrationFilePath("*.qnu"))) {
      if (rtl::CompareText(gateway::RegistrationFileUser(name), userName) == 0)
        names.push_back(std::move(name));
    }
  }
  if (names.empty())
    return "<p> No User information on : " + shownUser + "</p>";

  std::string out =
      "<Table border=\"1\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\" "
      "bgcolor=\"#BECEFE\"><tr><td colspan = \"5\">User Registration information on <b><i>" +
      shownUser + "</b></i></td>" + "<tr><td><big><b>Date<br>Time</b></big></td>" + kCrLf +
      "<td><big><b>Name</big></b></td>" + kCrLf + "<td><big><b>Description</big></b></td>" + kCrLf +
      "<td><big><b>Phone</b></big></td>" + kCrLf + "<td><b>Windows Username</b></td>" + kCrLf;
  for (const std::string& name : names) {
    const std::string path = gateway::RegistrationFilePath(name);
    std::vector<std::string> lines;
    std::string message;
    if (!ReadLines(path, lines, message)) {
      out += "</tr>";
      LogServerError("Filename " + HtmlEscape(path) + " showed " + HtmlEscape(message));
      continue;
    }
    while (lines.size() < 6)
      lines.push_back("??????");
    if (Labelled(lines[0])) {
      for (std::string& line : lines)
        line = StrAfter(line, ": ");
    }
    auto cell = [&lines](std::size_t lineNumber) { return HtmlEscape(lines[lineNumber - 1]); };
    out += "<tr><td><b>" + cell(2) + "</b></td>" + kCrLf + "<td>" + cell(1) + "</td>" + kCrLf +
           "<td>" + cell(4) + "</td>" + kCrLf + "<td>" + cell(5) + "</td>" + kCrLf + "<td>" +
           cell(6) + "</td><tr>" + kCrLf;
  }
  return out + "</table>";
}
