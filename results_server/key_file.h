// The server's private key that signs access data: the 32-byte seed of its Ed25519 key pair. It
// lives in a key file (64 hexadecimal digits, owner read and write only) that is made with a
// fresh random seed when it does not exist yet. The public key goes to whoever checks access
// data without making it (the gateway).
#pragma once

#include <array>
#include <string>

namespace results_server {

using ServerKey = std::array<unsigned char, 32>;

// Reads the key file, or creates it with a new key. Raises std::runtime_error with a message
// for the operator when the file cannot be read, written or holds no valid key.
ServerKey LoadOrCreateKey(const std::string& path);

// Writes the public key (64 hexadecimal digits and a line end) to `path`, replacing the file;
// readable by everyone, as it proves nothing by itself. Raises std::runtime_error with a
// message for the operator when it cannot be written.
void WritePublicKeyFile(const std::string& path, const std::array<unsigned char, 32>& publicKey);

}  // namespace results_server
