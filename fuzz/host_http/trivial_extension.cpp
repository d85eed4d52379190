// A trivial extension for the host's fuzz target. It answers every call with the method, the
// path info and the body length; a query "h=N" adds a header whose value is N bytes (at most
// 200,000), so that answers the host cannot carry are reached as well.
#include <cstdlib>
#include <string>

#include "platform/isapi/isapi.h"

extern "C" {

__attribute__((visibility("default"))) BOOL GetExtensionVersion(HSE_VERSION_INFO* version) {
  version->dwExtensionVersion = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;
  version->lpszExtensionDesc[0] = '\0';
  return 1;
}

__attribute__((visibility("default"))) DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
  std::string headers = "Content-Type: text/plain\r\n";
  const std::string query = ecb->lpszQueryString;
  if (query.rfind("h=", 0) == 0) {
    const auto size =
        std::min<unsigned long long>(std::strtoull(query.c_str() + 2, nullptr, 10), 200000);
    headers += "X-Long: " + std::string(size, 'x') + "\r\n";
  }
  headers += "\r\n";
  ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, const_cast<char*>("200 OK"),
                             nullptr, reinterpret_cast<DWORD*>(headers.data()));
  std::string body = std::string(ecb->lpszMethod) + " " + ecb->lpszPathInfo + " " +
                     std::to_string(ecb->cbTotalBytes);
  DWORD size = static_cast<DWORD>(body.size());
  ecb->WriteClient(ecb->ConnID, body.data(), &size, 0);
  return HSE_STATUS_SUCCESS;
}

}  // extern "C"
