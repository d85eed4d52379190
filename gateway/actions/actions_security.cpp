// The security cookie over https: "/security" shows a fresh authorisation code, "/checkauthority"
// accepts the administrator's acknowledgement of it, writes the user's registration file and
// sets the cookie for 365 days, and "/deleteAuthority" overwrites the cookie with an expired one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "common/KtStringManip.h"
#include "gateway/action_registry.h"
#include "gateway/actions/action_support.h"
#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/log.h"
#include "gateway/logon/registration_views.h"
#include "gateway/logon/security_code.h"
#include "gateway/pages/plain_pages.h"
#include "gateway/slots.h"
#include "platform/fs/descriptor_io.h"
#include "platform/fs/folders.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text.h"

namespace {

constexpr double kCookieDays = 365;
constexpr double kDeletedCookieAge = 14;

// The domain attribute of the cookies: the web-server setting. While it still reads "." (no
// logon has filled it in) the attribute is left out, so the browser keeps the cookie for the
// host that answered; a port that the setting carries (as a logon fills it in from the Host
// header) is no part of a cookie domain and is left out too.
std::string CookieDomain() {
  const std::string server = GatewayState().WebServer.get();
  if (server == "." || server.empty())
    return "";
  const std::size_t colon = server.find(':');
  if (colon != std::string::npos && server.find(':', colon + 1) == std::string::npos)
    return server.substr(0, colon);
  return server;
}

// The path attribute of the cookies: the request's path information, lower-cased, up to the
// action's own name ("/" for "/checkauthority").
std::string CookiePath(const web::TWebRequest& request, std::string_view action) {
  return StrBefore(rtl::LowerCase(request.PathInfo()), action);
}

// Both cookies are kept from page scripts and from requests that other sites start, and are
// marked secure over https only (where the registration cookie matters; a browser refuses a
// secure cookie from a plain http page).
void SetCookieAttributes(web::TCookie& cookie) {
  cookie.HttpOnly = true;
  cookie.SameSite = "Lax";
  cookie.Secure = rtl::LowerCase(GatewayState().Protocol) == "https";
}

// Writes `text` as the file `path`, replacing one of that name: through a new file beside it
// that is renamed into place, so that a reader never sees half a registration. The file is
// readable by the gateway's own account only (it holds names and phone numbers). Empty on
// success, else the failure's message.
std::string WriteWholeFile(const std::string& path, const std::string& text) {
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0)
    return std::strerror(errno);
  int failure = fsys::WriteAll(fd, text);
  if (::close(fd) != 0 && failure == 0)
    failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
    failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    return std::strerror(failure);
  }
  return "";
}

// The six labelled lines of a registration.
std::string RegistrationText(const web::TStrings& form, const std::string& userName) {
  return "Name     : " + form.Values("ActualName") + "\r\n" +
         "Time     : " + rtl::DateTimeToStr(rtl::Now()) + "\r\n" + "User     : " + userName +
         "\r\n" + "Desc     : " + form.Values("Description") + "\r\n" +
         "Phone    : " + form.Values("PhoneNum") + "\r\n" + "Username : " + form.Values("NetUser") +
         "\r\n";
}

// The content of an existing registration file, or nothing when there is none (or it cannot be
// read).
std::optional<std::string> ReadExisting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return std::nullopt;
  std::string text;
  const int error = fsys::ReadAll(fd, text);
  ::close(fd);
  if (error != 0)
    return std::nullopt;
  return text;
}

// A registration's labelled lines on one line: "Name: ...; Time: ...; ...".
std::string OnOneLine(const std::string& text) {
  std::string joined;
  for (const std::string& line : rtl::SplitLines(text)) {
    const std::size_t colon = line.find(" : ");
    const std::string shown = colon == std::string::npos ? line
                                                         : rtl::TrimRight(line.substr(0, colon)) +
                                                               ": " + line.substr(colon + 3);
    joined += (joined.empty() ? "" : "; ") + shown;
  }
  return joined;
}

// Writes the registration file of `userName` for `code`; a failure is logged and the
// registration goes on. A file of that name (the same user registered with the same code) is
// replaced, and the log keeps what it held beside what it holds now, without the code.
void WriteRegistration(const web::TStrings& form, const std::string& userName,
                       const std::string& code) {
  const std::string path = gateway::RegistrationFilePath(userName + "_" + code + ".qnu");
  const std::string folder = gateway::RegistrationFolder();
  const std::string text = RegistrationText(form, userName);
  const std::optional<std::string> previous = ReadExisting(path);
  std::string failure;
  if (!folder.empty() && !fsys::DirectoryExists(folder) && !fsys::ForceDirectories(folder))
    failure = std::string("cannot create the folder ") + folder + ": " + std::strerror(errno);
  if (failure.empty())
    failure = WriteWholeFile(path, text);
  if (!failure.empty()) {
    LogServerError("Failed to write " + gateway::HtmlEscape(path) +
                   " (error:" + gateway::HtmlEscape(failure) + ")");
    return;
  }
  if (previous)
    LogServerError("Registration of user " + gateway::HtmlEscape(userName) + " replaced: was " +
                   gateway::HtmlEscape(OnOneLine(*previous)) + " now " +
                   gateway::HtmlEscape(OnOneLine(text)));
}

// The code of `letters` that `acknowledgement` acknowledges in the current or the previous
// clock hour; empty when it acknowledges neither.
std::string AcknowledgedCode(const std::string& letters, const std::string& acknowledgement) {
  const rtl::TDateTime now = rtl::Now();
  for (const std::string& hour : {gateway::HourStamp(now), gateway::PreviousHourStamp(now)}) {
    const std::string code = gateway::AuthorisationCode(letters, hour);
    if (acknowledgement == MakeSecurityCode(code))
      return code;
  }
  return "";
}

}  // namespace

void TCorvaneModule::CorvaneModuleAskforCookieAction(web::TWebActionItem&, web::TWebRequest&,
                                                     web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  const std::int32_t n = GetNextUser();
  if (n == 0) {
    Response.SetContent(gateway::kBusyText);
    return;
  }
  gateway::SlotRelease release(n);
  TServiceinfo& slot = GatewayState().User(n);
  slot.FBusySince = rtl::Now();
  rtl::Randomize();
  std::string letters;
  for (int i = 0; i < 3; ++i)
    letters.push_back(static_cast<char>('A' + rtl::Random(5)));
  slot.FAuthorisationCode = gateway::AuthorisationCode(letters, gateway::HourStamp(rtl::Now()));
  gateway::AnswerTemplateOrRaise(slot, Response, "setsecurity.htm");
}

void TCorvaneModule::CorvaneModuleCheckAuthorityAction(web::TWebActionItem&,
                                                       web::TWebRequest& Request,
                                                       web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  const std::string path = CookiePath(Request, "checkauthority");
  if (!SessionCheckPassed(Request, Response))
    return;
  const std::int32_t n = GetNextUser();
  if (n == 0) {
    Response.SetContent(gateway::kBusyText);
    return;
  }
  gateway::SlotRelease release(n);
  TServiceinfo& slot = GatewayState().User(n);
  slot.FBusySince = rtl::Now();

  const web::TStrings& form = Request.ContentFields();
  const std::string letters = form.Values("authorisationcode").substr(0, 3);
  const std::string acknowledgement = form.Values("acknowledgement");
  const std::string userName = form.Values("Uname");
  slot.FUName = userName;
  if (gateway::HoldsListingPattern(userName)) {
    Response.SetContent(gateway::RegistrationNameRefusedPage(userName));
    return;
  }
  std::string code;
  if (!form.Values("Description").empty() && !form.Values("ActualName").empty() &&
      gateway::SafeRegistrationUserName(userName))
    code = AcknowledgedCode(letters, acknowledgement);
  if (code.empty()) {
    gateway::AnswerTemplateOrRaise(slot, Response, "securityfail.htm");
    return;
  }

  WriteRegistration(form, userName, code);
  // Every registration is logged, whatever the debug level (above 0), so that an operator can
  // see who registered a computer and when: the codes are no secret (see README.md).
  LogServerError("Computer registered for user " + gateway::HtmlEscape(userName) + " at " +
                 rtl::DateTimeToStr(rtl::Now()));
  web::TCookie cookie;
  cookie.Name = gateway::SecurityCookieName(userName);
  cookie.Value = MakeSecurityCode(userName);
  cookie.Domain = CookieDomain();
  cookie.Path = path;
  cookie.Expires = rtl::Now() + kCookieDays;
  SetCookieAttributes(cookie);
  Response.Cookies().push_back(cookie);
  gateway::AnswerTemplateOrRaise(slot, Response, "securityset.htm");
}

void TCorvaneModule::CorvaneModuleDeleteCookieAction(web::TWebActionItem&,
                                                     web::TWebRequest& Request,
                                                     web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  if (!SessionCheckPassed(Request, Response))
    return;
  const std::int32_t n = GetNextUser();
  if (n == 0) {
    Response.SetContent(gateway::kBusyText);
    return;
  }
  gateway::SlotRelease release(n);
  TServiceinfo& slot = GatewayState().User(n);
  slot.FUName = Request.ContentFields().Values("Uname");
  slot.FBusySince = rtl::Now();
  if (slot.FUName.get().empty()) {
    gateway::AnswerTemplateOrRaise(slot, Response, "securityfail.htm");
    return;
  }
  // The overwrite lands on the registration cookie: same name, domain and path (the path
  // derived from the request the same way) and attributes, expired.
  web::TCookie cookie;
  cookie.Name = gateway::SecurityCookieName(slot.FUName.get());
  cookie.Value = "Deleted";
  cookie.Domain = CookieDomain();
  cookie.Path = CookiePath(Request, "deleteauthority");
  cookie.Expires = rtl::Now() - kDeletedCookieAge;
  SetCookieAttributes(cookie);
  Response.Cookies().push_back(cookie);
  gateway::AnswerTemplateOrRaise(slot, Response, "securityunset.htm");
}

CORVANE_ACTION("AskforCookie", CorvaneModuleAskforCookieAction)
CORVANE_ACTION("CheckAuthority", CorvaneModuleCheckAuthorityAction)
CORVANE_ACTION("DeleteCookie", CorvaneModuleDeleteCookieAction)
