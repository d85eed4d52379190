#include "results_server/passwords.h"

#include <sodium.h>

#include <stdexcept>

namespace results_server {

void InitCrypto() {
  if (sodium_init() < 0)
    throw std::runtime_error("libsodium cannot start");
}

PasswordCost MinimalPasswordCost() {
  return PasswordCost{crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN};
}

std::string HashPassword(const std::string& password, const PasswordCost& cost) {
  InitCrypto();
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(hash, password.data(), password.size(), cost.operations,
                            cost.memoryBytes, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("cannot hash a password with the configured cost");
  return hash;
}

bool VerifyPassword(const std::string& password, const std::string& hash) {
  InitCrypto();
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES)
    return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace results_server
