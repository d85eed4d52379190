// Shared by the request handlers of each type.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "results_server/requests.h"

namespace results_server::detail {

struct Context {
  Store& store;
  const ServerSettings& settings;
  const ParsedRequest& request;
  bool mayWrite = true;  // false: a request that would write raises WriteNeeded instead
};

// Raised, before anything is written, by a request answered without writing that would write.
struct WriteNeeded {};

using Cells = std::vector<std::string>;

// Starts a reply: cell 0 its name, cell 1 its type.
Cells StartReply(const char* name, int type);
// Appends the echoed identifier as the last cell.
Cells Finish(const Context& context, Cells cells);

// What a request does with its access data: work (everything but the two below), or change the
// password or log off, which access data of an expired password may still do.
enum class AccessUse { Work, OwnAccount };

// The user of valid access data, or the error reply that refuses it.
struct AccessResult {
  std::optional<std::string> user;
  std::shared_ptr<const VerifiedAccess> grant;  // set with the user
  Cells refusal;
};
AccessResult RequireAccess(const Context& context, const std::string& accessData,
                           AccessUse use = AccessUse::Work);

// Paging values as the gateway sends them.
std::optional<PageDirection> ReadDirection(const std::string& text);
int ReadReturnCount(const std::string& text);

// Upper-case "SURNAME,GIVEN NAMES" from what a user typed ("Smith, John", "smith john").
std::string NormalizeNameKey(const std::string& typed);
std::string Trim(const std::string& text);
std::string Upper(const std::string& text);

Cells AnswerLogon(const Context& context);
Cells AnswerPasswordChange(const Context& context);
Cells AnswerLogOff(const Context& context);
Cells AnswerAccessCheck(const Context& context);
Cells AnswerPatientSearch(const Context& context);
Cells AnswerDoctorSearch(const Context& context);
Cells AnswerResultList(const Context& context, ResultOwner owner);
Cells AnswerResultReport(const Context& context);
Cells AnswerGraph(const Context& context);
Cells AnswerProcedures(const Context& context);

// "123 ELEC" -> 123; nullopt when the first word is not a result number.
std::optional<std::int64_t> ReadResultKey(const std::string& key);

}  // namespace results_server::detail
