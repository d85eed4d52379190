/*
 * Reads gateway pages as plain text, with no HTML parser. FieldValues finds each quoted field name
 * that follows `name =` and is followed by `value="..."`, and unescapes the value with
 * HtmlUnescape; FieldValue keeps the first match. ClassifyPage sorts an Answer by status, by fixed
 * busy and transport-failure texts, and then by a required field or text. FirstChartRequest joins
 * the graph page's `data-defaults` attribute with the first `showgraph('...')` argument.
 */
#include "bench/load/page_reading.h"

#include <strings.h>
#include <cctype>
#include <cstring>

namespace load {

namespace {

void skipBlanks(const std::string& text, std::size_t& at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
    ++at;
}

// At `at` (behind the field name's closing quote): `value = "..."`; the value, or false.
bool readValue(const std::string& page, std::size_t at, std::string& value) {
  skipBlanks(page, at);
  if (page.compare(at, 5, "value") != 0)
    return false;
  at += 5;
  skipBlanks(page, at);
  if (at >= page.size() || page[at] != '=')
    return false;
  ++at;
  skipBlanks(page, at);
  if (at >= page.size() || page[at] != '"')
    return false;
  // The value ends at the first '"' after the opening one; entities inside it are unescaped only
  // after it has been cut out.
  const std::size_t end = page.find('"', at + 1);
  if (end == std::string::npos)
    return false;
  value = HtmlUnescape(page.substr(at + 1, end - at - 1));
  return true;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Scanning resumes after the inserted text, so a `to` that contains `from` is not matched
    // again and the loop ends.
    at += to.size();
  }
  return text;
}

}  // namespace

const char* KindName(PageKind kind) {
  switch (kind) {
    case PageKind::Ok:
      return "ok";
    case PageKind::Busy:
      return "busy";
    case PageKind::TransportFailure:
      return "transport-failure";
    case PageKind::ServerError:
      return "5xx";
    case PageKind::NoAnswer:
      return "no-answer";
    case PageKind::Unexpected:
      return "unexpected";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

std::vector<std::string> FieldValues(const std::string& page, const std::string& name) {
  std::vector<std::string> values;
  const std::string quoted = "\"" + name + "\"";
  // The search restarts one character after each hit, so every occurrence of the quoted name is
  // tried.
  for (std::size_t at = page.find(quoted); at != std::string::npos;
       at = page.find(quoted, at + 1)) {
    // Behind `name`, optional blanks and "=".
    std::size_t back = at;
    while (back > 0 && std::isspace(static_cast<unsigned char>(page[back - 1])))
      --back;
    // Walking back over blanks, '=' and blanks again means `NAME = "ACCESS"` matches, while
    // `id="ACCESS"` or a bare `"ACCESS"` is skipped.
    if (back == 0 || page[back - 1] != '=')
      continue;
    --back;
    while (back > 0 && std::isspace(static_cast<unsigned char>(page[back - 1])))
      --back;
    // The word before '=' must be "name" in any case, and at least four characters must precede
    // it.
    if (back < 4 || strncasecmp(page.c_str() + back - 4, "name", 4) != 0)
      continue;
    std::string value;
    if (readValue(page, at + quoted.size(), value))
      values.push_back(value);
  }
  return values;
}

std::string FieldValue(const std::string& page, const std::string& name) {
  const std::vector<std::string> values = FieldValues(page, name);
  // A missing field and a field with an empty value both give "", and ClassifyPage treats either
  // as Unexpected.
  return values.empty() ? std::string() : values.front();
}

bool IsBusyPage(const std::string& body) {
  return body.find("Web server is busy..") != std::string::npos ||
         body.find("Server,is,busy") != std::string::npos;
}

bool IsTransportFailurePage(const std::string& body) {
  static const char* const descriptions[] = {
      "It is likely that the  Result Server is down.",
      "I connected to a port but I could not send on it.",
      "none contained a correct Message ID.",
      "the Result server terminated the session unexpectedly.",
      "I failed to received a complete response in the expected time.",
  };
  for (const char* text : descriptions)
    if (body.find(text) != std::string::npos)
      return true;
  return false;
}

PageKind ClassifyPage(const Answer& answer, const std::string& requiredField) {
  if (answer.status == 0)
    return PageKind::NoAnswer;
  if (answer.status >= 500)
    return PageKind::ServerError;
  // The busy and transport-failure texts are checked before the status-200 test, so those pages
  // are named for their text whatever their status.
  if (IsBusyPage(answer.body))
    return PageKind::Busy;
  if (IsTransportFailurePage(answer.body))
    return PageKind::TransportFailure;
  if (answer.status != 200)
    return PageKind::Unexpected;
  // For "text:Logged on", the body is searched for "Logged on" instead of a form field.
  if (requiredField.rfind("text:", 0) == 0)
    return answer.body.find(requiredField.substr(5)) == std::string::npos ? PageKind::Unexpected
                                                                          : PageKind::Ok;
  if (FieldValue(answer.body, requiredField).empty())
    return PageKind::Unexpected;
  return PageKind::Ok;
}

std::string FirstChartRequest(const std::string& graphPage) {
  const std::size_t call = graphPage.find("showgraph('");
  if (call == std::string::npos)
    return std::string();
  // 11 is the length of `showgraph('`.
  const std::size_t from = call + 11;
  const std::size_t end = graphPage.find("')", from);
  if (end == std::string::npos)
    return std::string();
  std::string params = HtmlUnescape(graphPage.substr(from, end - from));
  // Entities are decoded first, then the script's `\'` and `\\` escapes are undone.
  params = replaceAll(replaceAll(params, "\\'", "'"), "\\\\", "\\");
  std::string defaults;
  const std::size_t box = graphPage.find("data-defaults=\"");
  if (box != std::string::npos) {
    // 15 is the length of `data-defaults="`; with no closing quote, find gives npos and substr
    // takes the rest of the page.
    const std::size_t start = box + 15;
    defaults = HtmlUnescape(graphPage.substr(start, graphPage.find('"', start) - start));
  }
  std::string text = defaults;
  // A single '&' is added only when neither side supplies one, so "w=400" and "test=HB" give
  // "w=400&test=HB".
  if (!defaults.empty() && !params.empty() && defaults.back() != '&' && params.front() != '&')
    text += "&";
  text += params;
  // The chart title's "%20" become blanks, as the page script does.
  const std::size_t title = text.find("ytitle=");
  if (title != std::string::npos) {
    const std::size_t valueEnd = text.find('&', title);
    // Only the ytitle parameter, up to the next '&' or the end, has "%20" turned into blanks;
    // other parameters keep theirs.
    const std::size_t length = (valueEnd == std::string::npos ? text.size() : valueEnd) - title;
    text.replace(title, length, replaceAll(text.substr(title, length), "%20", " "));
  }
  return text;
}

}  // namespace load
