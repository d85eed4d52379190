/*
 * Moves bytes between a buffer and a descriptor in a loop until all are moved, retrying calls a
 * signal interrupted and returning failures as errno values.
 */
#include "platform/fs/descriptor_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace fsys {

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written < 0)
      return errno;
    // A write that takes nothing would otherwise loop forever, so it ends with EIO.
    if (written == 0)
      return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int ReadAll(int fd, std::string& text, std::size_t most) {
  char chunk[65536];
  std::size_t read = 0;
  while (read < most) {
    // The request is capped so the total never passes most; a zero return means end of file.
    const ssize_t got = ::read(fd, chunk, std::min(sizeof chunk, most - read));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return errno;
    if (got == 0)
      break;
    text.append(chunk, static_cast<std::size_t>(got));
    read += static_cast<std::size_t>(got);
  }
  return 0;
}

}  // namespace fsys
