// Template scanning with a handler that replaces every tag by its name and parameters: any
// text must be produced without a fault, and text without "<" must come out unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/web/page_producer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  web::TPageProducer producer;
  producer.OnHTMLTag = [](web::TPageProducer&, web::TTag, const std::string& name,
                          web::TStrings& params, std::string& replacement) {
    replacement = "<#" + name;
    for (const auto& entry : params)
      replacement += " " + entry + " " + params.Values(entry);
    replacement += ">";
  };
  const std::string page = producer.ContentFromString(text);
  if (text.find('<') == std::string::npos && page != text)
    __builtin_trap();
  return 0;
}
