// RESGQ: the history of the tests of one procedure for the patient of a result. Cells 3 and 4
// give the number of tests a and of points b; then a blocks of 2b + 9 cells: code, name, units,
// four reference values, the procedure code, the number of values present, and b pairs of
// point date and value (empty where a result lacks the test).
#include "results_server/dates.h"
#include "results_server/requests_internal.h"

namespace results_server::detail {

namespace {

constexpr int kReplyGraph = 17;
// The newest points are kept when a history is longer, which bounds the reply.
constexpr std::size_t kMostPoints = 100;

}  // namespace

Cells AnswerGraph(const Context& context) {
  const std::vector<std::string>& f = context.request.fields;
  const AccessResult access = RequireAccess(context, f[1]);
  if (!access.user)
    return access.refusal;
  const std::optional<std::int64_t> id = ReadResultKey(f[0]);
  std::optional<ResultDetail> result;
  if (id)
    result = context.store.findResult(*id);
  if (!result)
    return ErrorReply(context.request, kErrorNotFound, "No such result.", f[0]);

  const GraphData data =
      context.store.graphData(result->patientCode, result->procedureCode, kMostPoints);
  const std::size_t points = data.pointDates.size();

  Cells cells = StartReply("RESGR", kReplyGraph);
  cells.push_back(std::to_string(2 + data.series.size() * (2 * points + 9)));
  cells.push_back(std::to_string(data.series.size()));
  cells.push_back(std::to_string(points));
  for (const GraphSeries& series : data.series) {
    int present = 0;
    for (const std::string& value : series.values)
      present += value.empty() ? 0 : 1;
    cells.insert(cells.end(),
                 {series.test.code, series.test.name, series.test.units, series.test.reference[0],
                  series.test.reference[1], series.test.reference[2], series.test.reference[3],
                  result->procedureCode, std::to_string(present)});
    for (std::size_t i = 0; i < points; ++i) {
      cells.push_back(GraphPointDate(data.pointDates[i]));
      cells.push_back(series.values[i]);
    }
  }
  return Finish(context, std::move(cells));
}

}  // namespace results_server::detail
