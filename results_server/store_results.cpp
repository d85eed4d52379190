// Result lists, single results and the graph history of a procedure.
#include <algorithm>

#include "results_server/store.h"

namespace results_server {

namespace {

// How each list runs. A patient's list reads newest first: its first page holds the newest
// results and "next" goes to older ones. A doctor's list reads oldest first with its newest
// page shown first: the first page holds the newest results, sent newest first (the gateway
// shows that page turned round), and "next" goes to newer ones. In both lists "previous" pages
// come nearest first, and the gateway turns them round where it shows them in order.
//
// A page asked without a position starts beyond the newest result: towards older results it is
// the first page, towards newer ones it is empty. So an end-of-list row at the newest end can
// carry no position and still turn round. A position given by a date alone stands at the
// beginning of that minute (id 0), so an end-of-list row at the oldest end carrying the date of
// the oldest result turns round onto a page that holds that result.
struct PageQuery {
  const char* condition;  // comparison of (sampled_at, id) with the position
  const char* order;
};

bool TowardsOlder(ResultOwner owner, PageDirection direction) {
  return (owner == ResultOwner::Patient) == (direction == PageDirection::Next);
}

PageQuery PageFor(ResultOwner owner, PageDirection direction) {
  const bool towardsOlder = TowardsOlder(owner, direction);
  if (direction == PageDirection::First)
    return {"1", "r.sampled_at DESC, r.id DESC"};
  if (towardsOlder)
    return {"(r.sampled_at, r.id) < (?2, ?3)", "r.sampled_at DESC, r.id DESC"};
  return {"(r.sampled_at, r.id) > (?2, ?3)", "r.sampled_at, r.id"};
}

}  // namespace

std::vector<ResultRow> Store::resultPage(ResultOwner owner, const std::string& ownerCode,
                                         const ResultPosition* from, PageDirection direction,
                                         int limit) {
  if (from == nullptr) {
    if (direction != PageDirection::First && !TowardsOlder(owner, direction))
      return {};
    direction = PageDirection::First;
  }
  const PageQuery page = PageFor(owner, direction);
  const bool forPatient = owner == ResultOwner::Patient;
  std::string sql =
      "SELECT r.id, r.procedure_code, p.description, p.department, r.sampled_at, "
      "coalesce(r.viewed_at, ''), ";
  sql += forPatient ? "d.code, d.title || ' ' || d.given_names || ' ' || d.surname, "
                    : "pt.code, pt.surname || ', ' || pt.given_names, ";
  // The graph flag: two validated results of the procedure in the patient's history. The search
  // stops at the second, so that a page costs the same whatever the length of the history.
  sql +=
      "(SELECT count(*) FROM (SELECT 1 FROM results h WHERE h.patient_code = r.patient_code "
      "AND h.procedure_code = r.procedure_code AND h.validated = 1 LIMIT 2)) >= 2 "
      "FROM results r JOIN procedures p ON p.code = r.procedure_code ";
  sql += forPatient ? "JOIN doctors d ON d.code = r.doctor_code WHERE r.patient_code = ?1 "
                    : "JOIN patients pt ON pt.code = r.patient_code WHERE r.doctor_code = ?1 ";
  sql += std::string("AND ") + page.condition + " ORDER BY " + page.order + " LIMIT ?4";
  Statement& q = db_.prepare(sql);
  q.bind(1, ownerCode).bind(4, static_cast<std::int64_t>(limit));
  if (from != nullptr && direction != PageDirection::First)
    q.bind(2, from->sampledAt).bind(3, from->id);
  std::vector<ResultRow> rows;
  while (q.step()) {
    rows.push_back(ResultRow{q.integer(0), q.text(1), q.text(2), q.text(3), q.text(4), q.text(5),
                             q.text(6), q.text(7), q.integer(8) != 0});
  }
  q.reset();
  return rows;
}

std::optional<ResultDetail> Store::findResult(std::int64_t id) {
  Statement& q = db_.prepare(
      "SELECT id, patient_code, procedure_code, sampled_at, validated, report_html, "
      "coalesce(viewed_at, ''), coalesce(viewed_by, '') FROM results WHERE id = ?1");
  q.bind(1, id);
  std::optional<ResultDetail> detail;
  if (q.step()) {
    detail = ResultDetail{q.integer(0),      q.text(1), q.text(2), q.text(3),
                          q.integer(4) != 0, q.text(5), q.text(6), q.text(7)};
  }
  q.reset();
  return detail;
}

void Store::markViewed(std::int64_t id, const std::string& user, const std::string& when) {
  Statement& q = db_.prepare(
      "UPDATE results SET viewed_at = ?2, viewed_by = ?3 WHERE id = ?1 AND viewed_at IS NULL");
  q.bind(1, id).bind(2, when).bind(3, user);
  q.run();
  q.reset();
}

GraphData Store::graphData(const std::string& patientCode, const std::string& procedureCode,
                           std::size_t mostPoints) {
  GraphData data;
  std::vector<std::int64_t> resultIds;
  // The newest points, read newest first through the history index and kept oldest first, so
  // that a long history costs no more memory or reading than its newest points.
  Statement& points = db_.prepare(
      "SELECT id, sampled_at FROM results WHERE patient_code = ?1 AND procedure_code = ?2 AND "
      "validated = 1 "
      "ORDER BY sampled_at DESC, id DESC LIMIT ?3");
  points.bind(1, patientCode).bind(2, procedureCode).bind(3, static_cast<std::int64_t>(mostPoints));
  while (points.step()) {
    resultIds.push_back(points.integer(0));
    data.pointDates.push_back(points.text(1));
  }
  points.reset();
  std::reverse(resultIds.begin(), resultIds.end());
  std::reverse(data.pointDates.begin(), data.pointDates.end());

  Statement& tests = db_.prepare(
      "SELECT t.code, t.name, t.units, t.reference1, t.reference2, t.reference3, t.reference4 "
      "FROM procedure_tests pt JOIN tests t ON t.code = pt.test_code WHERE pt.procedure_code = ?1 "
      "ORDER BY pt.position");
  tests.bind(1, procedureCode);
  std::vector<TestDefinition> definitions;
  while (tests.step()) {
    definitions.push_back(
        TestDefinition{tests.text(0),
                       tests.text(1),
                       tests.text(2),
                       {tests.text(3), tests.text(4), tests.text(5), tests.text(6)}});
  }
  tests.reset();

  for (const TestDefinition& definition : definitions) {
    // A test is drawn when two results of the whole history hold a value of it; the search
    // stops at the second.
    Statement& twoValues = db_.prepare(
        "SELECT count(*) FROM (SELECT 1 FROM results r JOIN result_values v ON v.result_id = r.id "
        "AND v.test_code = ?3 WHERE r.patient_code = ?1 AND r.procedure_code = ?2 AND "
        "r.validated = 1 AND v.value <> '' LIMIT 2)");
    twoValues.bind(1, patientCode).bind(2, procedureCode).bind(3, definition.code);
    const bool drawn = twoValues.step() && twoValues.integer(0) >= 2;
    twoValues.reset();
    if (!drawn)
      continue;
    GraphSeries series{definition, {}};
    for (std::int64_t resultId : resultIds) {
      Statement& value =
          db_.prepare("SELECT value FROM result_values WHERE result_id = ?1 AND test_code = ?2");
      value.bind(1, resultId).bind(2, definition.code);
      series.values.push_back(value.step() ? value.text(0) : std::string());
      value.reset();
    }
    data.series.push_back(std::move(series));
  }
  return data;
}

}  // namespace results_server
