#include "platform/fs/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace fsys {
namespace {

// The system's path calls end a text at its first NUL; such a path names nothing.
bool usablePath(std::string_view path) {
  return !path.empty() && path.find('\0') == std::string_view::npos;
}

}  // namespace

bool DirectoryExists(std::string_view path) {
  if (!usablePath(path)) {
    return false;
  }
  struct stat info {};
  return stat(std::string(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ForceDirectories(std::string_view path) {
  if (!usablePath(path)) {
    return false;
  }
  // Create each folder from the top down; one that exists already is fine.
  std::string current;
  std::size_t position = 0;
  while (position <= path.size()) {
    std::size_t slash = path.find('/', position);
    if (slash == std::string_view::npos) {
      slash = path.size();
    }
    current = std::string(path.substr(0, slash));
    if (!current.empty() && !DirectoryExists(current)) {
      if (mkdir(current.c_str(), 0777) != 0 && errno != EEXIST) {
        return false;
      }
    }
    position = slash + 1;
  }
  return DirectoryExists(path);
}

}  // namespace fsys
