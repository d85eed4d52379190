/*
 * Reads the version record that a gateway library carries in an ELF note, working straight from
 * the file's bytes. ReadVersionRecord checks the ELF identity and reads the place, entry size and
 * count of the section-header table from the header. It then walks the note sections with
 * VersionNoteIn until one holds a note of the version type and owner. ParseVersionDescriptor
 * splits that note's descriptor into NUL-separated name=value entries, the first two being the
 * numeric file and product versions. FormatVersionRecord writes a record back as one name=value
 * line each.
 */
#include "gateway_1_1_0_0/version_record.h"

#include <charconv>

namespace gateway {

namespace {

constexpr std::string_view kFileVersionName = "FILEVERSION";
constexpr std::string_view kProductVersionName = "PRODUCTVERSION";

constexpr std::uint32_t kSectionTypeNote = 7;

VersionRecordResult Failure(std::string error) {
  return {std::nullopt, std::move(error)};
}

// Reads fixed-size numbers of an ELF image in its byte order; every read is bounds-checked, so
// a short or damaged file is answered, never read past.
class ElfReader {
 public:
  ElfReader(std::string_view image, bool bigEndian) : image_(image), bigEndian_(bigEndian) {}

  // Written as size <= size - offset so that offset + size cannot overflow. For a 100-byte image,
  // Has(90, 10) holds and Has(90, 11) does not.
  bool Has(std::uint64_t offset, std::uint64_t size) const {
    return offset <= image_.size() && size <= image_.size() - offset;
  }
  // The unsigned number of `size` bytes (1 to 8) at `offset`; callers check Has() first.
  std::uint64_t Number(std::uint64_t offset, unsigned size) const {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
      // Big-endian takes the bytes first to last, little-endian last to first, each shifted in at
      // the low end. Bytes 01 02 read as 0x0102 big-endian and 0x0201 little-endian.
      const auto byte =
          static_cast<unsigned char>(image_[offset + (bigEndian_ ? i : size - 1 - i)]);
      value = (value << 8) | byte;
    }
    return value;
  }
  std::string_view Bytes(std::uint64_t offset, std::uint64_t size) const {
    // substr clamps size to the bytes left after offset.
    return image_.substr(offset, size);
  }

 private:
  std::string_view image_;
  bool bigEndian_;
};

struct ElfLayout {
  bool is64 = false;
  std::uint64_t headersOffset = 0;
  std::uint64_t headerSize = 0;
  std::uint64_t count = 0;
};

struct Section {
  std::uint32_t type = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t align = 0;
};

Section SectionAt(const ElfReader& elf, const ElfLayout& layout, std::uint64_t at) {
  Section section;
  // These are the offsets of sh_type, sh_offset, sh_size and sh_addralign, which differ between
  // the 32- and 64-bit section-header layouts.
  section.type = static_cast<std::uint32_t>(elf.Number(at + 4, 4));
  if (layout.is64) {
    section.offset = elf.Number(at + 24, 8);
    section.size = elf.Number(at + 32, 8);
    section.align = elf.Number(at + 48, 8);
  } else {
    section.offset = elf.Number(at + 16, 4);
    section.size = elf.Number(at + 20, 4);
    section.align = elf.Number(at + 32, 4);
  }
  return section;
}

std::uint64_t Padded(std::uint64_t size, std::uint64_t align) {
  // Rounds up to a multiple of align: size 5 with align 4 gives 8, and a multiple stays as it is.
  return size + (align - size % align) % align;
}

// The descriptor of the version note in one note section; nullopt when the section holds none.
// A note whose sizes run past its section ends the walk of that section.
std::optional<std::string_view> VersionNoteIn(const ElfReader& elf, const Section& section) {
  // Any alignment other than 8 is taken as 4.
  const std::uint64_t align = section.align == 8 ? 8 : 4;
  std::uint64_t at = section.offset;
  const std::uint64_t end = section.offset + section.size;
  // 12 bytes is the note header: the name size, descriptor size and type, 4 bytes each.
  while (end - at >= 12) {
    const std::uint64_t nameSize = elf.Number(at, 4);
    const std::uint64_t descSize = elf.Number(at + 4, 4);
    const std::uint64_t type = elf.Number(at + 8, 4);
    const std::uint64_t nameAt = at + 12;
    const std::uint64_t descAt = nameAt + Padded(nameSize, align);
    // Both the name and the padded descriptor must end inside the section, otherwise the section
    // yields no note.
    if (descAt > end || Padded(descSize, align) > end - descAt)
      return std::nullopt;
    std::string_view name = elf.Bytes(nameAt, nameSize);
    // The stored name counts its ending NUL; dropping it lets the name compare equal to the owner
    // text.
    if (!name.empty() && name.back() == '\0')
      name.remove_suffix(1);
    if (type == kVersionNoteType && name == kVersionNoteOwner)
      return elf.Bytes(descAt, descSize);
    // The next note starts after the padded descriptor.
    at = descAt + Padded(descSize, align);
  }
  return std::nullopt;
}

bool Printable(std::string_view text) {
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    // Control bytes and DEL fail; bytes from 0x80 up pass, so UTF-8 text is kept.
    if (byte < 0x20 || byte == 0x7f)
      return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> VersionRecord::String(std::string_view name) const {
  // When a name repeats, its first entry is returned.
  for (const auto& [key, value] : strings) {
    if (key == name)
      return value;
  }
  return std::nullopt;
}

std::optional<NumericVersion> ParseNumericVersion(std::string_view text) {
  NumericVersion version{};
  for (std::size_t part = 0; part < version.size(); ++part) {
    const std::size_t dot = text.find('.');
    const bool last = part + 1 == version.size();
    if (last != (dot == std::string_view::npos))
      return std::nullopt;
    const std::string_view number = last ? text : text.substr(0, dot);
    unsigned value = 0;
    // The end check refuses trailing text, so "1a" fails.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
        value > 0xffff)
      return std::nullopt;
    version[part] = static_cast<std::uint16_t>(value);
    if (!last)
      text.remove_prefix(dot + 1);
  }
  return version;
}

std::string FormatNumericVersion(const NumericVersion& version) {
  std::string text;
  for (std::size_t part = 0; part < version.size(); ++part)
    text += (part == 0 ? "" : ".") + std::to_string(version[part]);
  return text;
}

VersionRecordResult ParseVersionDescriptor(std::string_view descriptor) {
  // The ending NUL is removed, so the entries are split by NUL and the last is unterminated.
  if (descriptor.empty() || descriptor.back() != '\0')
    return Failure("the version record is damaged: its last entry is not ended");
  descriptor.remove_suffix(1);
  VersionRecord record;
  std::size_t index = 0;
  while (true) {
    const std::size_t nul = descriptor.find('\0');
    const std::string_view entry = descriptor.substr(0, nul);
    const std::size_t equals = entry.find('=');
    // Two NULs in a row give an empty entry, which fails here for lacking '='.
    if (equals == std::string_view::npos || equals == 0 || !Printable(entry))
      return Failure("the version record is damaged: entry " + std::to_string(index + 1) +
                     " is not a name=value text");
    const std::string_view name = entry.substr(0, equals);
    const std::string_view value = entry.substr(equals + 1);
    // Entry 1 must be FILEVERSION and entry 2 PRODUCTVERSION. Later entries are kept as strings in
    // their order, repeated names included.
    if (index < 2) {
      const std::string_view expected = index == 0 ? kFileVersionName : kProductVersionName;
      const std::optional<NumericVersion> number = ParseNumericVersion(value);
      if (name != expected || !number)
        return Failure("the version record is damaged: entry " + std::to_string(index + 1) +
                       " is not " + std::string(expected) + "=<four numbers>");
      (index == 0 ? record.fileVersion : record.productVersion) = *number;
    } else {
      record.strings.emplace_back(name, value);
    }
    ++index;
    if (nul == std::string_view::npos)
      break;
    descriptor.remove_prefix(nul + 1);
  }
  // Reached only with a single entry, such as FILEVERSION alone.
  if (index < 2)
    return Failure("the version record is damaged: it lacks the numeric versions");
  return {std::move(record), std::string()};
}

VersionRecordResult ReadVersionRecord(std::string_view image) {
  // The first 16 bytes are the ELF identification. Byte 4 is the class (1 for 32-bit, 2 for
  // 64-bit) and byte 5 the byte order (1 for little-endian, 2 for big-endian).
  if (image.size() < 16 || image.substr(0, 4) !=
                               "\x7f"
                               "ELF")
    return Failure("not an ELF file");
  const char elfClass = image[4];
  const char byteOrder = image[5];
  if ((elfClass != 1 && elfClass != 2) || (byteOrder != 1 && byteOrder != 2))
    return Failure("not an ELF file of a known class and byte order");
  const ElfReader elf(image, byteOrder == 2);
  ElfLayout layout;
  layout.is64 = elfClass == 2;
  const std::uint64_t headerEnd = layout.is64 ? 64 : 52;
  if (!elf.Has(0, headerEnd))
    return Failure("the ELF header is cut short");
  // These read e_shoff, e_shentsize and e_shnum at their 32- or 64-bit header offsets.
  layout.headersOffset = layout.is64 ? elf.Number(0x28, 8) : elf.Number(0x20, 4);
  layout.headerSize = elf.Number(layout.is64 ? 0x3a : 0x2e, 2);
  layout.count = elf.Number(layout.is64 ? 0x3c : 0x30, 2);
  const std::uint64_t minimumHeaderSize = layout.is64 ? 64 : 40;
  if (layout.headersOffset == 0)
    return Failure("the file has no section headers");
  // The entry size must at least hold the fields that SectionAt reads.
  if (layout.headerSize < minimumHeaderSize || !elf.Has(layout.headersOffset, layout.headerSize))
    return Failure("the section headers lie outside the file");
  // More sections than the header's field holds: the first section header's size field counts.
  if (layout.count == 0)
    layout.count = SectionAt(elf, layout, layout.headersOffset).size;
  // Dividing instead of multiplying keeps count times headerSize from overflowing; headerSize is
  // nonzero after the check above.
  if (layout.count > (image.size() - layout.headersOffset) / layout.headerSize)
    return Failure("the section headers lie outside the file");
  for (std::uint64_t i = 0; i < layout.count; ++i) {
    const Section section = SectionAt(elf, layout, layout.headersOffset + i * layout.headerSize);
    // Non-note sections and sections reaching past the file are skipped. The first version note
    // found is parsed and returned, even when damaged, without looking further.
    if (section.type != kSectionTypeNote || !elf.Has(section.offset, section.size))
      continue;
    if (const std::optional<std::string_view> descriptor = VersionNoteIn(elf, section))
      return ParseVersionDescriptor(*descriptor);
  }
  return Failure("the file holds no Corvane version record");
}

// The numeric versions come first, then the strings in stored order, one line each.
std::string FormatVersionRecord(const VersionRecord& record) {
  std::string text =
      std::string(kFileVersionName) + "=" + FormatNumericVersion(record.fileVersion) + "\n" +
      std::string(kProductVersionName) + "=" + FormatNumericVersion(record.productVersion) + "\n";
  for (const auto& [name, value] : record.strings)
    text += name + "=" + value + "\n";
  return text;
}

}  // namespace gateway
