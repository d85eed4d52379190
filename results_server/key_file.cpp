#include "results_server/key_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "messages/access_data.h"
#include "platform/fs/descriptor_io.h"
#include "results_server/passwords.h"

namespace results_server {

ServerKey LoadOrCreateKey(const std::string& path) {
  InitCrypto();
  ServerKey key{};
  std::ifstream in(path);
  if (in) {
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (!access_data::ReadKeyText(buffer.str(), key))
      throw std::runtime_error("key file " + path +
                               " does not hold a key of 64 hexadecimal digits");
    return key;
  }
  randombytes_buf(key.data(), key.size());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    throw std::runtime_error("cannot create key file " + path + ": " + std::strerror(errno));
  const bool written = fsys::WriteAll(fd, access_data::KeyText(key) + "\n") == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(path.c_str());
    throw std::runtime_error("cannot write key file " + path);
  }
  return key;
}

void WritePublicKeyFile(const std::string& path, const std::array<unsigned char, 32>& publicKey) {
  // Through a new file renamed into place, so that a gateway starting meanwhile reads the old
  // key or the new one, never half of one.
  const std::string temporary = path + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    throw std::runtime_error("cannot write public key file " + path + ": " + std::strerror(errno));
  ::fchmod(fd, 0644);
  const bool written = fsys::WriteAll(fd, access_data::KeyText(publicKey) + "\n") == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(temporary.c_str());
    throw std::runtime_error("cannot write public key file " + path + ": " + reason);
  }
}

}  // namespace results_server
