// An in-process stand-in for the web server's side of an extension call: a control block whose
// callbacks record what the extension sends, for faults and counts a real server cannot show.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/isapi/isapi.h"

namespace web::testing_support {

struct FakeConnection {
  // Request side.
  std::string method = "GET";
  std::string pathInfo;
  std::string query;
  std::string contentType;
  std::string body;
  DWORD preread = 0xFFFFFFFFu;  // bytes of the body handed over up front; all when unset
  DWORD readChunk = 3;          // most bytes one ReadClient call returns
  std::map<std::string, std::string> variables;

  // What the extension sent.
  std::string statusText;
  std::string headers;
  std::string written;
  std::string redirectUrl;
  int headerCalls = 0;
  int redirectCalls = 0;
  int readCalls = 0;

  EXTENSION_CONTROL_BLOCK ecb{};

  // Fills the control block; the strings above must not change afterwards.
  EXTENSION_CONTROL_BLOCK* controlBlock();

 private:
  std::size_t readPos_ = 0;
  static BOOL getServerVariable(HCONN conn, char* name, void* buffer, DWORD* size);
  static BOOL writeClient(HCONN conn, void* buffer, DWORD* bytes, DWORD flags);
  static BOOL readClient(HCONN conn, void* buffer, DWORD* size);
  static BOOL serverSupport(HCONN conn, DWORD request, void* buffer, DWORD* size, DWORD* type);
};

}  // namespace web::testing_support
