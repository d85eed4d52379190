// "/graph": logs the request, takes the chart request text from the raw query or the form,
// builds the chart from its defaults, applies the text, draws and answers.
#include <algorithm>
#include <sstream>

#include "chart/chart_budget.h"
#include "chart/chart_request.h"
#include "chart/graph_answer.h"
#include "chart/html_text.h"
#include "chart/image_folder.h"
#include "chart/ktchart.h"
#include "chart/plotserve.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"

namespace {

// A form field's "name=value" line for the log; request texts are escaped there.
std::string FieldLine(const std::string& entry) {
  return plotserve::HtmlEscape(entry);
}

}  // namespace

void TWebModule1::WebModule1GraphAction(web::TWebActionItem&, web::TWebRequest& request,
                                        web::TWebResponse& response, bool& handled) {
  handled = true;
  try {
    const rtl::TDateTime now = rtl::Now();
    AddToLog("new request " + rtl::DateToStr(now) + " " + rtl::TimeToStr(now));
    AddToLog("<p> Query Data <br> " + plotserve::HtmlEscape(request.Query()) + "</p>");
    AddToLog("<p> Content Data <br> ");
    // A body too long to be read within the chart's budget is not decoded or logged.
    const bool bodyFits = request.Content().size() <= plotserve::kMaxChartRequestBytes;
    const web::TStrings noFields;
    const web::TStrings& fields = bodyFits ? request.ContentFields() : noFields;
    for (const std::string& entry : fields) {
      AddToLog(FieldLine(entry) + "<br>");
    }
    AddToLog("</p>");

    std::string text = request.Query();
    std::string webPath;
    if (text.empty()) {
      text = fields.Values("graphdata");
      webPath = fields.Values("webpath");
      if (!webPath.empty() && webPath.back() != '/') {
        webPath += '/';
      }
      std::string all;
      for (const std::string& entry : fields) {
        all += FieldLine(entry) + "\r\n";
      }
      AddToLog(all);
    }

    response.SetContent(std::string());
    Tgraphmodule chart;
    AddToLog("Created Image OK");
    const plotserve::ChartLog log = [this](const std::string& line) {
      AddToLog(plotserve::HtmlEscape(line));
    };
    std::string imageFile;
    // A chart over its work budget fails in the step where the count passed the limit, as a
    // drawing failure. A request whose text or body is too long to be read within the budget
    // fails in the first step unread (its image file name is not known either). The count
    // takes the longer of text and body: both were read and logged.
    std::uint8_t result = 1;
    if (bodyFits && text.size() <= plotserve::kMaxChartRequestBytes) {
      plotserve::ReadChartRequest(text, chart, imageFile, log);
      result = plotserve::StepOverBudget(chart, std::max(text.size(), request.Content().size()));
      if (result == 0) {
        result = chart.DrawGraph();
      }
    }
    plotserve::GraphAnswer answer =
        plotserve::AnswerChart(chart, result, imageFile, webPath, plotserve::ImageFolder(), log);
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
