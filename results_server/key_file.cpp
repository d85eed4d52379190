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

#include "results_server/passwords.h"

namespace results_server {

namespace {

std::string Hex(const ServerKey& key) {
  char text[sizeof(ServerKey) * 2 + 1];
  sodium_bin2hex(text, sizeof text, key.data(), key.size());
  return text;
}

}  // namespace

ServerKey LoadOrCreateKey(const std::string& path) {
  InitCrypto();
  ServerKey key{};
  std::ifstream in(path);
  if (in) {
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
      text.pop_back();
    std::size_t length = 0;
    if (text.size() != key.size() * 2 ||
        sodium_hex2bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length,
                       nullptr) != 0 ||
        length != key.size())
      throw std::runtime_error("key file " + path +
                               " does not hold a key of 64 hexadecimal digits");
    return key;
  }
  randombytes_buf(key.data(), key.size());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0)
    throw std::runtime_error("cannot create key file " + path + ": " + std::strerror(errno));
  const std::string text = Hex(key) + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(path.c_str());
    throw std::runtime_error("cannot write key file " + path);
  }
  return key;
}

}  // namespace results_server
