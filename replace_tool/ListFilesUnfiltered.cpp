#include "replace_tool/ListFilesUnfiltered.h"

#include "common/KtFileManip.h"
#include "platform/fs/folder_search.h"

namespace {

// Unlike the gateway's listing, the volume-label bit guards an entry here as well.
constexpr std::uint32_t kGuardedBits =
    fsys::kAttrHidden | fsys::kAttrSystem | fsys::kAttrVolumeId | fsys::kAttrDirectory;

}  // namespace

std::string ListFilesUnfiltered(std::string_view mask, int attributes, int itemFlags,
                                std::vector<std::string>* unlistable) {
  const auto searchAttributes = static_cast<std::uint32_t>(attributes);
  std::string records;
  int count = 0;
  std::string pattern;  // read once per listing, when the first entry needs it
  fsys::FolderSearch search(mask);
  fsys::FindData entry;
  while (search.next(entry)) {
    if (fsys::PassedOverBySearch(entry.attributes, searchAttributes, kGuardedBits)) {
      continue;
    }
    if (entry.name.find_first_of("\r\n") != std::string::npos) {
      if (unlistable != nullptr) {
        unlistable->push_back(entry.name);
      }
      continue;
    }
    if (count == 0) {
      pattern = ListingDateTimePattern();
    }
    ++count;
    AppendListingRecord(records, entry, itemFlags, pattern, ListingSize::Low32Signed);
  }
  return std::to_string(count) + '\r' + records;
}
