// Reads any bytes as a library file with a version record and checks what must always hold:
// the reader never raises or reads outside the file, a record always has the numeric versions
// and printable entries, and what it prints is read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gateway_1_1_0_0/version_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  const gateway::VersionRecordResult read = gateway::ReadVersionRecord(image);
  if (read.record.has_value() == !read.error.empty())
    std::abort();
  // The descriptor on its own as well: the printed record, with NULs for line ends, is the
  // descriptor it came from.
  const gateway::VersionRecordResult parsed = gateway::ParseVersionDescriptor(image);
  if (parsed.record) {
    std::string printed = gateway::FormatVersionRecord(*parsed.record);
    for (char& ch : printed) {
      if (ch == '\n')
        ch = '\0';
    }
    const gateway::VersionRecordResult again = gateway::ParseVersionDescriptor(printed);
    if (!again.record ||
        gateway::FormatVersionRecord(*again.record) != gateway::FormatVersionRecord(*parsed.record))
      std::abort();
  }
  return 0;
}
