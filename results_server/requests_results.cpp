// RESPATLQ and RESDOCLQ (result lists), RESQ (one report) and PROCQ (procedure names).
#include <sstream>

#include "platform/rtl/clock.h"
#include "results_server/dates.h"
#include "results_server/report_text.h"
#include "results_server/requests_internal.h"

namespace results_server::detail {

namespace {

constexpr int kReplyPatientResults = talvenorchat::kReplyPatientResultList;
constexpr int kReplyDoctorResults = talvenorchat::kReplyDoctorResultList;
constexpr int kReplyReport = talvenorchat::kReplyResultReport;
// A reply type the gateway does not examine: the request's type code + 1.
constexpr int kReplyProcedures = 19;

std::string ResultKey(std::int64_t id, const std::string& procedureCode) {
  return std::to_string(id) + " " + procedureCode;
}

// Where a page continues: the row named by the record key, else the date alone. Nothing when
// neither is given (the first page); false when what is given cannot be read.
bool ReadPosition(Store& store, const std::string& date, const std::string& record,
                  std::optional<ResultPosition>& position) {
  if (Trim(record).empty() && Trim(date).empty())
    return true;
  if (const std::optional<std::int64_t> id = ReadResultKey(record)) {
    if (const std::optional<ResultDetail> result = store.findResult(*id)) {
      position = ResultPosition{result->sampledAt, result->id};
      return true;
    }
  }
  const std::string sampledAt = StoredFromShownDateTime(Trim(date));
  if (sampledAt.empty())
    return false;
  position = ResultPosition{sampledAt, 0};
  return true;
}

}  // namespace

Cells AnswerResultList(const Context& context, ResultOwner owner) {
  const std::vector<std::string>& f = context.request.fields;
  const AccessResult access = RequireAccess(context, f[7]);
  if (!access.user)
    return access.refusal;
  const bool forPatient = owner == ResultOwner::Patient;
  const std::string code = Upper(Trim(f[0]));
  const bool known = forPatient ? context.store.findPatient(code).has_value()
                                : context.store.findDoctor(code).has_value();
  if (!known)
    return ErrorReply(context.request, kErrorNotFound,
                      forPatient ? "No such patient." : "No such doctor.", f[0]);
  const std::optional<PageDirection> direction = ReadDirection(f[1]);
  std::optional<ResultPosition> position;
  if (!direction || !ReadPosition(context.store, f[2], f[3], position))
    return ErrorReply(context.request, kErrorBadPosition,
                      "The position in the result list cannot be read.", f[3]);

  const std::vector<ResultRow> rows = context.store.resultPage(
      owner, code, position ? &*position : nullptr, *direction, ReadReturnCount(f[4]));
  Cells cells = StartReply(forPatient ? "RESPATLR" : "RESDOCLR",
                           forPatient ? kReplyPatientResults : kReplyDoctorResults);
  cells.push_back(std::to_string(3 + 8 * rows.size()));
  cells.push_back(code);
  for (const ResultRow& row : rows) {
    cells.push_back(ResultKey(row.id, row.procedureCode));
    cells.push_back(row.procedureDescription);
    cells.push_back(ShownDateTime(row.sampledAt));
    cells.push_back(row.viewedAt.empty() ? "*NV" : ShownDateTime(row.viewedAt) + "*V");
    cells.push_back(row.otherCode);
    cells.push_back(row.otherName);
    cells.push_back(row.graphable ? "C" : "");
    cells.push_back(row.department);
  }
  return Finish(context, std::move(cells));
}

Cells AnswerResultReport(const Context& context) {
  const std::vector<std::string>& f = context.request.fields;
  const AccessResult access = RequireAccess(context, f[3]);
  if (!access.user)
    return access.refusal;
  const std::optional<std::int64_t> id = ReadResultKey(f[0]);
  std::optional<ResultDetail> result;
  if (id)
    result = context.store.findResult(*id);
  if (!result)
    return ErrorReply(context.request, kErrorNotFound, "No such result.", f[0]);
  // Only a validated result counts as viewed: a pending one stays NOT VIEWED in the lists, so
  // that its final report is not taken as already seen.
  if (result->validated && result->viewedAt.empty()) {
    if (!context.mayWrite)
      throw WriteNeeded{};
    // Read again inside the writing transaction: the report shown is the one marked, and one
    // removed by another program meanwhile is not found rather than read from nothing.
    Transaction transaction(context.store.database());
    context.store.markViewed(result->id, *access.user, StoreDateTime(rtl::Now()));
    result = context.store.findResult(result->id);
    transaction.commit();
    if (!result)
      return ErrorReply(context.request, kErrorNotFound, "No such result.", f[0]);
  }
  Cells cells = StartReply("RESR", kReplyReport);
  cells.push_back("4");
  cells.push_back(ResultKey(result->id, result->procedureCode));
  cells.push_back(CompleteReport(*result));
  cells.push_back(result->patientCode);
  cells.push_back(result->validated ? "V" : "P");
  return Finish(context, std::move(cells));
}

Cells AnswerProcedures(const Context& context) {
  const std::vector<std::string>& f = context.request.fields;
  // The gateway's procedure list goes out without access data; when a request brings some,
  // it must be good.
  if (!Trim(f[0]).empty()) {
    const AccessResult access = RequireAccess(context, f[0]);
    if (!access.user)
      return access.refusal;
  }
  std::vector<std::string> codes;
  std::string code;
  for (char c : f[2] + ",") {
    if (c == ',' || c == ';' || static_cast<unsigned char>(c) <= ' ') {
      if (!code.empty())
        codes.push_back(Upper(code));
      code.clear();
    } else {
      code.push_back(c);
    }
  }
  const std::vector<Procedure> procedures = context.store.procedures(codes);
  Cells cells = StartReply("PROCR", kReplyProcedures);
  cells.push_back(std::to_string(2 * procedures.size()));
  // Each pair is the description and then the code, so that the gateway's lines read
  // "CODE,Description".
  for (const Procedure& procedure : procedures) {
    cells.push_back(procedure.description);
    cells.push_back(procedure.code);
  }
  return Finish(context, std::move(cells));
}

}  // namespace results_server::detail
