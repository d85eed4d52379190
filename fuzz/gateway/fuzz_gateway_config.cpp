// The configuration file reader: any bytes set up every setting, and the settings keep their
// rules (port list never empty, numbers read or defaulted, class attributes well formed, the
// diagnostic address list matching its own entries).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gateway/config.h"
#include "gateway/diagnostic_access.h"
#include "gateway/gateway_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TGatewayState state;
  gateway::ReadConfiguration(text, state);
  if (state.CorvanePorts.empty() || state.PortCount != static_cast<int>(state.CorvanePorts.size()))
    std::abort();
  if (!state.ListRowClass.empty() && state.ListRowClass.rfind(" class=\"", 0) != 0)
    std::abort();
  if (state.GoButtonInput.empty() || state.PatList.empty() || state.LogFileName.empty())
    std::abort();
  if (state.ModuleDir.size() != 0 || state.MessageNumber != 1)
    std::abort();
  // Any text compares against the diagnostic address list as a client's address without harm
  // (the list is empty when the value names no address: the pages are closed); each listed
  // address matches itself.
  gateway::AddressInList(text, state.DiagnosticAddresses);
  if (!state.DiagnosticAddresses.empty() &&
      !gateway::AddressInList(state.DiagnosticAddresses.front(), state.DiagnosticAddresses))
    std::abort();
  return 0;
}
