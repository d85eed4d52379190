// The host's reading of the request headers that are its own code, not the HTTP library's: the
// HTTP dates of If-Modified-Since (three forms) and the If-None-Match list compared with a
// file's validators. A date that reads back is written and read again to the same time.
//
// Input: split at the first byte 0x1F into the If-None-Match and If-Modified-Since texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/http_date.h"
#include "host/static_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\x1f');
  const std::string_view ifNoneMatch = input.substr(0, split);
  const std::string_view ifModifiedSince =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  for (const std::string_view text : {input, ifNoneMatch, ifModifiedSince}) {
    if (const auto when = host::parseHttpDate(text)) {
      const std::string written = host::formatHttpDate(*when);
      const auto again = host::parseHttpDate(written);
      if (!again || *again != *when)
        __builtin_trap();
    }
  }

  host::StaticFile file;
  file.modified = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  file.etag = "\"5f3a-1c8\"";
  file.lastModified = host::formatHttpDate(file.modified);
  const bool unchanged = host::notModified(file, ifNoneMatch, ifModifiedSince);
  // Its own validator always matches; "*" always does.
  if (!host::notModified(file, file.etag, "") || !host::notModified(file, "*", ""))
    __builtin_trap();
  if (!host::notModified(file, "", file.lastModified))
    __builtin_trap();
  (void)unchanged;
  return 0;
}
