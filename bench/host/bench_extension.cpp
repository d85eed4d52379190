// The trivial extension action the host benchmark measures: every request answers "200 OK"
// with a short text body, straight through the extension interface.
#include <cstring>

#include "platform/isapi/isapi.h"

extern "C" {

__attribute__((visibility("default"))) BOOL GetExtensionVersion(HSE_VERSION_INFO* version) {
  version->dwExtensionVersion = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;
  std::strcpy(version->lpszExtensionDesc, "host benchmark extension");
  return 1;
}

__attribute__((visibility("default"))) DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
  static const char kHeaders[] = "Content-Type: text/plain\r\n\r\n";
  static const char kBody[] = "hello from the benchmark extension\n";
  ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, const_cast<char*>("200 OK"),
                             nullptr, reinterpret_cast<DWORD*>(const_cast<char*>(kHeaders)));
  DWORD size = sizeof kBody - 1;
  ecb->WriteClient(ecb->ConnID, const_cast<char*>(kBody), &size, 0);
  return HSE_STATUS_SUCCESS;
}

__attribute__((visibility("default"))) BOOL TerminateExtension(DWORD) {
  return 1;
}

}  // extern "C"
