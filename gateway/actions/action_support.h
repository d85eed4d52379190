// What the page actions of the gateway share: the busy texts, answering a template through the
// slot's page producer with a fallback text, redirects to the site's pages, the bounded return
// count and reading reply cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "messages/talvenorchatunit.h"
#include "platform/web/response.h"
#include "platform/web/string_list.h"

class TServiceinfo;

namespace gateway {

// The answer of a page action when no work slot is free.
inline constexpr const char* kBusyText = "<p>Web server is busy..</p><p>  Try again later</p>";

// Produces the template `Templates` + `templateName` through the slot's page producer as the
// response content and answers true. When the file cannot be read the content is "<P>" +
// `Templates` + `fallback` and the answer is false.
bool AnswerTemplate(TServiceinfo& slot, web::TWebResponse& response,
                    const std::string& templateName, const std::string& fallback);

// The same without a fallback: a template that cannot be read raises rtl::EFOpenError, which
// the web framework answers with its error page.
void AnswerTemplateOrRaise(TServiceinfo& slot, web::TWebResponse& response,
                           const std::string& templateName);

// The address of a page of the site: Protocol + "://" + WebServer + CorvaneRoot + page.
std::string SitePageAddress(std::string_view page);

// The posted "returncount" bounded: a whole number below 5 gives "5", above 50 gives "50", a
// text that is not a whole number (or none) gives "20"; anything else is kept as posted.
std::string BoundedReturnCount(const std::string& posted);

// The count a result list asks for, from a bounded "returncount": the largest count its
// rows-per-page choice offers that is not above it (the smallest offered when it is below them
// all). A name list's larger count (20 or 50, a search that led straight to one patient's or
// doctor's results) so asks no more rows than the result page's choice can say it shows.
std::string ResultListReturnCount(const std::string& bounded);

// The search form's choice of patient index that the request carries in "INDEX" ("N" when it
// carries none), for the message's index mode, so that the page answered shows the choice again.
std::string PostedSearchIndex(const web::TStrings& form);

// Reply cell `index`, empty when the reply does not hold it.
std::string ReplyCell(const TStringarray& reply, std::size_t index);

// Reply cell `index` read as a whole number; `fallback` when it is not one or missing.
std::int32_t ReplyNumber(const TStringarray& reply, std::size_t index, std::int32_t fallback);

// The reply type (cell 1), 15 (the error reply) when it is not a whole number.
std::int32_t ReplyType(const TStringarray& reply);

// A posted button: its plain field, else the field with ".x" appended (an image button).
std::string PostedButton(const web::TStrings& form, const std::string& name);

}  // namespace gateway
