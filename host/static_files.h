// Static files of the site and of the alias folders: finds the file for a relative path without
// ever leaving the folder (symlinks are followed only while they stay inside), answers with its
// type, Last-Modified and ETag, and keeps small files in memory while they stay unchanged.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace host {

struct StaticFile {
  std::string realPath;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modifiedNs = 0;  // modification time in nanoseconds, to spot changes
  std::time_t modified = 0;
  std::string contentType;
  std::string etag;          // quoted, strong
  std::string lastModified;  // HTTP date
  std::shared_ptr<const std::string> content;
};

struct StaticLookup {
  // Unavailable: the file could not be opened for want of descriptors or memory.
  enum class Result { Found, NotFound, AddSlash, Unavailable };
  Result result = Result::NotFound;
  std::shared_ptr<const StaticFile> file;
};

// The content type for a file name, chosen by its extension without regard to case.
std::string contentTypeFor(std::string_view fileName);

// True when the request's validators show the client already has this version: If-None-Match
// decides when present (weak comparison), else If-Modified-Since.
bool notModified(const StaticFile& file, std::string_view ifNoneMatch,
                 std::string_view ifModifiedSince);

class StaticFiles {
 public:
  // Files up to maxCachedFile bytes are kept, up to maxCacheBytes in total.
  explicit StaticFiles(std::size_t maxCachedFile = 1024 * 1024,
                       std::size_t maxCacheBytes = 64 * 1024 * 1024);

  // folder: a real absolute path; relative: decoded, free of ".." segments and NUL bytes.
  // A folder named without a final "/" answers AddSlash; a folder with one answers its
  // default document (index.htm, index.html, default.htm, default.html) when there is one.
  StaticLookup find(const std::string& folder, const std::string& relative);

 private:
  std::shared_ptr<const StaticFile> cached(const std::string& key);
  std::shared_ptr<const StaticFile> load(const std::string& folder, const std::string& path,
                                         bool& isFolder, bool& unavailable);
  void remember(const std::string& key, const std::shared_ptr<const StaticFile>& file);

  std::size_t maxCachedFile_;
  std::size_t maxCacheBytes_;
  std::shared_mutex mutex_;
  std::map<std::string, std::shared_ptr<const StaticFile>, std::less<>> cache_;
  std::size_t cacheBytes_ = 0;
};

}  // namespace host
