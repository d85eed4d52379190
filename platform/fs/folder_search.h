// Folder search with Windows semantics on a POSIX file system: the last component of a search
// pattern is a mask with `*` and `?` matched without regard to case, every entry carries the
// Windows attribute bits, a 64-bit size and the three file times.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/datetime.h"

namespace fsys {

// Attribute bits of a folder entry, as Windows reports them.
constexpr std::uint32_t kAttrReadOnly = 1;
constexpr std::uint32_t kAttrHidden = 2;
constexpr std::uint32_t kAttrSystem = 4;
constexpr std::uint32_t kAttrVolumeId = 8;
constexpr std::uint32_t kAttrDirectory = 16;
constexpr std::uint32_t kAttrArchive = 32;
constexpr std::uint32_t kAttrAnyFile = 63;

// One entry that a search yields.
struct FindData {
  std::string name;           // name without folder
  std::string alternateName;  // 8.3 short name; Linux has none, so always empty
  // Mapped from POSIX: directory 16 (after following a symbolic link), read-only 1 when the
  // owner has no write permission, hidden 2 for names beginning with a dot (not "." and ".."),
  // archive 32 for regular files. System 4 and volume label 8 are never reported.
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;  // bytes; 0 for folders
  // Linux keeps no creation time in every file system: the birth time where the file system
  // reports one, otherwise the last status change.
  rtl::FileTime creationTime = 0;
  rtl::FileTime lastAccessTime = 0;
  rtl::FileTime lastWriteTime = 0;
};

// True when `name` matches the Windows file mask `mask`, without regard to ASCII case: `*` is
// any run of characters (dots included, possibly empty), `?` exactly one character. A mask
// ending in ".*" also matches names without that dot ("*.*" matches every name), and a mask
// ending in a single "." after a `*` matches names that have no dot ("*.").
bool MatchesMask(std::string_view name, std::string_view mask);

// A search of one folder: the folder part of the pattern is taken literally (empty means the
// current folder), its last component is the mask. Entries come in a stable order, "." and
// ".." first (when the mask matches them), then the names sorted without regard to case, as an
// NTFS folder index yields them. Entries are not filtered by attributes (see
// PassedOverBySearch); a dangling symbolic link is left out. The whole folder is read when the
// search starts, so a search never fails after its first entry.
class FolderSearch {
 public:
  explicit FolderSearch(std::string_view pattern);
  ~FolderSearch();
  FolderSearch(const FolderSearch&) = delete;
  FolderSearch& operator=(const FolderSearch&) = delete;

  // The next entry; false when there is none (a missing folder, a bad pattern or no match
  // yields no entry at all).
  bool next(FindData& entry);

 private:
  std::vector<FindData> entries_;
  std::size_t position_ = 0;
};

// Every entry of a search, in the order FolderSearch yields them.
std::vector<FindData> FindAll(std::string_view pattern);

// The runtime library's attribute filter of a folder search: an entry is passed over when it
// carries one of `guardedBits` that `searchAttributes` lacks. The usual guarded bits are
// hidden, system and directory (kSearchGuardedBits).
constexpr std::uint32_t kSearchGuardedBits = kAttrHidden | kAttrSystem | kAttrDirectory;
constexpr bool PassedOverBySearch(std::uint32_t entryAttributes, std::uint32_t searchAttributes,
                                  std::uint32_t guardedBits = kSearchGuardedBits) {
  return (entryAttributes & guardedBits & ~searchAttributes) != 0;
}

}  // namespace fsys
