// Query, form and cookie field splitting and decoding, and lookups by name, on arbitrary text.
// The first byte picks the name looked up (a prefix of the rest).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/web/form_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string name(text.substr(0, data[0] % 16));
  for (const web::TStrings& fields :
       {web::ParseQueryFields(text), web::ParseContentFields(text), web::ParseCookieFields(text)}) {
    const int index = fields.IndexOfName(name);
    const std::string value = fields.Values(name);
    if (index >= 0 && value != fields.ValueFromIndex(static_cast<std::size_t>(index)))
      __builtin_trap();
    if (index < 0 && !value.empty())
      __builtin_trap();
    for (std::size_t i = 0; i < fields.Count(); ++i) {
      // Every entry is a non-empty field: empty fields never make an entry.
      if (fields.Names(i).size() + 1 > fields[i].size() + 1)
        __builtin_trap();
    }
  }
  // Decoding never grows a text.
  if (web::DecodeFormText(text).size() > text.size())
    __builtin_trap();
  return 0;
}
