#include "results_server/key_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "messages/access_data.h"
#include "platform/fs/descriptor_io.h"
#include "platform/fs/whole_file.h"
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
  // Replaced in one step, so that a gateway starting meanwhile reads the old key or the new one,
  // never half of one. Readable by everyone: the gateway runs under another account, and the
  // public key proves nothing by itself.
  const int failure = fsys::WriteWholeFile(path, access_data::KeyText(publicKey) + "\n", 0644);
  if (failure != 0)
    throw std::runtime_error("cannot write public key file " + path + ": " +
                             std::strerror(failure));
}

}  // namespace results_server
