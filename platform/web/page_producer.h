// The page producer: copies an HTML template and hands each transparent tag "<#name params>"
// to its OnHTMLTag handler, whose answer takes the tag's place. The template file is read only
// while a page is produced, so an edited template is used by the next request.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/web/string_list.h"

namespace web {

// The kind of a tag by its name (LINK, IMAGE, TABLE, IMAGEMAP, OBJECT, EMBED without regard to
// case); every other name is tgCustom.
enum class TTag { tgCustom, tgLink, tgImage, tgTable, tgImageMap, tgObject, tgEmbed };

class TPageProducer;

// (sender, kind, tag name as written, parameters as "name=value" entries, replacement): the
// replacement is empty on entry; what the handler leaves there replaces the whole tag.
using THTMLTagEvent =
    std::function<void(TPageProducer& sender, TTag tag, const std::string& tagString,
                       TStrings& tagParams, std::string& replaceText)>;

class TPageProducer {
 public:
  THTMLTagEvent OnHTMLTag;

  // The template file; setting a different name (without regard to case) clears HTMLDoc.
  const std::string& HTMLFile() const { return htmlFile_; }
  void SetHTMLFile(const std::string& path);
  // A template held in memory, used when HTMLFile is empty; setting it clears HTMLFile.
  const std::string& HTMLDoc() const { return htmlDoc_; }
  void SetHTMLDoc(std::string text);

  // The produced page. Reads HTMLFile now when it is set: a file that cannot be opened raises
  // rtl::EFOpenError "Cannot open file <path>". Exceptions from the handler pass.
  std::string Content();
  // The page produced from a template text.
  std::string ContentFromString(std::string_view templateText);

 private:
  std::string htmlFile_;
  std::string htmlDoc_;
};

TTag TagKindOf(std::string_view tagName);

// Splits a tag's parameter text at blanks (quotes group), decodes each piece as form text and
// removes its quote characters: `a="x y" b=%41` gives a=x y, b=A.
TStrings ParseTagParams(std::string_view paramText);

}  // namespace web
