// The three exports of an extension library on top of a TWebApplication. A library defines them
// in one line with its module class:
//
//   CORVANE_WEB_ISAPI_EXPORTS(TWebModule1)
//
// which registers the class once (the application is made on first use, and
// CorvaneWebApplication() answers it within that file) and exports
// GetExtensionVersion, HttpExtensionProc and TerminateExtension with default visibility. Build
// the library with corvane_web_extension() (platform/web/CMakeLists.txt) so that nothing else
// is exported.
#pragma once

#include <memory>

#include "platform/isapi/isapi.h"
#include "platform/web/application.h"

namespace web::isapi {

// Version 2.0 and the application's title; answers 1.
BOOL GetExtensionVersion(TWebApplication& application, HSE_VERSION_INFO* version);
// Builds the request from the control block (reading the whole body), runs it, and answers
// HSE_STATUS_SUCCESS when an action handled it or it was refused with 413 (too many form
// fields), HSE_STATUS_ERROR when none did (nothing sent)
// or when it ended in the error page. Sets dwHttpStatusCode for the log.
DWORD HttpExtensionProc(TWebApplication& application, EXTENSION_CONTROL_BLOCK* ecb);
// Answers 1.
BOOL TerminateExtension(TWebApplication& application, DWORD flags);

// The request data of a control block: method, paths, query, content type, the whole body
// (cbAvailable bytes, then ReadClient until cbTotalBytes arrived or the client stops) and
// server variables read through GetServerVariable on demand.
RequestData ReadRequestData(EXTENSION_CONTROL_BLOCK* ecb);

}  // namespace web::isapi

#define CORVANE_WEB_ISAPI_EXPORTS(ModuleClass)                                                   \
  static ::web::TWebApplication& CorvaneWebApplication() {                                       \
    static ::web::TWebApplication application(                                                   \
        []() -> std::unique_ptr<::web::TWebModule> { return std::make_unique<ModuleClass>(); }); \
    return application;                                                                          \
  }                                                                                              \
  extern "C" __attribute__((visibility("default"))) BOOL GetExtensionVersion(                    \
      HSE_VERSION_INFO* version) {                                                               \
    return ::web::isapi::GetExtensionVersion(CorvaneWebApplication(), version);                  \
  }                                                                                              \
  extern "C" __attribute__((visibility("default"))) DWORD HttpExtensionProc(                     \
      EXTENSION_CONTROL_BLOCK* ecb) {                                                            \
    return ::web::isapi::HttpExtensionProc(CorvaneWebApplication(), ecb);                        \
  }                                                                                              \
  extern "C" __attribute__((visibility("default"))) BOOL TerminateExtension(DWORD flags) {       \
    return ::web::isapi::TerminateExtension(CorvaneWebApplication(), flags);                     \
  }
