/*
 * Converts file times to local date-time values and builds the text of a folder listing. ListFiles
 * walks a folder search and filters each entry by its attributes. AppendListingRecord then writes
 * the selected items of each listed entry, formatting dates with a pattern that
 * ListingDateTimePattern computes once per listing. ModulePath finds the file this code is linked
 * into from the address of a constant inside this module.
 */
#include "common/KtFileManip.h"

#include "common/KtStringManip.h"
#include "platform/fs/module_path.h"
#include "platform/rtl/format_settings.h"

namespace {

// 10,000,000 ticks per second times 86,400 seconds.
constexpr long double kFileTicksPerDay = 864000000000.0L;
// Subtracting this moves day 0 from the file-time epoch to the epoch of the date-time value.
constexpr long double kDaysFrom1601To1899 = 109205.0L;
constexpr long double kMinutesPerDay = 1440.0L;

// Something with internal linkage inside this module, so that the module path is the one of
// the file this code was linked into.
const char kModuleAnchor = 0;

std::string listingDateTime(rtl::FileTime fileTime, const std::string& pattern) {
  return rtl::FormatDateTime(pattern, FileTimeToLocalDateTime(fileTime));
}

}  // namespace

rtl::TDateTime FileTimeToLocalDateTime(rtl::FileTime fileTime) {
  const auto ticks = static_cast<std::int64_t>(fileTime);
  const int bias = rtl::TimeZoneBiasMinutes();
  // Ticks worth exactly 109205 days give 0. A bias of 60 minutes then subtracts 60 / 1440 =
  // 0.0417, which is one hour.
  const long double days = static_cast<long double>(ticks) / kFileTicksPerDay -
                           kDaysFrom1601To1899 - static_cast<long double>(bias) / kMinutesPerDay;
  return static_cast<rtl::TDateTime>(days);
}

std::string ListingDateTimePattern() {
  std::string pattern = rtl::formatSettings().shortDateFormat;
  if (pattern.find("yyyy") == std::string::npos) {
    // "dd.mm.yy" becomes "dd.mm.yyyy". Without "yy", StrBefore returns the whole pattern and
    // StrAfter returns nothing, so "yyyy" is appended.
    pattern = StrBefore(pattern, "yy") + "yyyy" + StrAfter(pattern, "yy");
  }
  return pattern + " hh:nn";
}

void AppendListingRecord(std::string& listing, const fsys::FindData& entry, int itemFlags,
                         const std::string& dateTimePattern, ListingSize sizeForm) {
  const auto item = [&listing](const std::string& text) {
    listing += text;
    listing += '\n';
  };
  if (itemFlags & kItemShortName) {
    // When there is no NUL, find returns npos and substr keeps the whole name.
    item(entry.alternateName.substr(0, entry.alternateName.find('\0')));
  }
  if (itemFlags & kItemName) {
    item(entry.name.substr(0, entry.name.find('\0')));
  }
  if (itemFlags & kItemLastWrite) {
    item(listingDateTime(entry.lastWriteTime, dateTimePattern));
  }
  if (itemFlags & kItemCreation) {
    item(listingDateTime(entry.creationTime, dateTimePattern));
  }
  if (itemFlags & kItemLastAccess) {
    item(listingDateTime(entry.lastAccessTime, dateTimePattern));
  }
  if (itemFlags & kItemSize) {
    // Low32Signed keeps the low 32 bits read as signed: a 3,000,000,000-byte file prints as
    // -1294967296.
    item(sizeForm == ListingSize::Full64
             ? std::to_string(entry.size)
             : std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(entry.size))));
  }
  if (itemFlags & kItemAttributes) {
    item(std::to_string(entry.attributes));
  }
  listing += '\r';
}

std::string ListFiles(std::string_view mask, int attributes, int itemFlags) {
  const auto wanted = static_cast<std::uint32_t>(attributes);
  // Attribute 0 searches with kAttrAnyFile; the entries are then filtered below.
  const std::uint32_t searchAttributes = attributes == 0 ? fsys::kAttrAnyFile : wanted;
  fsys::FolderSearch search(mask);
  const std::string pattern = ListingDateTimePattern();
  std::string records;
  int count = 0;
  fsys::FindData entry;
  while (search.next(entry)) {
    if (fsys::PassedOverBySearch(entry.attributes, searchAttributes)) {
      continue;
    }
    // With 0, folders and volume IDs are skipped. Otherwise every wanted bit must be set, unless
    // the argument equals kAttrAnyFile, which lists everything the search yields.
    const bool listed =
        attributes == 0
            ? (entry.attributes & (fsys::kAttrDirectory | fsys::kAttrVolumeId)) == 0
            : ((entry.attributes & wanted) == wanted || attributes == fsys::kAttrAnyFile);
    if (listed) {
      ++count;
      AppendListingRecord(records, entry, itemFlags, pattern, ListingSize::Full64);
    }
  }
  // The count goes in front, so the records are gathered first; an empty search gives "0" + CR.
  return std::to_string(count) + '\r' + records;
}

std::string ModulePath() {
  // The address of a constant inside this module identifies the file that holds it.
  return fsys::ModuleFileOf(&kModuleAnchor);
}
