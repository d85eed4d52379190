// The version records of both gateway builds as corvane-version prints them from the built
// libraries, and the reader's answers to files that hold no record or a damaged one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gateway_1_1_0_0/version_record.h"
#include "tests/gateway/gateway_sandbox.h"
#include "tests/gateway/program.h"

namespace {

using gateway::ReadVersionRecord;
using gateway_test::Program;
using gateway_test::ReadText;
using gateway_test::TempFolder;
using gateway_test::WriteText;

// The exit code and the standard output of one corvane-version run, with each line read ended by
// "\n".
struct ProgramRun {
  int exitCode = 0;
  std::string output;
};

// Starts corvane-version with `arguments`, appends each line until readLine gives an empty string,
// and only then waits for the exit code.
ProgramRun CorvaneVersion(const std::vector<std::string>& arguments) {
  Program program(CORVANE_VERSION_PROGRAM, arguments);
  ProgramRun run;
  for (std::string line = program.readLine(); !line.empty(); line = program.readLine())
    run.output += line + "\n";
  run.exitCode = program.wait();
  return run;
}

std::string ExpectedRecord(const std::string& build) {
  return "FILEVERSION=" + build + "\nPRODUCTVERSION=" + build +
         "\nCompanyName=\nFileDescription=\nFileVersion=" + build +
         "\nInternalName=\nLegalCopyright=\nLegalTrademarks=\nOriginalFilename=\nProductName=\n"
         "ProductVersion=1.0.0.0\nComments=\n";
}

TEST(VersionRecordTest, EachBuildCarriesItsOwnRecord) {
  const struct {
    const char* library;
    const char* build;
  } builds[] = {{CORVANE7_1_1_0_7_LIBRARY, "1.1.0.7"}, {CORVANE7_1_1_0_0_LIBRARY, "1.1.0.0"}};
  for (const auto& build : builds) {
    SCOPED_TRACE(build.library);
    EXPECT_NE(std::string(build.library).find(std::string("/") + build.build + "/Corvane7.so"),
              std::string::npos);
    const ProgramRun run = CorvaneVersion({build.library});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, ExpectedRecord(build.build));

    // The same library is also read in process, so the reader and the program must agree on it.
    const gateway::VersionRecordResult read = ReadVersionRecord(ReadText(build.library));
    ASSERT_TRUE(read.record) << read.error;
    EXPECT_EQ(gateway::FormatNumericVersion(read.record->fileVersion), build.build);
    EXPECT_EQ(gateway::FormatNumericVersion(read.record->productVersion), build.build);
    EXPECT_EQ(read.record->String("ProductVersion"), "1.0.0.0");
    EXPECT_EQ(read.record->String("LegalCopyright"), "");
    // An empty value and an absent name are told apart: LegalCopyright is present with "", while
    // Translation is not there at all.
    EXPECT_EQ(read.record->String("Translation"), std::nullopt);
  }
}

TEST(VersionRecordTest, CommandLineFaultsAreReportedWithTheirExitCodes) {
  TempFolder folder;
  WriteText(folder.path() / "text.so", "not a library");
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
  } cases[] = {
      {{}, 2, "usage: corvane-version <library>"},
      {{"a", "b"}, 2, "usage: corvane-version <library>"},
      {{(folder.path() / "missing.so").string()}, 1, "missing.so: cannot be read"},
      {{folder.path().string()}, 1, "cannot be read"},
      {{(folder.path() / "text.so").string()}, 1, "text.so: not an ELF file"},
      {{CORVANE_VERSION_PROGRAM}, 1, "holds no Corvane version record"},
  };
  // Zero or two arguments exit with 2 and the usage line. A missing file, a folder, a text file
  // and an ELF file without a record (the program itself) each exit with 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const ProgramRun run = CorvaneVersion(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

// A minimal ELF image of the given class and byte order: the header, one note section holding
// `notes`, and the section headers behind it.
std::string ElfImage(bool is64, bool bigEndian, const std::string& notes, std::uint64_t align) {
  // Writes `value` as `size` bytes, low byte first, mirrored when bigEndian: 0x0102 in two bytes
  // gives 02 01, or 01 02 for big endian.
  auto number = [bigEndian](std::uint64_t value, unsigned size) {
    std::string bytes(size, '\0');
    for (unsigned i = 0; i < size; ++i)
      bytes[bigEndian ? size - 1 - i : i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
  };
  // The ELF header and section header entry sizes of the 64-bit and 32-bit classes.
  const std::uint64_t headerSize = is64 ? 64 : 52;
  const std::uint64_t sectionHeaderSize = is64 ? 64 : 40;
  // The notes start right behind the header and the section headers right behind the notes, so no
  // padding lies between them.
  const std::uint64_t notesAt = headerSize;
  const std::uint64_t sectionsAt = notesAt + notes.size();
  // The identification bytes: magic, class (1 for 32-bit, 2 for 64-bit), data encoding (1 little,
  // 2 big) and version 1, then zeros up to 16 bytes.
  std::string image = std::string("\x7f") + "ELF" + static_cast<char>(is64 ? 2 : 1) +
                      static_cast<char>(bigEndian ? 2 : 1) + '\1';
  image.resize(16, '\0');
  image += number(3, 2) + number(62, 2) + number(1, 4);  // type, machine, version
  const unsigned word = is64 ? 8 : 4;
  image += number(0, word) + number(0, word) + number(sectionsAt, word);  // entry, phoff, shoff
  // Flags, the header's own size, and no program header entries.
  image += number(0, 4) + number(headerSize, 2) + number(0, 2) + number(0, 2);
  // Section header entry size, two sections, and section name table index 0.
  image += number(sectionHeaderSize, 2) + number(2, 2) + number(0, 2);
  image += notes;
  // Section 0 is all zeros, as ELF requires of the first entry.
  image += std::string(sectionHeaderSize, '\0');   // section 0
  std::string note = number(0, 4) + number(7, 4);  // name, type SHT_NOTE
  // The note section's header. Its offset and size cover exactly `notes`, its alignment is
  // `align`, and the field widths follow the class.
  if (is64)
    note += number(2, 8) + number(0, 8) + number(notesAt, 8) + number(notes.size(), 8) +
            number(0, 4) + number(0, 4) + number(align, 8) + number(0, 8);
  else
    note += number(2, 4) + number(0, 4) + number(notesAt, 4) + number(notes.size(), 4) +
            number(0, 4) + number(0, 4) + number(align, 4) + number(0, 4);
  return image + note;
}

// One note: name size (owner plus its NUL), descriptor size and type, then the name and the
// descriptor, each padded with zeros to a multiple of `align`.
std::string Note(bool bigEndian, const std::string& owner, std::uint32_t type,
                 const std::string& descriptor, std::uint64_t align) {
  auto number = [bigEndian](std::uint32_t value) {
    std::string bytes(4, '\0');
    for (unsigned i = 0; i < 4; ++i)
      bytes[bigEndian ? 3 - i : i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
  };
  auto padded = [align](std::string text) {
    // Rounds up to a multiple of `align`. With align 8, "Corvane\0" of 8 bytes stays 8 and "abc"
    // of 3 becomes 8; with align 4, "abc" becomes 4.
    text.resize((text.size() + align - 1) / align * align, '\0');
    return text;
  };
  const std::string name = owner + '\0';
  return number(static_cast<std::uint32_t>(name.size())) +
         number(static_cast<std::uint32_t>(descriptor.size())) + number(type) + padded(name) +
         padded(descriptor);
}

// Explicit lengths keep the NUL that ends each entry: 20 plus 27 bytes, then 15. The Comments
// value holds "=" itself, so only the first "=" of an entry parts the name from the value.
const std::string kDescriptor =
    std::string("FILEVERSION=1.2.3.4\0PRODUCTVERSION=5.6.7.65535\0", 47) +
    std::string("Comments=a = b\0", 15);

TEST(VersionRecordTest, RecordIsFoundInEveryClassAndByteOrderBehindOtherNotes) {
  // Eight images in all: both classes, both byte orders, and note alignments of 4 and 8.
  for (const bool is64 : {false, true}) {
    for (const bool bigEndian : {false, true}) {
      for (const std::uint64_t align : {4u, 8u}) {
        SCOPED_TRACE(std::to_string(is64) + std::to_string(bigEndian) + std::to_string(align));
        // The wanted note stands third, behind one with another owner and one with the right owner
        // but type 2. The reader must match both owner and type and step over padded notes of
        // either alignment.
        const std::string notes = Note(bigEndian, "GNU", 1, "abc", align) +
                                  Note(bigEndian, "Corvane", 2, "x", align) +
                                  Note(bigEndian, "Corvane", 1, kDescriptor, align);
        const auto read = ReadVersionRecord(ElfImage(is64, bigEndian, notes, align));
        ASSERT_TRUE(read.record) << read.error;
        // Formatting puts each entry on its own line, in the order of the descriptor.
        EXPECT_EQ(gateway::FormatVersionRecord(*read.record),
                  "FILEVERSION=1.2.3.4\nPRODUCTVERSION=5.6.7.65535\nComments=a = b\n");
      }
    }
  }
}

TEST(VersionRecordTest, DamagedFilesAndRecordsAreNamedNotRead) {
  // A valid 64-bit little-endian image that each case below damages in one place.
  const std::string good = ElfImage(true, false, Note(false, "Corvane", 1, kDescriptor, 4), 4);
  std::string wrongClass = good;
  // Byte 4 is the class byte after the magic; 3 is neither the 32-bit nor the 64-bit class.
  wrongClass[4] = 3;
  std::string sectionsOutside = good;
  // In this 64-bit little-endian header the section header offset fills bytes 40 to 47. Byte 0x2e
  // is its seventh byte, so setting it to 1 adds 2^48 to the offset.
  sectionsOutside[0x2e] = '\x01';
  // Builds 32-bit big-endian images, so the entry checks also run on the other class and byte
  // order.
  auto withDescriptor = [](const std::string& descriptor) {
    return ElfImage(false, true, Note(true, "Corvane", 1, descriptor, 4), 4);
  };
  // Bytes 4 to 7 of the note hold its descriptor size. Setting them to 255 makes the note run past
  // its section, and the reader then reports no record instead of reading beyond it.
  const std::string tooLongNote = ElfImage(
      true, false, Note(false, "Corvane", 1, kDescriptor, 4).replace(4, 4, "\xff\0\0\0", 4), 4);
  const struct {
    std::string image;
    std::string error;
  } cases[] = {
      {"", "not an ELF file"},
      {good.substr(0, 40), "the ELF header is cut short"},
      {wrongClass, "not an ELF file of a known class and byte order"},
      {sectionsOutside, "the section headers lie outside the file"},
      {good.substr(0, good.size() - 1), "the section headers lie outside the file"},
      {tooLongNote, "holds no Corvane version record"},
      {ElfImage(true, false, Note(false, "Corvanex", 1, kDescriptor, 4), 4),
       "holds no Corvane version record"},
      {withDescriptor(std::string("FILEVERSION=1.2.3.4", 19)), "its last entry is not ended"},
      {withDescriptor(std::string("FILEVERSION=1.2.3.4\0", 20)), "lacks the numeric versions"},
      {withDescriptor(std::string("PRODUCTVERSION=1.2.3.4\0FILEVERSION=1.2.3.4\0", 43)),
       "entry 1 is not FILEVERSION=<four numbers>"},
      {withDescriptor(std::string("FILEVERSION=1.2.3.4\0PRODUCTVERSION=1.2.3\0", 41)),
       "entry 2 is not PRODUCTVERSION=<four numbers>"},
      {withDescriptor(kDescriptor + std::string("Comments\0", 9)),
       "entry 4 is not a name=value text"},
      {withDescriptor(kDescriptor + std::string("Comments=\x1b[2J\0", 14)),
       "entry 4 is not a name=value text"},
      {withDescriptor(kDescriptor + std::string("=x\0", 3)), "entry 4 is not a name=value text"},
  };
  // Each damage must yield no record and an error naming it. An owner of "Corvanex" counts as no
  // record. A value holding a control byte, or an entry with no name, fails as not name=value
  // text. Entries are counted from 1, so entry 4 is the first one behind the three of kDescriptor.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto read = ReadVersionRecord(c.image);
    EXPECT_FALSE(read.record);
    EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
  }
}

TEST(VersionRecordTest, NumericVersionsAreFourNumbersUpTo65535) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {{"1.1.0.7", true},      {"0.0.0.0", true},  {"65535.65535.65535.65535", true},
               {"65536.0.0.0", false}, {"1.1.0", false},   {"1.1.0.7.1", false},
               {"1..0.7", false},      {"1.1.0.", false},  {"+1.1.0.7", false},
               {" 1.1.0.7", false},    {"a.b.c.d", false}, {"", false}};
  // A valid version has exactly four parts of digits, each 0 to 65535, with no sign, blank or
  // empty part.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto version = gateway::ParseNumericVersion(c.text);
    EXPECT_EQ(version.has_value(), c.valid);
    if (version) {
      // Every valid text formats back to exactly itself.
      EXPECT_EQ(gateway::FormatNumericVersion(*version), c.text);
    }
  }
}

}  // namespace
