/*
 * Writes a file's content into a uniquely named file beside it and renames that over the target;
 * the first failure's errno is kept and later steps are skipped, except close and removal of the
 * new file.
 */
#include "platform/fs/whole_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/descriptor_io.h"

namespace fsys {

int WriteWholeFile(const std::string& path, std::string_view bytes, mode_t mode) {
  // In the same folder, so that the rename replaces the file in one step.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0)
    return errno;
  int failure = ::fchmod(fd, mode) == 0 ? 0 : errno;
  if (failure == 0)
    failure = WriteAll(fd, bytes);
  // The content reaches the disk before the rename makes it visible under path.
  if (failure == 0 && ::fsync(fd) != 0)
    failure = errno;
  // Close runs even after a failure so the descriptor is not leaked.
  if (::close(fd) != 0 && failure == 0)
    failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
    failure = errno;
  if (failure != 0)
    ::unlink(temporary.c_str());
  return failure;
}

}  // namespace fsys
