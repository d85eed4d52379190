// "/graph": takes the chart request text from the raw query or the form, builds the chart from
// its defaults, applies the text, checks its work budget, draws and answers, and adds one entry
// to the request log.
#include <algorithm>
#include <sstream>

#include "chart/chart_budget.h"
#include "chart/chart_request.h"
#include "chart/graph_answer.h"
#include "chart/image_folder.h"
#include "chart/ktchart.h"
#include "chart/plotserve.h"
#include "chart/request_log.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"

namespace {

std::string RequestStamp() {
  const rtl::TDateTime now = rtl::Now();
  return "new request " + rtl::DateToStr(now) + " " + rtl::TimeToStr(now);
}

// The request's own data for its log entry: the raw query and the body's fields. The entry cuts
// them at its limit, so a huge form costs it no more than its first fields.
void LogRequestData(plotserve::RequestLogEntry& entry, const web::TWebRequest& request,
                    const web::TStrings& fields) {
  constexpr std::size_t kLimit = plotserve::RequestLogEntry::kLimit;
  entry.Line("Query Data: " + std::string(std::string_view(request.Query()).substr(0, kLimit)));
  entry.Line("Content Data:");
  for (const std::string& field : fields) {
    entry.Line(std::string_view(field).substr(0, kLimit));
  }
}

}  // namespace

void TWebModule1::WebModule1GraphAction(web::TWebActionItem&, web::TWebRequest& request,
                                        web::TWebResponse& response, bool& handled) {
  handled = true;
  try {
    const std::string stamp = RequestStamp();
    // A body too long to be read within the chart's budget is not decoded.
    const bool bodyFits = request.Content().size() <= plotserve::kMaxChartRequestBytes;
    const web::TStrings noFields;
    const web::TStrings& fields = bodyFits ? request.ContentFields() : noFields;

    std::string text = request.Query();
    std::string webPath;
    if (text.empty()) {
      text = fields.Values("graphdata");
      webPath = fields.Values("webpath");
      if (!webPath.empty() && webPath.back() != '/') {
        webPath += '/';
      }
    }

    response.SetContent(std::string());
    Tgraphmodule chart;
    // This request's lines wait in its own entry, which goes to the shared log in one step at
    // the end: the log's lock is held for one append per request.
    plotserve::RequestLogEntry entry;
    entry.Line(stamp);
    const plotserve::ChartLog log = [&entry](const std::string& line) {
      entry.Line(std::string_view(line).substr(0, plotserve::RequestLogEntry::kLimit));
    };
    std::string imageFile;
    // A chart over its work budget fails in the step where the count passed the limit, as a
    // drawing failure. A request whose text or body is too long to be read within the budget
    // fails in the first step unread (its image file name is not known either). The count
    // takes the longer of text and body: both were read.
    std::uint8_t result = 1;
    if (bodyFits && text.size() <= plotserve::kMaxChartRequestBytes) {
      plotserve::ReadChartRequest(text, chart, imageFile, log);
      result = plotserve::StepOverBudget(chart, std::max(text.size(), request.Content().size()));
      if (result == 0) {
        LogRequestData(entry, request, fields);
        entry.Line("Created Image OK");
        result = chart.DrawGraph();
      } else {
        // A refused chart leaves one short entry: none of its data is logged.
        entry = plotserve::RequestLogEntry();
        entry.Line(stamp);
        entry.Line("Refused: over the work budget");
      }
    } else {
      entry.Line("Refused: too long to read");
    }
    plotserve::GraphAnswer answer =
        plotserve::AnswerChart(chart, result, imageFile, webPath, plotserve::ImageFolder(), log);
    AddToLog(entry.Text());
    if (answer.isImage) {
      response.SetContentType("image/jpeg");
      const auto length = static_cast<std::int64_t>(answer.content.size());
      response.SetContentStream(std::make_unique<std::istringstream>(std::move(answer.content)));
      response.SetContentLength(length);
    } else {
      response.SetContent(std::move(answer.content));
    }
  } catch (...) {
    // Only a lack of memory gets here; the chart is already freed. The answer stays as it was
    // (empty unless set), so that nothing leaves the handler.
  }
}
