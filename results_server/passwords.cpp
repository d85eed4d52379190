#include "results_server/passwords.h"

#include <sodium.h>

#include <semaphore>
#include <stdexcept>

namespace results_server {

namespace {

// Each Argon2id run takes its whole memory cost at once (64 MiB by default); at most this many
// run together, so a burst of logons on every worker cannot take the machine's memory.
std::counting_semaphore<4> hashingSlots(4);

struct HashingSlot {
  HashingSlot() { hashingSlots.acquire(); }
  ~HashingSlot() { hashingSlots.release(); }
  HashingSlot(const HashingSlot&) = delete;
  HashingSlot& operator=(const HashingSlot&) = delete;
};

}  // namespace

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
  const HashingSlot slot;
  if (crypto_pwhash_str_alg(hash, password.data(), password.size(), cost.operations,
                            cost.memoryBytes, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("cannot hash a password with the configured cost");
  return hash;
}

bool VerifyPassword(const std::string& password, const std::string& hash) {
  InitCrypto();
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES)
    return false;
  const HashingSlot slot;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace results_server
