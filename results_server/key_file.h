// The server key that signs access data. It lives in a key file (64 hexadecimal digits, owner
// read and write only) that is made with a fresh random key when it does not exist yet.
#pragma once

#include <array>
#include <string>

namespace results_server {

using ServerKey = std::array<unsigned char, 32>;

// Reads the key file, or creates it with a new key. Raises std::runtime_error with a message
// for the operator when the file cannot be read, written or holds no valid key.
ServerKey LoadOrCreateKey(const std::string& path);

}  // namespace results_server
