#include "results_server/requests.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <optional>

#include "platform/rtl/clock.h"
#include "results_server/access_token.h"
#include "results_server/requests_internal.h"

namespace results_server {

namespace {

std::string AdviceFor(int number) {
  switch (number) {
    case kErrorAccessRefused:
    case kErrorAccessExpired:
      return "Please log on again.";
    case kErrorBadPassword:
      return "Check your user name and password and try again.";
    case kErrorNotFound:
      return "Check what you searched for and try again.";
    case kErrorBadPosition:
      return "Start the list again from the search page.";
    case kErrorPasswordRefused:
      return "Check your old password and choose a new one.";
    case kErrorServer:
      return "The results server could not answer. Try again in a few minutes.";
    default:
      return "The request could not be read. Try again; if this persists, call the laboratory.";
  }
}

// The request kinds whose answers write nothing: searches, result lists, graphs, procedure
// names and the access check. Logons, password changes, log offs and reports (which record
// their viewing) write.
bool OnlyReads(int code) {
  switch (code) {
    case talvenorchat::kACCESSQ:
    case talvenorchat::kPATQ:
    case talvenorchat::kDOCQ:
    case talvenorchat::kRESPATLQ:
    case talvenorchat::kRESDOCLQ:
    case talvenorchat::kRESGQ:
    case talvenorchat::kPROCQ:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::vector<std::string> ErrorReply(const ParsedRequest& request, int number,
                                    const std::string& description, const std::string& data) {
  return {"ERROR",
          std::to_string(talvenorchat::kReplyError),
          AdviceFor(number),
          std::to_string(number),
          description,
          request.typeName,
          data,
          request.messageId};
}

std::vector<std::string> RefuseUnreadable(const ParsedRequest& request) {
  // A logon that cannot be read is refused as a logon, so that the gateway never takes it for
  // an accepted one. A frame whose type cannot be read may have been a logon as well.
  if (request.typeName == "USERIDQ" || request.typeName.empty())
    return ErrorReply(request, kErrorMalformedRequest, "bad password", request.problem);
  const bool unknown = request.problem == "Unknown request type.";
  return ErrorReply(request, unknown ? kErrorUnknownRequest : kErrorMalformedRequest,
                    request.problem);
}

void ReportAnswerFailure(const std::string& typeName, const std::exception& error) {
  const bool store = dynamic_cast<const StoreError*>(&error) != nullptr;
  // One write per line, so that lines of workers failing at once do not mix.
  const std::string line =
      std::string("results-server: ") + (store ? "database error" : "error") + " answering " +
      (typeName.empty() ? std::string("a request") : typeName) + ": " + error.what() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string RequestHandler::answerFrame(std::string_view frame) {
  return BuildReplyFrame(answer(ParseRequest(frame)));
}

std::vector<std::string> RequestHandler::answer(const ParsedRequest& request) {
  return answer(request, true);
}

std::optional<std::vector<std::string>> RequestHandler::answerWithoutWriting(
    const ParsedRequest& request) {
  try {
    return answer(request, false);
  } catch (const detail::WriteNeeded&) {
    return std::nullopt;
  }
}

std::vector<std::string> RequestHandler::answer(const ParsedRequest& request, bool mayWrite) {
  if (!request.ok)
    return RefuseUnreadable(request);
  const detail::Context context{store_, settings_, request, mayWrite};
  try {
    settings_.access->ensureLoaded(store_);
    // A request that only reads sees one state of the database from its access check to its
    // last row, so that a change committed meanwhile by another program cannot make the reply
    // disagree with itself (a count with other rows than it counted).
    std::optional<ReadTransaction> snapshot;
    if (OnlyReads(request.layout->code))
      snapshot.emplace(store_.database());
    switch (request.layout->code) {
      case talvenorchat::kUSERIDQ:
        return detail::AnswerLogon(context);
      case talvenorchat::kPSWDQ:
        return detail::AnswerPasswordChange(context);
      case talvenorchat::kLOGOFFQ:
        return detail::AnswerLogOff(context);
      case talvenorchat::kACCESSQ:
        return detail::AnswerAccessCheck(context);
      case talvenorchat::kPATQ:
        return detail::AnswerPatientSearch(context);
      case talvenorchat::kDOCQ:
        return detail::AnswerDoctorSearch(context);
      case talvenorchat::kRESPATLQ:
        return detail::AnswerResultList(context, ResultOwner::Patient);
      case talvenorchat::kRESDOCLQ:
        return detail::AnswerResultList(context, ResultOwner::Doctor);
      case talvenorchat::kRESQ:
        return detail::AnswerResultReport(context);
      case talvenorchat::kRESGQ:
        return detail::AnswerGraph(context);
      case talvenorchat::kPROCQ:
        return detail::AnswerProcedures(context);
      default:
        return ErrorReply(request, kErrorUnknownRequest, "Unknown request type.");
    }
  } catch (const std::exception& error) {
    // Store failures (busy, damaged file, out of memory) end in an error reply; the request's
    // transaction, if any, has been rolled back by then. The operator learns of them on the
    // standard error, since a damaged page shows only when a request reaches it.
    ReportAnswerFailure(request.typeName, error);
    const std::string description =
        request.typeName == "USERIDQ" ? "bad password" : "The results database could not answer.";
    return ErrorReply(request, kErrorServer, description);
  }
}

namespace detail {

Cells StartReply(const char* name, int type) {
  return {name, std::to_string(type)};
}

Cells Finish(const Context& context, Cells cells) {
  cells.push_back(context.request.messageId);
  return cells;
}

AccessResult RequireAccess(const Context& context, const std::string& accessData, AccessUse use) {
  const AccessJudgement judgement =
      context.settings.access->judge(accessData, context.settings.key, rtl::Now());
  auto refuse = [&](int number, const char* description) {
    return AccessResult{std::nullopt, nullptr, ErrorReply(context.request, number, description)};
  };
  switch (judgement.status) {
    case AccessStatus::Valid:
      break;
    case AccessStatus::Expired:
      return refuse(kErrorAccessExpired, "Access refused: the session has expired.");
    case AccessStatus::Altered:
      return refuse(kErrorAccessRefused, "Access refused: the access data was altered.");
    case AccessStatus::Missing:
      return refuse(kErrorAccessRefused, "Access refused: no access data.");
    case AccessStatus::Malformed:
    default:
      return refuse(kErrorAccessRefused, "Access refused: the access data cannot be read.");
  }
  switch (judgement.revocation) {
    case Revocation::LoggedOff:
      return refuse(kErrorAccessRefused, "Access refused: you have logged off.");
    case Revocation::PasswordChanged:
      return refuse(kErrorAccessRefused,
                    "Access refused: the password was changed after this logon.");
    case Revocation::None:
      break;
  }
  const VerifiedAccess& access = *judgement.access;
  if (!context.store.findUser(access.userName))
    return refuse(kErrorAccessRefused, "Access refused: unknown user.");
  // Access data issued while the password had expired is good for changing it (and for
  // logging off) only; the change hands out new access data.
  if (access.daysLeft <= 0 && use != AccessUse::OwnAccount)
    return refuse(kErrorAccessRefused, "Your password has expired. Change it to go on.");
  return {access.userName, judgement.access, {}};
}

std::optional<PageDirection> ReadDirection(const std::string& text) {
  const std::string direction = Upper(Trim(text));
  if (direction.empty())
    return PageDirection::First;
  if (direction == "N")
    return PageDirection::Next;
  if (direction == "P")
    return PageDirection::Previous;
  return std::nullopt;
}

int ReadReturnCount(const std::string& text) {
  constexpr int kDefault = 20, kMost = 100;
  const std::string trimmed = Trim(text);
  if (trimmed.empty() || trimmed.size() > 6)
    return kDefault;
  for (char c : trimmed) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return kDefault;
  }
  const int count = std::stoi(trimmed);
  return count < 1 ? 1 : (count > kMost ? kMost : count);
}

std::string Trim(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
    ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
    --end;
  return text.substr(begin, end - begin);
}

std::string Upper(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string NormalizeNameKey(const std::string& typed) {
  // Words separated by single blanks, no blank next to a comma; without a comma the first
  // word is the surname.
  std::string words;
  for (char c : Upper(Trim(typed))) {
    const bool blank = static_cast<unsigned char>(c) <= ' ';
    if (blank) {
      if (!words.empty() && words.back() != ' ' && words.back() != ',')
        words.push_back(' ');
    } else if (c == ',') {
      if (!words.empty() && words.back() == ' ')
        words.pop_back();
      words.push_back(',');
    } else {
      words.push_back(c);
    }
  }
  if (words.find(',') == std::string::npos) {
    const std::size_t blank = words.find(' ');
    if (blank != std::string::npos)
      words[blank] = ',';
  }
  return words;
}

std::optional<std::int64_t> ReadResultKey(const std::string& key) {
  const std::string trimmed = Trim(key);
  const std::string first = trimmed.substr(0, trimmed.find(' '));
  if (first.empty() || first.size() > 15)
    return std::nullopt;
  for (char c : first) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return std::nullopt;
  }
  return std::stoll(first);
}

}  // namespace detail
}  // namespace results_server
