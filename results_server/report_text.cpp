/*
 * Builds the HTML result report as one string. It has labelled header lines in a fixed order, then
 * a table of padded columns with one row per test line, then an optional comment; every line ends
 * in CR LF. Pending results change the marker line, the report-time label and the shown values.
 * CompleteReport appends the viewing details and the closing marker to a stored body.
 */
#include "results_server/report_text.h"

#include <cstdio>

#include "results_server/dates.h"

namespace results_server {

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kLabel = "<font color=#000000>";

// Pads to the column width. Text as long as the width or longer gets one space, so columns never
// run together: Pad("Result", 12) adds 6 spaces, while a 14-character value adds 1 and pushes the
// later columns right on that row.
std::string Pad(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// Two reference bounds joined with " - ", for example "3.5" and "5.0" giving "3.5 - 5.0".
std::string Range(const TestDefinition& test) {
  return test.reference[0] + " - " + test.reference[1];
}

}  // namespace

std::string BuildReportBody(const ReportInput& in) {
  const Patient& p = in.patient;
  const Doctor& d = in.doctor;
  std::string r =
      "<HTML><HEAD><TITLE>Result " + std::to_string(in.resultId) + "</TITLE></HEAD><BODY><PRE>";
  r += kCrLf;
  // The marker line appears only for a pending result.
  if (!in.validated)
    r += std::string("<IMG SRC=notvalid.bmp> RESULTS PENDING - NOT YET VALIDATED") + kCrLf;
  r += std::string(kLabel) + "Patient:</font> " + p.surname + ", " + p.givenNames +
       (p.thirdName.empty() ? "" : " " + p.thirdName) + "  " + kLabel + "UR:</font> " + p.code +
       kCrLf;
  r += std::string(kLabel) + "DOB:</font> " + ShownDate(p.birthDate) + kCrLf;
  r += std::string(kLabel) + "Gender:</font> " + p.gender + " " + kLabel + "Address:</font> " +
       p.address1 + ", " + p.address2 + kCrLf;
  r += std::string(kLabel) + "Requested by:</font> " + d.title + " " + d.givenNames + " " +
       d.surname + " " + kLabel + "Prov#: " + d.providerCode + "</font>" + kCrLf;
  r += std::string(kLabel) + "Collected: " + ShownDateTime(in.sampledAt) +
       " By: Central Collection Service</font>" + kCrLf;
  // The label depends on validation: a validated result shows "First Reported:", a pending one
  // "Report data as at:".
  if (in.validated)
    r +=
        std::string(kLabel) + "First Reported: " + ShownDateTime(in.reportedAt) + "</font>" + kCrLf;
  else
    r += std::string(kLabel) + "Report data as at: " + ShownDateTime(in.reportedAt) + "</font>" +
         kCrLf;
  r += std::string(kLabel) + "Online Since: " + ShownDateTime(in.onlineAt) + "</font>" + kCrLf;
  r += std::string(kLabel) + "Procedure:</font> " + in.procedure.description + " (" +
       in.procedure.department + ")" + kCrLf;
  // Taken from the first line only if it has a value. An empty list or a pending first line leaves
  // "Pending".
  std::string primary = "Pending";
  if (!in.lines.empty() && !in.lines.front().value.empty()) {
    const ReportLine& first = in.lines.front();
    primary = first.test.name + " " + first.value + " " + first.test.units +
              (first.flag.empty() ? "" : " " + first.flag);
  }
  r += std::string(kLabel) + "Primary result:</font> " + primary + " " + kLabel + "</font>" + kCrLf;
  r += kCrLf;  // the blank line before the result text
  r += Pad("Test", 26) + Pad("Result", 12) + Pad("Units", 12) + "Reference" + kCrLf;
  for (const ReportLine& line : in.lines) {
    // A pending line shows "pending". Otherwise the flag follows after a space, so value "5.2"
    // with flag "H" becomes "5.2 H".
    const std::string value =
        line.value.empty() ? "pending" : line.value + (line.flag.empty() ? "" : " " + line.flag);
    r += Pad(line.test.name, 26) + Pad(value, 12) + Pad(line.test.units, 12) + Range(line.test) +
         kCrLf;
  }
  // The comment is set off by a blank line.
  if (!in.comment.empty())
    r += std::string(kCrLf) + in.comment + kCrLf;
  return r;
}

std::string CompleteReport(const ResultDetail& result) {
  // An empty viewedAt means never viewed.
  std::string details = result.viewedAt.empty() ? std::string("Not viewed yet.")
                                                : "First viewed " + ShownDateTime(result.viewedAt) +
                                                      " by " + result.viewedBy + ".";
  return result.reportHtml + kCrLf + "Viewing details:" + kCrLf + details + kCrLf +
         "<H1>END OF REPORT</H1></PRE></BODY></HTML>";
}

}  // namespace results_server
