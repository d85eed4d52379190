#include "replace_tool/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "platform/fs/descriptor_io.h"

std::string RealPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

namespace {

// Fills the open temporary file and gives it the original's permissions (and owner where
// allowed); the data is on the disk when this answers true.
bool fillTemporary(int fd, const std::string& content, const struct stat& original) {
  if (fsys::WriteAll(fd, content) != 0 || ::fchmod(fd, original.st_mode & 07777) != 0) {
    return false;
  }
  if (::fchown(fd, original.st_uid, original.st_gid) != 0) {
    // Only a privileged process may give a file away; otherwise it stays the process's own.
  }
  return ::fsync(fd) == 0;
}

}  // namespace

bool ReplaceFileContent(const std::string& path, const std::string& content) {
  const std::string target = RealPath(path);
  struct stat original {};
  if (target.empty() || ::stat(target.c_str(), &original) != 0 || !S_ISREG(original.st_mode)) {
    return false;
  }
  // In the same folder, so that the rename replaces the file in one step.
  std::string temporary = target.substr(0, target.rfind('/') + 1) + ".relinker-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool filled = fillTemporary(fd, content, original);
  const bool closed = ::close(fd) == 0;
  if (!filled || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}
