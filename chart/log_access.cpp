/*
 * Reads the log's address list from the environment on the first call and keeps it in a static for
 * every later call.
 */
#include "chart/log_access.h"

#include <cstdlib>

#include "platform/web/address_list.h"

namespace plotserve {

const std::vector<std::string>& LogAddresses() {
  static const std::vector<std::string> addresses = [] {
    const char* setting = std::getenv(kDiagnosticAddressesVariable);
    return web::ParseAddressList(setting != nullptr ? setting : "");
  }();
  return addresses;
}

}  // namespace plotserve
