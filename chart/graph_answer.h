// The answer of "/graph" once the chart was read and drawn: an empty page, an error page, the
// JPEG image itself, or a page pointing at the JPEG file written into the image folder.
#pragma once

#include <cstdint>
#include <string>

#include "chart/chart_request.h"
#include "chart/ktchart.h"

namespace plotserve {

struct GraphAnswer {
  std::string content;   // the page, or the JPEG bytes
  bool isImage = false;  // content type image/jpeg instead of the default text/html
};

// `result` is what DrawGraph answered; `imageFile` the "imfile" value (empty for none);
// `webPath` is put in front of the name in the page's image address. Log lines go to `log`.
// Never raises.
GraphAnswer AnswerChart(Tgraphmodule& chart, std::uint8_t result, const std::string& imageFile,
                        const std::string& webPath, const std::string& imageFolder,
                        const ChartLog& log) noexcept;

}  // namespace plotserve
