// Any text answers a date-time value or the one documented conversion error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/txttopitdefUnit.h"
#include "platform/rtl/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    FreeTextToDateTime(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const rtl::EConvertError& error) {
    if (std::strcmp(error.what(), "Invalid argument to date encode") != 0) {
      std::abort();
    }
  }
  return 0;
}
