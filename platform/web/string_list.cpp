/*
 * Splits entries at their first "=" and compares names with a byte-for-byte case fold.
 * IndexOfName, and through it Values, scans entries from the front and stops at the first name
 * that matches, so earlier duplicates hide later ones.
 */
#include "platform/web/string_list.h"

namespace web {
namespace {

// Folds ASCII and Latin-1 capitals to small letters (the multiplication and division signs
// 0xD7 and 0xF7 are not letters and stay).
unsigned char foldCase(unsigned char c) {
  if (c >= 'A' && c <= 'Z')
    return static_cast<unsigned char>(c + 32);
  // Latin-1 capitals lie 32 below their small letters, so 0xC9 folds to 0xE9 and 0xDE to 0xFE.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
    return static_cast<unsigned char>(c + 32);
  return c;
}

}  // namespace

bool SameFieldName(std::string_view a, std::string_view b) {
  // Folding maps one byte to one byte, so names of different lengths can never match.
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldCase(static_cast<unsigned char>(a[i])) != foldCase(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string TStrings::Names(std::size_t index) const {
  const std::string& entry = entries_[index];
  const auto equals = entry.find('=');
  return equals == std::string::npos ? std::string() : entry.substr(0, equals);
}

std::string TStrings::ValueFromIndex(std::size_t index) const {
  const std::string& entry = entries_[index];
  // For "a=b=c", Names gives "a" and ValueFromIndex gives "b=c".
  const auto equals = entry.find('=');
  return equals == std::string::npos ? std::string() : entry.substr(equals + 1);
}

int TStrings::IndexOfName(std::string_view name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::string& entry = entries_[i];
    const auto equals = entry.find('=');
    // An entry "=x" has an empty name, so it is found only by an empty name.
    if (equals != std::string::npos &&
        SameFieldName(std::string_view(entry).substr(0, equals), name))
      return static_cast<int>(i);
  }
  return -1;
}

std::string TStrings::Values(std::string_view name) const {
  const int index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(static_cast<std::size_t>(index));
}

std::string TStrings::Text() const {
  std::string text;
  for (const auto& entry : entries_) {
    text += entry;
    // The last entry gets CR LF too; an empty list gives an empty text.
    text += "\r\n";
  }
  return text;
}

}  // namespace web
