#include "platform/fs/folder_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace fsys {
namespace {

char foldCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// `*` and `?` only, without regard to ASCII case. Greedy with one back-tracking point per star,
// so the cost stays at most name length times mask length.
bool matchWildcards(std::string_view name, std::string_view mask) {
  std::size_t n = 0, m = 0;
  std::size_t starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && (mask[m] == '?' || foldCase(mask[m]) == foldCase(name[n]))) {
      ++m;
      ++n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') {
    ++m;
  }
  return m == mask.size();
}

rtl::FileTime fileTimeOf(const struct statx_timestamp& t) {
  return rtl::UnixTimeToFileTime(t.tv_sec, t.tv_nsec);
}

bool isDotEntry(const std::string& name) {
  return name == "." || name == "..";
}

// Fills an entry from the file the name refers to (a symbolic link is followed). False when
// the file cannot be examined, as for a dangling link.
bool describe(int folder, const std::string& name, FindData& entry) {
  struct statx info {};
  if (statx(folder, name.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &info) !=
      0) {
    return false;
  }
  entry.name = name;
  entry.alternateName.clear();
  entry.attributes = 0;
  entry.size = 0;
  if (S_ISDIR(info.stx_mode)) {
    entry.attributes |= kAttrDirectory;
  } else if (S_ISREG(info.stx_mode)) {
    entry.attributes |= kAttrArchive;
    entry.size = info.stx_size;
  }
  if ((info.stx_mode & S_IWUSR) == 0) {
    entry.attributes |= kAttrReadOnly;
  }
  if (!name.empty() && name[0] == '.' && !isDotEntry(name)) {
    entry.attributes |= kAttrHidden;
  }
  entry.lastWriteTime = fileTimeOf(info.stx_mtime);
  entry.lastAccessTime = fileTimeOf(info.stx_atime);
  entry.creationTime =
      (info.stx_mask & STATX_BTIME) ? fileTimeOf(info.stx_btime) : fileTimeOf(info.stx_ctime);
  return true;
}

// "." and ".." first, then names without regard to case (bytes decide between equal folds).
bool searchOrder(const FindData& a, const FindData& b) {
  const bool aDot = isDotEntry(a.name), bDot = isDotEntry(b.name);
  if (aDot != bDot) {
    return aDot;
  }
  const auto folded = [](char x, char y) { return foldCase(x) < foldCase(y); };
  if (std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                   folded)) {
    return true;
  }
  if (std::lexicographical_compare(b.name.begin(), b.name.end(), a.name.begin(), a.name.end(),
                                   folded)) {
    return false;
  }
  return a.name < b.name;
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*") {
    // "x.*" also matches "x": the extension part may be missing altogether.
    return matchWildcards(name, mask) || matchWildcards(name, mask.substr(0, mask.size() - 2));
  }
  if (!mask.empty() && mask.back() == '.') {
    // A final dot asks for a name without an extension ("*." lists names without a dot).
    const std::string_view rest = mask.substr(0, mask.size() - 1);
    const bool restHasDot = rest.find('.') != std::string_view::npos;
    return (restHasDot || name.find('.') == std::string_view::npos ||
            isDotEntry(std::string(name))) &&
           matchWildcards(name, rest);
  }
  return matchWildcards(name, mask);
}

FolderSearch::FolderSearch(std::string_view pattern) {
  // The system's path calls end a text at its first NUL: such a pattern names nothing.
  if (pattern.find('\0') != std::string_view::npos) {
    return;
  }
  const std::size_t slash = pattern.rfind('/');
  const std::string folder = slash == std::string_view::npos
                                 ? std::string(".")
                                 : std::string(pattern.substr(0, slash + 1));
  const std::string_view mask =
      slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  if (mask.empty()) {
    return;
  }
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return;
  }
  const int folderHandle = dirfd(dir);
  while (const dirent* item = readdir(dir)) {
    const std::string name(item->d_name);
    if (!MatchesMask(name, mask)) {
      continue;
    }
    FindData entry;
    if (describe(folderHandle, name, entry)) {
      entries_.push_back(std::move(entry));
    }
  }
  closedir(dir);
  std::sort(entries_.begin(), entries_.end(), searchOrder);
}

FolderSearch::~FolderSearch() = default;

bool FolderSearch::next(FindData& entry) {
  if (position_ >= entries_.size()) {
    return false;
  }
  entry = entries_[position_++];
  return true;
}

std::vector<FindData> FindAll(std::string_view pattern) {
  std::vector<FindData> all;
  FolderSearch search(pattern);
  FindData entry;
  while (search.next(entry)) {
    all.push_back(entry);
  }
  return all;
}

}  // namespace fsys
