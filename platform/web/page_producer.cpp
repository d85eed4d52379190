#include "platform/web/page_producer.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/rtl/exceptions.h"
#include "platform/web/form_fields.h"

namespace web {
namespace {

bool isBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ' && c != '\0';
}
bool isNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9');
}

std::string trimBlanks(std::string_view text) {
  std::size_t start = 0, end = text.size();
  while (start < end && static_cast<unsigned char>(text[start]) <= ' ')
    ++start;
  while (end > start && static_cast<unsigned char>(text[end - 1]) <= ' ')
    --end;
  return std::string(text.substr(start, end - start));
}

// False when the file cannot be opened; throws rtl::EOutOfResources when that is for want of
// descriptors, so that the page is not mistaken for a missing one.
bool readFile(const std::filesystem::path& path, std::string& text) {
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (rtl::IsDescriptorShortage(errno))
      throw rtl::EOutOfResources("Cannot open file " + path.string() + ": no descriptor left");
    return false;
  }
  std::ostringstream content;
  content << file.rdbuf();
  text = std::move(content).str();
  return !file.bad();
}

// Templates are named as on a file system that ignores letter case: when the exact name is
// missing, a file of the same folder whose name differs only in case is used.
bool readFileIgnoringCase(const std::string& path, std::string& text) {
  namespace fs = std::filesystem;
  if (readFile(path, text))
    return true;
  const fs::path wanted(path);
  const fs::path folder = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
  const std::string name = wanted.filename().string();
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (SameFieldName(entry->path().filename().string(), name) && entry->is_regular_file(error) &&
        readFile(entry->path(), text))
      return true;
  }
  if (rtl::IsDescriptorShortage(error.value()))
    throw rtl::EOutOfResources("Cannot open folder " + folder.string() + ": no descriptor left");
  return false;
}

}  // namespace

TTag TagKindOf(std::string_view tagName) {
  if (SameFieldName(tagName, "LINK"))
    return TTag::tgLink;
  if (SameFieldName(tagName, "IMAGE"))
    return TTag::tgImage;
  if (SameFieldName(tagName, "TABLE"))
    return TTag::tgTable;
  if (SameFieldName(tagName, "IMAGEMAP"))
    return TTag::tgImageMap;
  if (SameFieldName(tagName, "OBJECT"))
    return TTag::tgObject;
  if (SameFieldName(tagName, "EMBED"))
    return TTag::tgEmbed;
  return TTag::tgCustom;
}

TStrings ParseTagParams(std::string_view paramText) {
  TStrings params;
  std::size_t pos = 0;
  while (pos < paramText.size()) {
    while (pos < paramText.size() && static_cast<unsigned char>(paramText[pos]) <= ' ')
      ++pos;
    if (pos >= paramText.size())
      break;
    std::string piece;
    char quote = 0;
    while (pos < paramText.size() &&
           (quote != 0 || static_cast<unsigned char>(paramText[pos]) > ' ')) {
      const char c = paramText[pos++];
      if (quote == 0 && (c == '"' || c == '\'')) {
        quote = c;
      } else if (c == quote) {
        quote = 0;
      }
      piece += c;
    }
    std::string decoded = DecodeFormText(piece);
    std::erase_if(decoded, [](char c) { return c == '"' || c == '\''; });
    params.Add(std::move(decoded));
  }
  return params;
}

void TPageProducer::SetHTMLFile(const std::string& path) {
  if (!SameFieldName(path, htmlFile_))
    htmlDoc_.clear();
  htmlFile_ = path;
}

void TPageProducer::SetHTMLDoc(std::string text) {
  htmlDoc_ = std::move(text);
  htmlFile_.clear();
}

std::string TPageProducer::Content() {
  if (htmlFile_.empty())
    return ContentFromString(htmlDoc_);
  std::string text;
  if (!readFileIgnoringCase(htmlFile_, text))
    throw rtl::EFOpenError("Cannot open file " + htmlFile_);
  return ContentFromString(text);
}

std::string TPageProducer::ContentFromString(std::string_view text) {
  std::string page;
  page.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto open = text.find('<', pos);
    if (open == std::string_view::npos) {
      page.append(text.substr(pos));
      break;
    }
    page.append(text.substr(pos, open - pos));
    // Blanks may stand between "<" and "#"; without a "#" after them, "<" and the blanks are
    // ordinary text and are copied as they are.
    std::size_t next = open + 1;
    while (next < text.size() && isBlank(text[next]))
      ++next;
    if (next >= text.size() || text[next] != '#') {
      page.append(text.substr(open, next - open));
      pos = next;
      continue;
    }
    // The tag name: an identifier, or else one character; empty at the end of the text or
    // right before the closing ">".
    std::size_t nameStart = next + 1;
    while (nameStart < text.size() && isBlank(text[nameStart]))
      ++nameStart;
    std::size_t nameEnd = nameStart;
    if (nameEnd < text.size() && isNameStart(text[nameEnd])) {
      while (nameEnd < text.size() && isNameChar(text[nameEnd]))
        ++nameEnd;
    } else if (nameEnd < text.size() && text[nameEnd] != '>') {
      ++nameEnd;
    }
    // The parameters run to the first ">" outside quotes (or the end of the text).
    std::size_t close = nameEnd;
    char quote = 0;
    while (close < text.size() && (quote != 0 || text[close] != '>')) {
      const char c = text[close];
      if (quote == 0 && (c == '"' || c == '\'')) {
        quote = c;
      } else if (c == quote) {
        quote = 0;
      }
      ++close;
    }
    const std::string tagName(text.substr(nameStart, nameEnd - nameStart));
    TStrings params = ParseTagParams(trimBlanks(text.substr(nameEnd, close - nameEnd)));
    std::string replacement;
    if (OnHTMLTag)
      OnHTMLTag(*this, TagKindOf(tagName), tagName, params, replacement);
    // The replacement is never scanned again: "<#" inside it stays as it is.
    page.append(replacement);
    pos = close < text.size() ? close + 1 : text.size();
  }
  return page;
}

}  // namespace web
