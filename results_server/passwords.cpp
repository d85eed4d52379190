#include "results_server/passwords.h"

#include <sodium.h>

#include <atomic>
#include <map>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <thread>

namespace results_server {

namespace {

// Each Argon2id run takes its whole memory cost at once (19 MiB by default) and one core for
// its whole time: one run per core keeps every core busy during a burst of logons, and more
// would only share the cores while holding more memory.
std::counting_semaphore<>& hashingSlots() {
  static std::counting_semaphore<> slots(static_cast<std::ptrdiff_t>(HashingSlots()));
  return slots;
}

std::atomic<std::uint64_t>& verifications() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

struct HashingSlot {
  HashingSlot() { hashingSlots().acquire(); }
  ~HashingSlot() { hashingSlots().release(); }
  HashingSlot(const HashingSlot&) = delete;
  HashingSlot& operator=(const HashingSlot&) = delete;
};

}  // namespace

unsigned HashingSlots() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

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
  verifications().fetch_add(1, std::memory_order_relaxed);
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

const std::string& DummyPasswordHash(const PasswordCost& cost) {
  static std::mutex mutex;
  static std::map<std::pair<unsigned long long, std::size_t>, std::string> hashes;
  const std::lock_guard lock(mutex);
  std::string& hash = hashes[{cost.operations, cost.memoryBytes}];
  if (hash.empty()) {
    // A random password: no logon can match it.
    unsigned char secret[32];
    randombytes_buf(secret, sizeof secret);
    hash = HashPassword(std::string(reinterpret_cast<const char*>(secret), sizeof secret), cost);
  }
  return hash;
}

std::uint64_t PasswordVerifications() {
  return verifications().load(std::memory_order_relaxed);
}

}  // namespace results_server
