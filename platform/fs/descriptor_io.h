// Whole reads and writes on an open file descriptor, going on after interruptions by signals.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace fsys {

// Writes all of `bytes`. 0 when everything was written, else the errno of the failure (EIO
// when the system accepted nothing without saying why).
int WriteAll(int fd, std::string_view bytes);

// Appends to `text` what the descriptor holds, up to its end or until `most` bytes were read.
// 0 on success, else the errno of the failure (what was read before it stays in `text`).
int ReadAll(int fd, std::string& text, std::size_t most = std::numeric_limits<std::size_t>::max());

}  // namespace fsys
