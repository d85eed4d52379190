// What the load generator reads from the pages: hidden form field values, the chart defaults and
// test choices of the graph page, and the kind of page an answer is.
#pragma once

#include <string>
#include <vector>

#include "bench/load/http_client.h"

namespace load {

enum class PageKind {
  Ok,                // the page the step expects
  Busy,              // the gateway's busy text
  TransportFailure,  // the transport-failure page (results server not reached)
  ServerError,       // status 5xx
  NoAnswer,          // refused, reset or timed out before a whole answer
  Unexpected,        // any other answer (a redirect, a page without the expected fields)
};
inline constexpr int kPageKinds = 6;
const char* KindName(PageKind kind);

// The values of every field `name="<name>" value="..."` of a page, in page order, unescaped.
std::vector<std::string> FieldValues(const std::string& page, const std::string& name);
std::string FieldValue(const std::string& page, const std::string& name);

// The busy text and the transport-failure page, recognised by their fixed texts.
bool IsBusyPage(const std::string& body);
bool IsTransportFailurePage(const std::string& body);

// Kind of an answer that should be a gateway page holding the form field `requiredField`, or,
// when it begins with "text:", the text behind that prefix.
PageKind ClassifyPage(const Answer& answer, const std::string& requiredField);

// The chart request a browser posts for the first test choice of a graph page: the chart box's
// defaults joined with the choice's parameters, with the title's "%20" read as blanks, as the
// site's page script does. Empty when the page offers no choice.
std::string FirstChartRequest(const std::string& graphPage);

}  // namespace load
