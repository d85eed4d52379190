// The security code over any constants and any text: always a decimal number, never undefined
// arithmetic (the sanitizers watch the conversions).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "gateway/gateway_state.h"
#include "gateway/logon/security_code.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    // A state of its own that is not set up (no log output); the previous one stays reachable.
    static std::unique_ptr<TGatewayState> previous =
        gateway::ReplaceGatewayStateForTests(std::make_unique<TGatewayState>());
    return true;
  }();
  (void)ready;
  if (size < 12)
    return 0;
  TGatewayState& state = GatewayState();
  std::memcpy(&state.SecurityCodeStart, data, 4);
  std::memcpy(&state.SecurityCodeDivisor, data + 4, 4);
  std::memcpy(&state.SecurityCodeScale, data + 8, 4);
  const std::string text(reinterpret_cast<const char*>(data + 12), size - 12);
  const std::string code = MakeSecurityCode(text);
  const std::size_t digits = code[0] == '-' ? 1 : 0;
  if (code.size() == digits || code.find_first_not_of("0123456789", digits) != std::string::npos)
    std::abort();
  return 0;
}
