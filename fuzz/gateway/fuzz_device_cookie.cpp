// The device-cookie check over any Cookie header and any user name: it accepts only a cookie
// this gateway issued for the name (in any case), and a changed value never passes. The input
// is the user name up to the first NUL byte, then the Cookie header; "@DEVICE@" in the header
// becomes a cookie issued for "clinician" ("name=value"), so that the accepting way is reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gateway/logon/device_cookie.h"
#include "platform/rtl/text.h"
#include "platform/web/request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const gateway::DeviceCookies cookies;
  static const web::TCookie issued = cookies.Issue("clinician", "/scripts/Corvane7.so", false);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string userName = input.substr(0, nul);
  std::string header = nul == std::string::npos ? "" : input.substr(nul + 1);
  const std::string placeholder = "@DEVICE@";
  bool planted = false;
  for (std::size_t at = header.find(placeholder); at != std::string::npos;
       at = header.find(placeholder, at)) {
    const std::string cookie = issued.Name + "=" + issued.Value;
    header.replace(at, placeholder.size(), cookie);
    at += cookie.size();
    planted = true;
  }

  web::RequestData request;
  request.serverVariable = [&header](const std::string& name) -> std::optional<std::string> {
    if (name == "HTTP_COOKIE" && !header.empty())
      return header;
    return {};
  };
  const std::string identifier = cookies.Presented(web::TWebRequest(request), userName);
  if (identifier.empty())
    return 0;
  // Only the issued cookie can pass, for its own name only.
  if (!planted || !rtl::SameText(userName, "clinician") ||
      issued.Value.rfind(identifier + ".", 0) != 0)
    std::abort();
  return 0;
}
