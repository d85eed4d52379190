// Feeds arbitrary bytes to TMMessage::AddReplyChar. The first byte picks the state the reply
// starts in (a new message, after a slot reset, or after the socket transport set the index);
// the rest is the reply. Checks the answers and that the fields stay in step with the index.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "messages/talvenorchatunit.h"

using namespace talvenorchat;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  TMMessage m;
  switch (data[0] % 3) {
    case 1:  // slot reset
      m.FReply.clear();
      m.FReplyIndex = -1;
      break;
    case 2:  // socket transport about to read
      m.FReply.clear();
      m.FReplyIndex = 0;
      break;
    default:
      break;
  }
  std::size_t fed = 0;
  for (std::size_t i = 1; i < size; ++i) {
    const char ch = static_cast<char>(data[i]);
    const std::int32_t answer = m.AddReplyChar(ch);
    ++fed;
    const std::int32_t expected =
        ch == kSTX ? kReplyStarted : (ch == kETX ? kReplyComplete : kReplyByteTaken);
    if (answer != expected) {
      std::abort();
    }
    if (!m.FReply.empty() && m.FReplyIndex >= 0 &&
        m.FReply.size() != static_cast<std::size_t>(m.FReplyIndex) + 1) {
      std::abort();
    }
  }
  std::size_t stored = 0;
  for (const std::string& field : m.FReply) {
    stored += field.size();
  }
  if (stored > fed) {
    std::abort();
  }
  return 0;
}
