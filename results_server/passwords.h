// Argon2id password hashes (libsodium). The cost of new hashes is a setting; a stored hash
// carries its own cost, so hashes made under another setting still verify.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace results_server {

// The default cost is the least that current guidance for Argon2id allows (19 MiB, 2 passes,
// one lane; libsodium always uses one lane): a logon costs a few tens of milliseconds of one
// core, so that every core can hash at once without a burst of logons taking the machine's
// memory or keeping other requests waiting.
struct PasswordCost {
  unsigned long long operations = 2;
  std::size_t memoryBytes = 19u * 1024u * 1024u;
};

// How many hashes run at once: one per core (at least one). Further hashes wait for a slot.
unsigned HashingSlots();

// The cheapest cost libsodium allows; for tests and throw-away databases only.
PasswordCost MinimalPasswordCost();

// Raises std::runtime_error when libsodium cannot hash (out of memory, cost out of range).
std::string HashPassword(const std::string& password, const PasswordCost& cost);
bool VerifyPassword(const std::string& password, const std::string& hash);

// A hash of a password nobody knows, made once per cost: a logon of an unknown name is checked
// against it, so that it costs the same work as a known name's wrong password.
const std::string& DummyPasswordHash(const PasswordCost& cost);

// How many password checks have run Argon2id since the process started.
std::uint64_t PasswordVerifications();

// Starts libsodium once; safe from any thread.
void InitCrypto();

}  // namespace results_server
