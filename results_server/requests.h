// Answers one request frame with one reply frame. Each worker thread has its own handler over
// its own store connection; the settings are shared and only read, but for the access registry
// they hold, which is safe from every thread.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messages/access_data.h"
#include "results_server/access_registry.h"
#include "results_server/frame.h"
#include "results_server/passwords.h"
#include "results_server/store.h"

namespace results_server {

struct ServerSettings {
  access_data::SigningKey key;  // signs and checks access data
  int accessMinutes = 12 * 60;  // how long the access data of a logon stays valid
  int passwordValidDays = 90;   // expiry of a newly set password
  PasswordCost passwordCost;
  // Judges access data and keeps the revocations; one for the server, shared by every handler
  // (copies of the settings share it).
  std::shared_ptr<AccessRegistry> access = std::make_shared<AccessRegistry>();
};

// Error numbers of the error reply (cell 3).
enum ErrorNumber {
  kErrorMalformedRequest = 101,
  kErrorUnknownRequest = 102,
  kErrorAccessRefused = 201,
  kErrorAccessExpired = 202,
  kErrorBadPassword = 203,
  kErrorNotFound = 301,
  kErrorBadPosition = 302,
  kErrorPasswordRefused = 401,
  kErrorServer = 500,
};

class RequestHandler {
 public:
  RequestHandler(Store& store, const ServerSettings& settings)
      : store_(store), settings_(settings) {}

  // The reply frame to a request frame, an error reply for anything that is not a good
  // request. Never throws; a request that fails half-way leaves the store unchanged.
  std::string answerFrame(std::string_view frame);

  // The reply cells to a parsed request.
  std::vector<std::string> answer(const ParsedRequest& request);
  // The same, or nothing when answering would write to the database (a report's first view):
  // such a request is to be answered with answer() on a thread that may wait for the database's
  // write lock.
  std::optional<std::vector<std::string>> answerWithoutWriting(const ParsedRequest& request);

 private:
  std::vector<std::string> answer(const ParsedRequest& request, bool mayWrite);

  Store& store_;
  const ServerSettings& settings_;
};

// The error reply cells: 0 "ERROR", 1 "15", 2 advice, 3 error number, 4 description,
// 5 request type, 6 error data, 7 the request's identifier.
std::vector<std::string> ErrorReply(const ParsedRequest& request, int number,
                                    const std::string& description, const std::string& data = {});

// The error reply to a frame that is not a good request. A frame that is or may be a logon
// (its type reads USERIDQ or cannot be read) is refused with "bad password" in cell 4, the
// problem in cell 6.
std::vector<std::string> RefuseUnreadable(const ParsedRequest& request);

// Writes a failure met while answering a request of the type (a store failure named as a
// database error) to the standard error.
void ReportAnswerFailure(const std::string& typeName, const std::exception& error);

}  // namespace results_server
