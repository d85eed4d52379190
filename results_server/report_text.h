// The result report as HTML text. The gateway cuts it at fixed markers ("Collected:", "By:",
// "First Reported:" or "Report data as at:", "Online Since:", "Primary result:", "DOB:",
// "Gender:", "Prov#:", the first blank line before the result text, "Viewing details:",
// "<H1>END OF REPORT") and shows pending results by "<IMG SRC=notvalid.bmp>". Lines end in
// CR LF. The store keeps the report up to its viewing details; those and the end marker are
// added when the report is sent, since they change when it is first viewed.
#pragma once

#include <string>
#include <vector>

#include "results_server/store.h"

namespace results_server {

struct ReportLine {
  TestDefinition test;
  std::string value;  // empty while pending
  std::string flag;   // "", "H" or "L"
};

struct ReportInput {
  std::int64_t resultId = 0;
  Patient patient;
  Doctor doctor;
  Procedure procedure;
  std::string sampledAt;   // stored form
  std::string reportedAt;  // stored form; the time the data was taken for a pending result
  std::string onlineAt;
  bool validated = true;
  std::vector<ReportLine> lines;
  std::string comment;
};

std::string BuildReportBody(const ReportInput& input);
// The stored body followed by the viewing details and the end marker.
std::string CompleteReport(const ResultDetail& result);

}  // namespace results_server
