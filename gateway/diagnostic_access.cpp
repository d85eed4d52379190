#include "gateway/diagnostic_access.h"

#include "gateway/gateway_state.h"

namespace gateway {

bool RefusedDiagnosticRequest(const web::TWebRequest& request, web::TWebResponse& response) {
  if (AddressInList(request.RemoteAddr(), GatewayState().DiagnosticAddresses))
    return false;
  response.SetStatusCode(403);
  response.SetContent(web::kForbiddenPage);
  return true;
}

}  // namespace gateway
