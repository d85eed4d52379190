// Argon2id password hashes (libsodium). The cost of new hashes is a setting; a stored hash
// carries its own cost, so hashes made under another setting still verify.
#pragma once

#include <cstddef>
#include <string>

namespace results_server {

struct PasswordCost {
  unsigned long long operations = 2;  // libsodium's interactive limit
  std::size_t memoryBytes = 64u * 1024u * 1024u;
};

// The cheapest cost libsodium allows; for tests and throw-away databases only.
PasswordCost MinimalPasswordCost();

// Raises std::runtime_error when libsodium cannot hash (out of memory, cost out of range).
std::string HashPassword(const std::string& password, const PasswordCost& cost);
bool VerifyPassword(const std::string& password, const std::string& hash);

// Starts libsodium once; safe from any thread.
void InitCrypto();

}  // namespace results_server
