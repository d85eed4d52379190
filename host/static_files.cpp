/*
 * Serves files under a site folder from memory: find resolves the path, reads the whole regular
 * file into a StaticFile with its content type, ETag and Last-Modified text, and caches small
 * results keyed by folder and relative path. A cached entry is reused only while a fresh stat
 * still matches its device, inode, size and modification time, so a changed file is read again on
 * the next request. A folder either asks for a trailing slash or falls back to the default
 * documents in order. notModified answers conditional requests from If-None-Match, or from
 * If-Modified-Since only when If-None-Match is empty.
 */
#include "host/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "host/http_date.h"

namespace host {
namespace {

// Tried in this order; the first that loads wins.
constexpr std::array<const char*, 4> kDefaultDocuments = {"index.htm", "index.html", "default.htm",
                                                          "default.html"};

struct TypeEntry {
  const char* extension;
  const char* type;
};

// Matched against the lower-cased extension; anything else becomes application/octet-stream.
constexpr TypeEntry kTypes[] = {
    {"htm", "text/html"},         {"html", "text/html"},
    {"css", "text/css"},          {"js", "application/javascript"},
    {"txt", "text/plain"},        {"xml", "text/xml"},
    {"json", "application/json"}, {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
    {"png", "image/png"},         {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},      {"svg", "image/svg+xml"},
    {"webp", "image/webp"},       {"pdf", "application/pdf"},
    {"zip", "application/zip"},   {"woff", "font/woff"},
    {"woff2", "font/woff2"},      {"ttf", "font/ttf"},
    {"csv", "text/csv"},          {"wasm", "application/wasm"},
};

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Seconds and nanoseconds in one number, so two writes within one second still differ.
long long modifiedNanoseconds(const struct stat& st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool sameVersion(const StaticFile& file, const struct stat& st) {
  return file.device == st.st_dev && file.inode == st.st_ino && file.size == st.st_size &&
         file.modifiedNs == modifiedNanoseconds(st);
}

// A plain prefix test would let folder "/site" accept "/site-old/x"; requiring the end or a '/'
// right after the prefix rules that out, and folder "/" holds every path.
bool insideFolder(const std::string& real, const std::string& folder) {
  if (real.compare(0, folder.size(), folder) != 0) {
    return false;
  }
  return real.size() == folder.size() || real[folder.size()] == '/' || folder == "/";
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// Weak comparison: W/"5-a" matches "5-a".
std::string_view withoutWeakMark(std::string_view tag) {
  if (tag.size() >= 2 && tag[0] == 'W' && tag[1] == '/') {
    tag.remove_prefix(2);
  }
  return tag;
}

// Closes the descriptor on every return path of load.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
};

}  // namespace

std::string contentTypeFor(std::string_view fileName) {
  const auto dot = fileName.rfind('.');
  const auto slash = fileName.rfind('/');
  // The dot must follow the last slash, so "/a.b/README" has no extension and gets the default
  // type.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext;
    for (char c : fileName.substr(dot + 1)) {
      ext.push_back(lower(c));
    }
    for (const auto& entry : kTypes) {
      if (ext == entry.extension) {
        return entry.type;
      }
    }
  }
  return "application/octet-stream";
}

bool notModified(const StaticFile& file, std::string_view ifNoneMatch,
                 std::string_view ifModifiedSince) {
  // Each comma-separated tag is trimmed and compared; for `W/"5-a", "x"` a file tagged "5-a"
  // matches on the first tag.
  if (!trim(ifNoneMatch).empty()) {
    while (!ifNoneMatch.empty()) {
      const auto comma = ifNoneMatch.find(',');
      const auto tag = trim(ifNoneMatch.substr(0, comma));
      if (tag == "*" || withoutWeakMark(tag) == withoutWeakMark(file.etag)) {
        return true;
      }
      ifNoneMatch =
          comma == std::string_view::npos ? std::string_view{} : ifNoneMatch.substr(comma + 1);
    }
    return false;
  }
  // Compared at whole seconds, the precision of HTTP dates; an unparsable date means modified.
  if (const auto since = parseHttpDate(trim(ifModifiedSince))) {
    return file.modified <= *since;
  }
  return false;
}

StaticFiles::StaticFiles(std::size_t maxCachedFile, std::size_t maxCacheBytes)
    : maxCachedFile_(maxCachedFile), maxCacheBytes_(maxCacheBytes) {}

StaticLookup StaticFiles::find(const std::string& folder, const std::string& relative) {
  StaticLookup lookup;
  // The NUL between the parts keeps folder "a" with "b/c" apart from folder "a/b" with "c".
  std::string key = folder;
  key.push_back('\0');
  key += relative;
  if ((lookup.file = cached(key))) {
    lookup.result = StaticLookup::Result::Found;
    return lookup;
  }
  const std::string path = folder + "/" + relative;
  bool isFolder = false;
  bool unavailable = false;
  if ((lookup.file = load(folder, path, isFolder, unavailable))) {
    remember(key, lookup.file);
    lookup.result = StaticLookup::Result::Found;
    return lookup;
  }
  // Running out of descriptors or memory is reported apart from a missing file.
  if (unavailable) {
    lookup.result = StaticLookup::Result::Unavailable;
    return lookup;
  }
  if (!isFolder) {
    return lookup;
  }
  // A folder named without a trailing slash gets AddSlash before any default document is tried; an
  // empty relative path, the site root, goes straight to the defaults.
  if (!relative.empty() && relative.back() != '/') {
    lookup.result = StaticLookup::Result::AddSlash;
    return lookup;
  }
  for (const char* document : kDefaultDocuments) {
    bool ignored = false;
    // The default document is cached under the folder's own key, so the next request for the
    // folder hits the cache; a folder named like a default document is skipped.
    if ((lookup.file = load(folder, path + (path.back() == '/' ? "" : "/") + document, ignored,
                            unavailable))) {
      remember(key, lookup.file);
      lookup.result = StaticLookup::Result::Found;
      return lookup;
    }
    if (unavailable) {
      lookup.result = StaticLookup::Result::Unavailable;
      return lookup;
    }
  }
  return lookup;
}

std::shared_ptr<const StaticFile> StaticFiles::cached(const std::string& key) {
  std::shared_ptr<const StaticFile> file;
  {
    std::shared_lock lock(mutex_);
    const auto it = cache_.find(key);
    if (it == cache_.end()) {
      return nullptr;
    }
    file = it->second;
  }
  // The cached real path was inside the folder when it was resolved; a stat that still finds the
  // very same file (device, inode, size, time) proves it is still that file.
  struct stat st {};
  // On a mismatch the caller loads the file again, and remember then replaces the stale entry.
  if (::stat(file->realPath.c_str(), &st) != 0 || !sameVersion(*file, st)) {
    return nullptr;
  }
  return file;
}

std::shared_ptr<const StaticFile> StaticFiles::load(const std::string& folder,
                                                    const std::string& path, bool& isFolder,
                                                    bool& unavailable) {
  // realpath follows every symlink and "..", and fails for a missing file, which is then simply
  // not found.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return nullptr;
  }
  std::string real(resolved);
  std::free(resolved);
  // A symlink, anywhere along the way, that leads out of the folder is refused here.
  if (!insideFolder(real, folder)) {
    return nullptr;
  }
  // The path is already resolved, so O_NOFOLLOW refuses a symlink put in its place since then;
  // O_NONBLOCK keeps a FIFO from blocking the open before S_ISREG refuses it.
  FileDescriptor file{::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (file.fd < 0) {
    // Out of descriptors or memory is no answer about the file: the caller says so.
    unavailable = errno == EMFILE || errno == ENFILE || errno == ENOMEM;
    return nullptr;
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) {
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    isFolder = true;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    return nullptr;
  }
  // Reads up to the size fstat gave; a file that shrank stops at end of file and the resize trims
  // it.
  auto content = std::make_shared<std::string>();
  content->resize(static_cast<std::size_t>(st.st_size));
  std::size_t filled = 0;
  while (filled < content->size()) {
    const ssize_t n = ::read(file.fd, content->data() + filled, content->size() - filled);
    if (n < 0) {
      return nullptr;
    }
    if (n == 0) {
      break;
    }
    filled += static_cast<std::size_t>(n);
  }
  content->resize(filled);

  auto entry = std::make_shared<StaticFile>();
  entry->realPath = std::move(real);
  entry->device = st.st_dev;
  entry->inode = st.st_ino;
  entry->size = st.st_size;
  entry->modifiedNs = modifiedNanoseconds(st);
  entry->modified = st.st_mtim.tv_sec;
  entry->contentType = contentTypeFor(entry->realPath);
  char tag[64];
  // Nanosecond time and size in hex: a 255-byte file gives a tag ending in "-ff".
  std::snprintf(tag, sizeof tag, "\"%llx-%llx\"",
                static_cast<unsigned long long>(entry->modifiedNs),
                static_cast<unsigned long long>(st.st_size));
  entry->etag = tag;
  entry->lastModified = formatHttpDate(entry->modified);
  entry->content = std::move(content);
  return entry;
}

void StaticFiles::remember(const std::string& key, const std::shared_ptr<const StaticFile>& file) {
  const std::size_t size = file->content->size();
  // Files over the per-file limit, or whose read length differs from their stat size because they
  // changed meanwhile, are still served but not cached.
  if (size > maxCachedFile_ || file->content->size() != static_cast<std::size_t>(file->size)) {
    return;
  }
  std::unique_lock lock(mutex_);
  auto it = cache_.find(key);
  if (it != cache_.end()) {
    // A replaced entry gives back its bytes first so they are not counted twice.
    cacheBytes_ -= it->second->content->size();
    cache_.erase(it);
  }
  if (cacheBytes_ + size > maxCacheBytes_) {
    // Simple and bounded: start over rather than track usage.
    cache_.clear();
    cacheBytes_ = 0;
  }
  cache_.emplace(key, file);
  cacheBytes_ += size;
}

}  // namespace host
