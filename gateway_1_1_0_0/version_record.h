// The version record of a gateway library: what a Windows build keeps in its version resource
// (the numeric file and product versions and the version strings), kept here in an ELF note of
// the library so that it can be read from the file without loading it.
//
// The note's owner is "Corvane" and its type kVersionNoteType; its descriptor is a run of
// entries "name=value", each ended by a NUL byte: first "FILEVERSION" and "PRODUCTVERSION"
// (four numbers 0..65535 joined by "."), then the version strings in their order. Any ELF
// tool shows the text (`readelf -p .note.corvane.version Corvane7.so`); `corvane-version`
// prints the record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gateway {

inline constexpr std::string_view kVersionNoteOwner = "Corvane";
inline constexpr std::uint32_t kVersionNoteType = 1;

using NumericVersion = std::array<std::uint16_t, 4>;

struct VersionRecord {
  NumericVersion fileVersion{};
  NumericVersion productVersion{};
  // The version strings (name, value) in the record's order; empty values included.
  std::vector<std::pair<std::string, std::string>> strings;

  // The value of version string `name`; nullopt when the record does not hold it.
  std::optional<std::string> String(std::string_view name) const;
};

// A record read from a file, or why none could be.
struct VersionRecordResult {
  std::optional<VersionRecord> record;
  std::string error;
};

// "1.1.0.7" into its four numbers; nullopt unless it is exactly four numbers 0..65535.
std::optional<NumericVersion> ParseNumericVersion(std::string_view text);
std::string FormatNumericVersion(const NumericVersion& version);

// The record held by a note descriptor (the entries described above).
VersionRecordResult ParseVersionDescriptor(std::string_view descriptor);

// The record of an ELF file image (32 or 64 bit, either byte order): the first note of owner
// "Corvane" and type kVersionNoteType in a note section.
VersionRecordResult ReadVersionRecord(std::string_view elfImage);

// The record as `corvane-version` prints it: one "name=value" line per entry, numeric
// versions first.
std::string FormatVersionRecord(const VersionRecord& record);

}  // namespace gateway
